/*
 * Wires the page's controller to the app. The null store makes the controller take the global one,
 * and the two callbacks look their services up when called, not when the page is built.
 */
#include "venue_group_info_registration.h"

#include "app/services/presence_chat_service.h"
#include "app/services/user_service.h"

namespace mrv {

std::shared_ptr<VenueGroupInfoLogic> VenueGroupInfoRegistration::makeLogic() {
  return std::make_shared<VenueGroupInfoLogic>(
      m_presenceId, m_roomId,
      VenueGroupInfoLogic::Dependencies{
          .store = nullptr,
          .signedInUid = []() -> std::optional<QString> {
            auto* users = ServiceRegistry::instance().tryFind<UserService>();
            // Without a user service the viewer counts as signed out.
            return users ? std::optional<QString>(users->currentUid()) : std::nullopt;
          },
          .leaveRoom = [](QString venueId) -> QCoro::Task<> {
            co_await ServiceRegistry::instance().find<PresenceChatService>().leave(venueId);
          }});
}

}  // namespace mrv
