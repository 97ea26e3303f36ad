#pragma once

#include "platform/store/value.h"

namespace mrv {

constexpr double kMetresPerMile = 1609.344;

// Metres between two points by the haversine formula on the sphere the hosted maps use (radius
// 6 378 137 m), so that distances read the same here as on the maps.
double metresBetween(const platform::store::GeoPoint& from, const platform::store::GeoPoint& to);

}  // namespace mrv
