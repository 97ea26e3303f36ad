/*
 * Builds the venue page's controller from the presence id, collecting its services at the moment
 * it is made.
 */
#include "venue_profile_registration.h"

#include "app/components/guest_login_prompt.h"
#include "app/services/followed_venues_service.h"
#include "engine/plugin_registry.h"
#include "platform/functions/callable_functions.h"

namespace mrv {

std::shared_ptr<VenueProfileLogic> VenueProfileRegistration::makeLogic() {
  // Held by reference because the controller receives this object's address; a local copy would
  // leave it dangling.
  auto& followed = FollowedStoresService::to();
  return std::make_shared<VenueProfileLogic>(
      m_presenceId,
      VenueProfileLogic::Dependencies{
          .store = nullptr,
          .functions = PluginRegistry::instance().get<platform::functions::CallableFunctions>(),
          .followed = &followed,
          .signedInUid = signedInAccountUid});
}

}  // namespace mrv
