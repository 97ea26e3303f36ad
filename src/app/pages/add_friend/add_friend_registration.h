#pragma once

#include <QtQml/qqmlregistration.h>

#include "app/pages/add_friend/add_friend_logic.h"
#include "app/pages/page_logic_registration.h"

namespace mrv {

// Gives AddFriendPage its controller, registered while the page is open (other screens find it by
// its type), with the app's member service, QR codes, picture picker and link index.
class AddFriendRegistration : public PageLogicRegistrationOf<AddFriendLogic> {
  Q_OBJECT
  QML_ELEMENT

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;

 protected:
  std::shared_ptr<AddFriendLogic> makeLogic() override;
};

}  // namespace mrv
