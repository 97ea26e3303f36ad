/*
 * Builds the add-friend controller on the app's own services and plugins.
 */
#include "app/pages/add_friend/add_friend_registration.h"

namespace mrv {

std::shared_ptr<AddFriendLogic> AddFriendRegistration::makeLogic() {
  return std::make_shared<AddFriendLogic>(AddFriendLogic::Dependencies::fromApp());
}

}  // namespace mrv
