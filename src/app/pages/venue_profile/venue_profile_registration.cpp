#include "venue_profile_registration.h"

#include "app/services/followed_venues_service.h"
#include "app/services/user_service.h"
#include "engine/plugin_registry.h"
#include "platform/functions/callable_functions.h"

namespace mrv {

void VenueProfileRegistration::componentComplete() {
  auto& followed = FollowedStoresService::to();
  m_logic = std::make_unique<VenueProfileLogic>(
      m_presenceId,
      VenueProfileLogic::Dependencies{
          .store = nullptr,
          .functions = PluginRegistry::instance().get<platform::functions::CallableFunctions>(),
          .followed = &followed,
          .signedInUid = []() -> std::optional<QString> {
            auto* users = ServiceRegistry::instance().tryFind<UserService>();
            return users ? std::optional<QString>(users->currentUid()) : std::nullopt;
          }});
  emit logicChanged();
}

}  // namespace mrv
