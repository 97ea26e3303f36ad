#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "engine/alive.h"
#include "engine/subscription.h"

namespace mrv::platform {
class SecureStore;
namespace auth {
class Auth;
}
}  // namespace mrv::platform

namespace mrv {

// One device per member: each interactive sign-in writes a new device token into the member
// document and into this device's secure store, and watches the document; when another device
// signs in as the same member its token replaces ours and the hook signs this device out.
// The process has one (`instance()`); tests make one per simulated device.
class SessionSecurityService {
 public:
  using RemoteLoginHook = std::function<QCoro::Task<>(const QString& uid)>;

  static constexpr auto kActiveTokenField = "active_session_token";
  static constexpr auto kTokenUidKey = "session_token_uid";
  static constexpr auto kTokenKey = "session_active_token";

  // Empty dependencies are looked up in the plug-in registry when needed.
  explicit SessionSecurityService(std::shared_ptr<platform::auth::Auth> auth = {},
                                  std::shared_ptr<platform::SecureStore> keys = {});
  ~SessionSecurityService();

  static SessionSecurityService& instance();

  RemoteLoginHook onRemoteLoginDetected;

  QCoro::Task<> registerLogin(QString uid);
  QCoro::Task<> startMonitoring(QString uid);
  QCoro::Task<> stopMonitoring();
  QCoro::Task<> clearLocal();

  bool isMonitoring() const { return m_watch.isActive(); }
  const std::optional<QString>& localToken() const { return m_localToken; }

  // Microseconds since the epoch and two random numbers below 2^30, joined by "-".
  static QString newToken();

 private:
  void checkRemote(const QString& uid, const std::optional<QString>& remote);
  std::shared_ptr<platform::SecureStore> keys() const;
  std::shared_ptr<platform::auth::Auth> auth() const;

  std::shared_ptr<platform::auth::Auth> m_auth;
  std::shared_ptr<platform::SecureStore> m_keys;
  std::optional<QString> m_localToken;
  Subscription m_watch;
  bool m_handling = false;
  AliveFlag m_alive;
};

}  // namespace mrv
