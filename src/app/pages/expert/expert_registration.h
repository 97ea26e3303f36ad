#pragma once

#include <QtQml/qqmlregistration.h>

#include "app/pages/expert/admin_logic.h"
#include "app/pages/page_logic_registration.h"

namespace mrv {

// Gives ExpertPage a new AdminLogic, registered while the page is open and removed with it, so
// every opening starts again from the initial values.
class ExpertRegistration : public PageLogicRegistrationOf<AdminLogic> {
  Q_OBJECT
  QML_ELEMENT

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;
};

}  // namespace mrv
