#pragma once

#include <QCoro/QCoroTask>
#include <QUrl>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "platform/auth/loopback_sign_in.h"

namespace mrv::platform::auth {

// The messenger's login as the app knows it: the numeric id of the app's login bot (a setting,
// none built in) and the messenger's login service, whose host belongs to the messenger.
struct TelegramLoginSettings {
  QString botId;
  QUrl loginHost = QUrl(QStringLiteral("https://oauth.telegram.org"));
  bool isSet() const { return !botId.isEmpty(); }
};

// The login page's address: "/auth" on the login host with bot_id, origin, return_to (the origin
// followed by "/#tgAuthResult") and request_access=write, in that order.
QUrl telegramLoginUrl(const TelegramLoginSettings& settings, const QUrl& origin);
// The login data an address carries back: a "tgAuthResult=" fragment of base64 JSON, a fragment
// that is a query string, or the address's own query. Nothing when none holds "id", "auth_date"
// and "hash" (their values are checked by the backend, not here).
std::optional<QVariantMap> extractTelegramAuthData(const QUrl& url);
bool isValidTelegramAuthData(const QVariantMap& data);

// The messenger's login as a desktop does it: the login page in the system browser, which comes
// back to a page on a loopback listener; that page's script hands its address (the data is in
// the fragment, which a browser never sends) to the listener.
class TelegramLogin {
 public:
  static constexpr const char* kInterfaceId = "marovine.telegram_login";
  static constexpr Millis kDefaultTimeout{5 * 60 * 1000};

  TelegramLogin(TelegramLoginSettings settings, BrowserOpener opener);
  ~TelegramLogin();

  bool isSet() const { return m_settings.isSet(); }
  // The login data, or nothing when the member cancelled or the browser did not come back within
  // the time-out. Fails with "unavailable" when no browser takes the page, "operation-not-allowed"
  // when no bot is set.
  QCoro::Task<std::optional<QVariantMap>> signIn(QString returnPageText);
  void cancel();
  void setTimeout(Millis timeout) { m_timeout = timeout; }

 private:
  TelegramLoginSettings m_settings;
  BrowserOpener m_opener;
  Millis m_timeout = kDefaultTimeout;
  LoopbackRedirect* m_redirect = nullptr;
};

}  // namespace mrv::platform::auth
