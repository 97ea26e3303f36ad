/*
 * Checks login data from the messenger's widget and exchanges it for a temporary email and
 * password of the linked account. The step requires the bot token and three fields, then checks
 * the hash, then the age, and only after that asks the account service and reads the member's
 * document. Bad login data is answered with a success=false map, while a backend without a token
 * throws kUnavailable.
 */
#include "backend/steps/telegram_steps.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QStringList>
#include <QUrl>
#include <algorithm>

#include "backend/embedded_auth.h"
#include "backend/function_host.h"
#include "engine/clock.h"
#include "engine/error.h"
#include "platform/auth/auth_types.h"
#include "platform/store/document_store.h"

namespace mrv::backend {
namespace {

// Tolerates an auth_date up to five minutes ahead of the backend's clock; one 301 seconds ahead is
// refused.
constexpr qint64 kFutureSkewSeconds = 300;

// A field's value as the widget wrote it into the page: texts as they are, numbers in decimal.
std::optional<QString> fieldText(const QVariant& value) {
  // The hash is computed over this text, so it must match the signed text exactly. A bool, null,
  // list or map has no agreed form and gives nullopt.
  switch (value.typeId()) {
    case QMetaType::QString:
      return value.toString();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      return QString::number(value.toLongLong());
    // A whole number that arrives as a double is written without fraction or exponent:
    // 1700000000.0 becomes "1700000000", while 1.5 gives nullopt.
    case QMetaType::Double: {
      const double number = value.toDouble();
      if (number != static_cast<double>(static_cast<qint64>(number))) return std::nullopt;
      return QString::number(static_cast<qint64>(number));
    }
    default:
      return std::nullopt;
  }
}

// Looks at every byte even after a mismatch, so the time taken does not tell how many leading
// characters were right.
bool sameText(const QByteArray& a, const QByteArray& b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (qsizetype i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

QVariantMap refusal(const QString& why) {
  return {{QStringLiteral("success"), false}, {QStringLiteral("error"), why}};
}

}  // namespace

TelegramSettings TelegramSettings::fromEnvironment() {
  TelegramSettings settings;
  // A stray newline around the variable's value would change the key and make every hash fail. An
  // unset variable leaves the token empty, which the step checks for.
  settings.botToken = qEnvironmentVariable("MAROVINE_TELEGRAM_BOT_TOKEN").trimmed();
  return settings;
}

bool isAuthenticTelegramData(const QVariantMap& data, const QString& botToken) {
  // With an empty token the key would be the SHA-256 of nothing, which anyone can compute.
  if (botToken.isEmpty()) return false;
  const auto hash = fieldText(data.value(QStringLiteral("hash")));
  if (!hash || hash->isEmpty()) return false;
  QStringList lines;
  for (auto it = data.constBegin(); it != data.constEnd(); ++it) {  // a QVariantMap is key-ordered
    // The hash cannot cover itself. Every other field is covered, unknown ones included, so an
    // added or altered field fails the check.
    if (it.key() == QLatin1String("hash")) continue;
    const auto text = fieldText(it.value());
    if (!text) return false;
    lines.append(it.key() + QLatin1Char('=') + *text);
  }
  // The key is the raw 32-byte digest, not its hex form.
  const QByteArray key = QCryptographicHash::hash(botToken.toUtf8(), QCryptographicHash::Sha256);
  // The lines are joined without a trailing newline: id 42, first_name Ann and auth_date
  // 1700000000 give "auth_date=1700000000\nfirst_name=Ann\nid=42".
  const QByteArray expected =
      QMessageAuthenticationCode::hash(lines.join(QLatin1Char('\n')).toUtf8(), key,
                                       QCryptographicHash::Sha256)
          .toHex();
  // toHex writes lower-case digits, so the given hash is lowered before comparing.
  return sameText(expected, hash->toLower().toLatin1());
}

void registerTelegramSteps(FunctionHost& host, TelegramSettings settings,
                           std::shared_ptr<EmbeddedAuth> accounts) {
  host.registerStep(
      QStringLiteral("verifyTelegramLogin"),
      [settings, accounts](CallContext context, QVariant payload) -> QCoro::Task<QVariant> {
        // Copied before the first suspension: the step outlives no call of it.
        const TelegramSettings where = settings;
        const auto service = accounts;
        if (where.botToken.isEmpty()) {
          throw Error(errc::kUnavailable, QStringLiteral("messenger sign-in is not set up"));
        }
        const QVariantMap data = payload.toMap();
        for (const char* key : {"id", "auth_date", "hash"}) {
          if (!data.contains(QLatin1String(key)))
            co_return refusal(QStringLiteral("Missing ") + key);
        }
        if (!isAuthenticTelegramData(data, where.botToken)) {
          co_return refusal(QStringLiteral("Invalid authentication data"));
        }
        // auth_date counts seconds, so the clock's milliseconds are reduced to match.
        const qint64 now = clock().nowMillis() / 1000;
        const qint64 authDate =
            fieldText(data.value(QStringLiteral("auth_date"))).value_or(QString()).toLongLong();
        // Text that is no number becomes 0 and is refused here. With the default limit, data
        // exactly 86400 seconds old still passes.
        if (authDate <= 0 || now - authDate > where.maxAgeSeconds ||
            authDate > now + kFutureSkewSeconds) {
          co_return refusal(QStringLiteral("Authentication data is outdated"));
        }
        VerifiedIdentity identity;
        identity.providerUid = fieldText(data.value(QStringLiteral("id"))).value_or(QString());
        // Trimming drops the joining space when a name is missing: "Ann" without a last name stays
        // "Ann".
        identity.displayName =
            (data.value(QStringLiteral("first_name")).toString() + QLatin1Char(' ') +
             data.value(QStringLiteral("last_name")).toString())
                .trimmed();
        // A photo address with another scheme is left out, and the sign-in goes on without it.
        const QUrl photo(data.value(QStringLiteral("photo_url")).toString());
        if (photo.scheme() == QLatin1String("https")) identity.photoUrl = photo.toString();
        auto issuing = service->issueTemporaryPassword(
            QLatin1String(platform::auth::kTelegramProvider), identity);
        const TemporarySignIn signIn = co_await std::move(issuing);
        auto reading = context.store.doc(QStringLiteral("users/") + signIn.uid).get();
        const platform::store::DocumentSnapshot member = co_await std::move(reading);
        // Separate from isNewUser: an existing account whose document is absent or has a blank
        // username still needs a profile.
        const bool needsProfile =
            !member.exists() ||
            member.data().value(QStringLiteral("username")).toString().trimmed().isEmpty();
        co_return QVariantMap{{QStringLiteral("success"), true},
                              {QStringLiteral("userId"), signIn.uid},
                              {QStringLiteral("tempEmail"), signIn.email},
                              {QStringLiteral("tempPassword"), signIn.password},
                              {QStringLiteral("telegramId"), identity.providerUid},
                              {QStringLiteral("isNewUser"), signIn.isNewUser},
                              {QStringLiteral("needsProfile"), needsProfile}};
      });
}

}  // namespace mrv::backend
