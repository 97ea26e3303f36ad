#pragma once

#include <QList>
#include <QStringList>

#include "platform/store/value.h"

namespace mrv::models {

// The stored form of a member's alternative albums: a map from the album index as text ("0" to
// "4") to the album's list of photo texts. Older documents hold a plain list of lists.
struct PhotoSchemesConverter {
  // Null gives no albums; a list of lists any number of albums; a map exactly five (a missing
  // key: six empty slots); anything else no albums. A list element or map value that is not a
  // list fails the read.
  static QList<QStringList> fromJson(const platform::store::Value& stored);
  // The first five albums under "0" to "4".
  static platform::store::MapValue toJson(const QList<QStringList>& albums);
};

}  // namespace mrv::models
