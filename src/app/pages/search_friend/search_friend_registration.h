#pragma once

#include <QtQml/qqmlregistration.h>

#include "app/pages/page_logic_registration.h"
#include "app/pages/search_friend/search_friend_logic.h"

namespace mrv {

// Gives SearchFriendPage its controller, with the suggested-people reader of the signed-in
// member; the controller goes with the page.
class SearchFriendRegistration
    : public PageLogicRegistrationOf<SearchFriendLogic, PageLogicKeeping::OwnedByPage> {
  Q_OBJECT
  QML_ELEMENT

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;

 protected:
  std::shared_ptr<SearchFriendLogic> makeLogic() override;
};

}  // namespace mrv
