#pragma once

#include <QtQml/qqmlregistration.h>

#include "app/pages/page_logic_registration.h"
#include "app/pages/system_language/system_language_logic.h"

namespace mrv {

// Gives SystemLanguagePage its controller, registered while the page is open.
class SystemLanguageRegistration : public PageLogicRegistrationOf<SystemLanguageLogic> {
  Q_OBJECT
  QML_ELEMENT

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;

 protected:
  std::shared_ptr<SystemLanguageLogic> makeLogic() override;
};

}  // namespace mrv
