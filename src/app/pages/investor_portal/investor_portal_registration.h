#pragma once

#include <QtQml/qqmlregistration.h>

#include "app/pages/investor_portal/investor_portal_logic.h"
#include "app/pages/page_logic_registration.h"

namespace mrv {

// Gives InvestorPortalPage its controller; its listeners go with the page.
class InvestorPortalRegistration
    : public PageLogicRegistrationOf<InvestorPortalLogic, PageLogicKeeping::OwnedByPage> {
  Q_OBJECT
  QML_ELEMENT

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;
};

}  // namespace mrv
