#pragma once

#include <QtQml/qqmlregistration.h>

#include "app/pages/page_logic_registration.h"
#include "app/pages/profile_connections/profile_connections_logic.h"

namespace mrv {

// Gives ProfileConnectionsPage its controller for the route's member and first tab; the controller
// goes with the page.
class ProfileConnectionsRegistration
    : public PageLogicRegistrationOf<ProfileConnectionsLogic, PageLogicKeeping::OwnedByPage> {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString profileUid MEMBER m_profileUid)
  Q_PROPERTY(int initialTab MEMBER m_initialTab)

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;

 protected:
  std::shared_ptr<ProfileConnectionsLogic> makeLogic() override {
    if (m_profileUid.trimmed().isEmpty()) return nullptr;
    return std::make_shared<ProfileConnectionsLogic>(m_profileUid, m_initialTab);
  }

 private:
  QString m_profileUid;
  int m_initialTab = 0;
};

}  // namespace mrv
