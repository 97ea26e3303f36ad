#pragma once

#include <QtQml/qqmlregistration.h>

#include "app/pages/flag/flag_logic.h"
#include "app/pages/page_logic_registration.h"

namespace mrv {

// Gives FlagPage its controller for the route's reported member (and room); the controller goes
// with the page.
class FlagRegistration : public PageLogicRegistrationOf<FlagLogic, PageLogicKeeping::OwnedByPage> {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString reportedUid MEMBER m_reportedUid)
  Q_PROPERTY(QString roomId MEMBER m_roomId)

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;

 protected:
  std::shared_ptr<FlagLogic> makeLogic() override;

 private:
  QString m_reportedUid;
  QString m_roomId;
};

}  // namespace mrv
