#include "venue_group_info_registration.h"

#include "app/services/user_service.h"

namespace mrv {

void VenueGroupInfoRegistration::componentComplete() {
  m_logic = std::make_unique<VenueGroupInfoLogic>(
      m_presenceId, m_roomId,
      VenueGroupInfoLogic::Dependencies{
          .store = nullptr, .signedInUid = []() -> std::optional<QString> {
            auto* users = ServiceRegistry::instance().tryFind<UserService>();
            return users ? std::optional<QString>(users->currentUid()) : std::nullopt;
          }});
  emit logicChanged();
}

}  // namespace mrv
