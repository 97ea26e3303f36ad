/*
 * Builds the errors of a failed record read: the read_error factories set code and message with an
 * empty path, and under() adds the enclosing keys as the error passes outward.
 */
#include "app/models/record/record_error.h"

#include <QStringList>

namespace mrv::models {

RecordReadError::RecordReadError(QString code, QString message, QString path)
    : Error(std::move(code), std::move(message)), m_path(std::move(path)) {}

RecordReadError RecordReadError::under(const QString& key) const {
  // The path grows from the inside out: `enableSounds` first, then under("settings") gives
  // `settings.enableSounds`. Without the empty check the innermost key would end in a dot.
  return RecordReadError(code(), message(),
                         m_path.isEmpty() ? key : key + QLatin1Char('.') + m_path);
}

namespace read_error {

RecordReadError typeMismatch(const QString& actualType, const QString& expectedType) {
  // The two-argument arg() fills both places in one pass, so a `%2` inside actualType stays plain
  // text.
  return RecordReadError(errc::kTypeError,
                         QStringLiteral("type '%1' is not a subtype of type '%2' in type cast")
                             .arg(actualType, expectedType));
}

RecordReadError notOneOf(const QString& storedValue, const QStringList& names) {
  return RecordReadError(errc::kArgumentError,
                         QLatin1Char('`') + storedValue +
                             QStringLiteral("` is not one of the supported values: ") +
                             names.join(QStringLiteral(", ")));
}

RecordReadError valueRequired(const QStringList& names) {
  return RecordReadError(errc::kArgumentError,
                         QStringLiteral("A value must be provided. Supported values: ") +
                             names.join(QStringLiteral(", ")));
}

RecordReadError invalidDate(const QString& text) {
  return RecordReadError(errc::kFormatError, QStringLiteral("Invalid date format\n") + text);
}

}  // namespace read_error
}  // namespace mrv::models
