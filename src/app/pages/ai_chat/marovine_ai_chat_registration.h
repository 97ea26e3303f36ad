#pragma once

#include <QtQml/qqmlregistration.h>

#include "app/pages/page_logic_registration.h"

namespace mrv {

// Gives MarovineAIChatPage the assistant's conversation: the registered service, or a new one
// registered the first time the page opens. The service stays when the page closes, so reopening
// the page shows the same conversation for the rest of the run.
class MarovineAIChatRegistration : public PageLogicRegistration {
  Q_OBJECT
  QML_ELEMENT

 public:
  using PageLogicRegistration::PageLogicRegistration;

 protected:
  std::pair<QObject*, bool> registerLogic() override;
  void unregisterLogic(QObject*) override {}
};

}  // namespace mrv
