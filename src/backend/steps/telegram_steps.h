#pragma once

#include <QString>
#include <QVariantMap>
#include <memory>

namespace mrv::backend {

class EmbeddedAuth;
class FunctionHost;

// The messenger login's server side. The bot token is the backend's own setting: it never reaches
// a client and is never written to a log or an error.
struct TelegramSettings {
  QString botToken;
  // Login data older than this is refused, so captured data cannot sign in later.
  qint64 maxAgeSeconds = 24 * 60 * 60;

  // From the backend's environment: MAROVINE_TELEGRAM_BOT_TOKEN (none: the step answers
  // "unavailable").
  static TelegramSettings fromEnvironment();
};

// Whether the login widget's data carries the hash that only the bot's token can make: the
// HMAC-SHA256, keyed with the SHA-256 of the token, of every other field as "key=value" lines in
// key order.
bool isAuthenticTelegramData(const QVariantMap& data, const QString& botToken);

//   verifyTelegramLogin  {id, auth_date, hash, first_name?, last_name?, username?, photo_url?}
//     -> {success, userId, tempEmail, tempPassword, telegramId, isNewUser, needsProfile}
//        or {success: false, error}
// A checked login signs in the account linked to that messenger identity (made on the first
// login) with a password handed out for this sign-in.
void registerTelegramSteps(FunctionHost& host, TelegramSettings settings,
                           std::shared_ptr<EmbeddedAuth> accounts);

}  // namespace mrv::backend
