/*
 * Judges address text with two regular expressions, each built once on first use.
 */
#include "app/pages/email_auth/email_address_rules.h"

#include <QRegularExpression>

namespace mrv {

bool isFullEmailAddress(const QString& value) {
  static const QRegularExpression pattern(QStringLiteral(
      R"(^(([^<>()[\]\\.,;:\s@"]+(\.[^<>()[\]\\.,;:\s@"]+)*)|(".+"))@((\[[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\])|(([a-zA-Z\-0-9]+\.)+[a-zA-Z]{2,}))$)"));
  return pattern.match(value).hasMatch();
}

bool looksLikeReadyEmail(const QString& value) {
  static const QRegularExpression pattern(QStringLiteral(R"(^[\w\-\.]+@([\w-]+\.)+[\w-]{2,4}$)"));
  const QString trimmed = value.trimmed();
  return !trimmed.isEmpty() && pattern.match(trimmed).hasMatch();
}

}  // namespace mrv
