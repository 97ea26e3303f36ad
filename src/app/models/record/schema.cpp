/*
 * Turns camel-case field names into document keys.
 */
#include "app/models/record/schema.h"

namespace mrv::models {

QString snakeCaseKey(const QString& fieldName) {
  QString key;
  key.reserve(fieldName.size() + 4);
  for (const QChar c : fieldName) {
    if (c.isUpper()) {
      // A leading capital gets no underscore; each later one does, so `userID` becomes `user_i_d`.
      if (!key.isEmpty()) key += QLatin1Char('_');
      key += c.toLower();
    } else {
      key += c;
    }
  }
  return key;
}

}  // namespace mrv::models
