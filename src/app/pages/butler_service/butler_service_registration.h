#pragma once

#include <QtQml/qqmlregistration.h>

#include "app/pages/butler_service/butler_service_logic.h"
#include "app/pages/page_logic_registration.h"

namespace mrv {

// Gives ButlerServicePage its controller; the token shown goes with the page.
class ButlerServiceRegistration
    : public PageLogicRegistrationOf<ButlerServiceLogic, PageLogicKeeping::OwnedByPage> {
  Q_OBJECT
  QML_ELEMENT

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;
};

}  // namespace mrv
