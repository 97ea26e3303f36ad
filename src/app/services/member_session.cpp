#include "app/services/member_session.h"

#include "app/services/launch_hints_service.h"
#include "app/services/pending_growth_attribution_service.h"
#include "app/services/presence_service.h"
#include "app/services/public_id_service.h"
#include "app/services/push_binding_service.h"
#include "app/services/session_restore_service.h"
#include "app/services/session_security_service.h"
#include "app/services/user_service.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "platform/auth/auth.h"
#include "platform/keystore/secure_store.h"
#include "platform/messaging/push_client.h"
#include "platform/notifications/local_notifications.h"
#include "platform/prefs/preferences.h"

namespace mrv {

MemberSessionDependencies MemberSessionDependencies::fromPlugins() {
  PluginRegistry& plugins = PluginRegistry::instance();
  return {.auth = plugins.get<platform::auth::Auth>(),
          .prefs = plugins.get<platform::Preferences>(),
          .push = plugins.tryGet<platform::PushClient>(),
          .keys = plugins.tryGet<platform::SecureStore>(),
          .notifications = plugins.tryGet<platform::notifications::LocalNotifications>()};
}

UserService& registerMemberSession(ServiceRegistry& registry, MemberSessionDependencies deps) {
  SessionRestoreService* restore =
      deps.restore ? deps.restore : registry.tryFind<SessionRestoreService>();
  auto& session = registry.put(std::make_shared<UserService>(deps.auth, restore));
  registry.put(std::make_shared<SessionSecurityService>(deps.auth, std::move(deps.keys), &session));
  registry.put(std::make_shared<LaunchHintsService>(deps.prefs, &session));
  registry.put(std::make_shared<PresenceService>(session));
  registry.put(std::make_shared<PendingGrowthAttributionService>(session, deps.prefs));
  registry.put(std::make_shared<PushBindingService>(session, std::move(deps.push),
                                                    std::move(deps.notifications)));
  registry.put(std::make_shared<PublicIdService>(session, std::move(deps.functions)));
  return session;
}

}  // namespace mrv
