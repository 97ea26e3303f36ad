#include "search_friend_registration.h"

#include "app/services/profile_connections_service.h"
#include "app/services/user_recommend_service.h"

namespace mrv {

std::shared_ptr<SearchFriendLogic> SearchFriendRegistration::makeLogic() {
  // One reader for the run: its last answer is the cached one of the next opening, and a load
  // still under way when the page closes finishes into it.
  static const auto recommend =
      std::make_shared<UserRecommendService>(UserRecommendService::Dependencies{
          .functions = nullptr, .signedInUid = &ProfileConnectionsService::viewerUid});
  return std::make_shared<SearchFriendLogic>(recommend);
}

}  // namespace mrv
