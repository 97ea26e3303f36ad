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

class UserService;
struct MemberSignedIn;
struct MemberSigningOut;

// One device per member: each interactive sign-in writes a new device token into the member
// document and into this device's secure store, and watches the document; when another device
// signs in as the same member its token replaces ours and the hook signs this device out.
// Registered in the service registry with the member session.
class SessionSecurityService {
 public:
  using RemoteLoginHook = std::function<QCoro::Task<>(const QString& uid)>;

  static constexpr auto kActiveTokenField = "active_session_token";
  static constexpr auto kTokenUidKey = "session_token_uid";
  static constexpr auto kTokenKey = "session_active_token";

  // Empty dependencies are looked up in the plug-in registry when needed. With a session, a
  // sign-in that asks for it registers a new token, and a sign-out clears the local one.
  explicit SessionSecurityService(std::shared_ptr<platform::auth::Auth> auth = {},
                                  std::shared_ptr<platform::SecureStore> keys = {},
                                  UserService* session = nullptr);
  ~SessionSecurityService();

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
  QCoro::Task<> onSignedIn(const MemberSignedIn& event);
  QCoro::Task<> onSigningOut(const MemberSigningOut& event);
  std::shared_ptr<platform::SecureStore> keys() const;
  std::shared_ptr<platform::auth::Auth> auth() const;

  std::shared_ptr<platform::auth::Auth> m_auth;
  std::shared_ptr<platform::SecureStore> m_keys;
  std::optional<QString> m_localToken;
  Subscription m_watch;
  Subscription m_signedInStep;
  Subscription m_signingOutStep;
  bool m_handling = false;
  AliveFlag m_alive;
};

}  // namespace mrv
