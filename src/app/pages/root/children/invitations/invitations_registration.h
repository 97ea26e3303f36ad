#pragma once

#include <QtQml/qqmlregistration.h>

#include "app/pages/page_logic_registration.h"
#include "app/pages/root/children/invitations/invitations_logic.h"

namespace mrv {

// Gives InvitationsPage its controller, registered in the service registry for as long as the
// page that made it is open.
class InvitationsRegistration : public PageLogicRegistrationOf<InvitationsLogic> {
  Q_OBJECT
  QML_ELEMENT

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;
};

}  // namespace mrv
