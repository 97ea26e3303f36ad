/*
 * Checks and normalises the addresses, phone numbers and passwords that members give, converts
 * times, and builds the errors and action links of the account service. Nothing here touches the
 * database; the checks throw on bad input and return nothing otherwise.
 */
#include "backend/account_values.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include "backend/accounts.h"

namespace mrv::backend::account_values {
namespace {

// Where the links of the e-mails lead; the app's link handling (or a person with the outbox)
// takes the code from them.
constexpr auto kActionLinkBase = "marovine://auth/action";

}  // namespace

Error fail(const char* errorCode, const QString& message) {
  return Error(QLatin1String(errorCode), message);
}

// Drops the remainder: 1,999 microseconds become 1 millisecond.
qint64 millis(qint64 micros) {
  return micros / 1000;
}

QString normalEmail(const QString& email) {
  return email.trimmed().toLower();
}

void checkEmail(const QString& email) {
  static const QRegularExpression pattern(QStringLiteral(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)"));
  if (!pattern.match(email).hasMatch())
    throw fail(errc::kInvalidEmail, QStringLiteral("the e-mail address is badly formatted"));
}

void checkNewPassword(const QString& password) {
  if (password.size() < Accounts::kMinPasswordLength) {
    throw fail(errc::kWeakPassword,
               QStringLiteral("the password must be at least 6 characters long"));
  }
}

// A plus and 7 to 15 digits, the first not zero; spaces and dashes are refused.
void checkPhone(const QString& phone) {
  static const QRegularExpression pattern(QStringLiteral(R"(^\+[1-9][0-9]{6,14}$)"));
  if (!pattern.match(phone).hasMatch()) {
    throw fail(errc::kInvalidPhoneNumber,
               QStringLiteral("the phone number is not a valid number in E.164 form"));
  }
}

QString actionLink(const QString& mode, const QString& actionCode, const QString& language) {
  QUrl url(QString::fromLatin1(kActionLinkBase));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("mode"), mode);
  query.addQueryItem(QStringLiteral("oobCode"), actionCode);
  if (!language.isEmpty()) query.addQueryItem(QStringLiteral("lang"), language);
  url.setQuery(query);
  return url.toString(QUrl::FullyEncoded);
}

}  // namespace mrv::backend::account_values
