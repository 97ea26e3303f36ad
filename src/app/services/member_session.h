#pragma once

#include <memory>

namespace mrv::platform::notifications {
class LocalNotifications;
}
namespace mrv::platform {
class Preferences;
class PushClient;
class SecureStore;
namespace functions {
class CallableFunctions;
}
namespace auth {
class Auth;
}
}  // namespace mrv::platform

namespace mrv {

class ServiceRegistry;
class SessionRestoreService;
class UserService;

struct MemberSessionDependencies {
  std::shared_ptr<platform::auth::Auth> auth;
  std::shared_ptr<platform::Preferences> prefs;
  // None on a host without push messaging.
  std::shared_ptr<platform::PushClient> push;
  // The device's key store for the one-device token; looked up when needed when none.
  std::shared_ptr<platform::SecureStore> keys;
  // The server-side steps the session's services call; the registered client when none.
  std::shared_ptr<platform::functions::CallableFunctions> functions;
  // The shown local notifications a logout clears; none on a host without them.
  std::shared_ptr<platform::notifications::LocalNotifications> notifications;
  // The restore record a sign-out forgets; the one registered in the registry when none.
  SessionRestoreService* restore = nullptr;

  // The host's plug-ins; fails when there is no account service or preferences store.
  static MemberSessionDependencies fromPlugins();
};

// Puts the member session into `registry` with the services that take part in it, in the order
// their steps run: the session (UserService), the one-device rule (SessionSecurityService), the
// launch hints, the presence heartbeat, the first-touch attribution, the push binding and the
// public id. A service that takes part in sign-ins later is added here.
UserService& registerMemberSession(ServiceRegistry& registry, MemberSessionDependencies deps);

}  // namespace mrv
