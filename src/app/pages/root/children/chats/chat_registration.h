#pragma once

#include <QtQml/qqmlregistration.h>

#include "app/pages/page_logic_registration.h"
#include "app/pages/root/children/chats/chat_logic.h"

namespace mrv {

// Gives ChatPage its controller, registered in the service registry for as long as the page that
// made it is open.
class ChatRegistration : public PageLogicRegistrationOf<ChatLogic> {
  Q_OBJECT
  QML_ELEMENT

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;
};

}  // namespace mrv
