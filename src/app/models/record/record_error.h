#pragma once

#include <QString>

#include "engine/error.h"

namespace mrv::models {

// Why a document map could not be read as a record. The code tells the kind of failure:
// errc::kTypeError, kArgumentError or kFormatError. The message is the exact text callers may show
// or log; `path` names the key it happened at, nested keys joined by "." ("settings.enableSounds").
class RecordReadError : public Error {
 public:
  RecordReadError(QString code, QString message, QString path = {});

  const QString& path() const { return m_path; }
  // The same error, one key further out.
  RecordReadError under(const QString& key) const;

 private:
  QString m_path;
};

namespace read_error {
// "type 'int' is not a subtype of type 'String' in type cast"
RecordReadError typeMismatch(const QString& actualType, const QString& expectedType);
// "`Other` is not one of the supported values: male, female, secret"
RecordReadError notOneOf(const QString& storedValue, const QStringList& names);
// "A value must be provided. Supported values: male, female, secret"
RecordReadError valueRequired(const QStringList& names);
RecordReadError invalidDate(const QString& text);
}  // namespace read_error

}  // namespace mrv::models
