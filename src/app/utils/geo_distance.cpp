/*
 * Computes great-circle distance from two points given in degrees.
 */
#include "app/utils/geo_distance.h"

#include <cmath>
#include <numbers>

namespace mrv {
namespace {

constexpr double kEarthRadiusMetres = 6'378'137;

}  // namespace

double metresBetween(const platform::store::GeoPoint& from, const platform::store::GeoPoint& to) {
  const auto radians = [](double degrees) { return degrees * std::numbers::pi / 180.0; };
  const double dLat = radians(to.latitude - from.latitude);
  const double dLng = radians(to.longitude - from.longitude);
  // The squared sines make the order of the points and a crossing of the 180th meridian
  // irrelevant. One degree of latitude alone gives about 111,319 m.
  const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(radians(from.latitude)) * std::cos(radians(to.latitude)) *
                       std::sin(dLng / 2) * std::sin(dLng / 2);
  return 2 * kEarthRadiusMetres * std::atan2(std::sqrt(h), std::sqrt(1 - h));
}

}  // namespace mrv
