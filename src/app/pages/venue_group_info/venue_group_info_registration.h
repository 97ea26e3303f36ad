#pragma once

#include <QtQml/qqmlregistration.h>

#include "app/pages/page_logic_registration.h"
#include "app/pages/venue_group_info/venue_group_info_logic.h"

namespace mrv {

// Gives VenueGroupInfoPage its controller for the route's venue and room, on the app's store and
// signed-in member; the controller goes with the page.
class VenueGroupInfoRegistration
    : public PageLogicRegistrationOf<VenueGroupInfoLogic, PageLogicKeeping::OwnedByPage> {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString presenceId MEMBER m_presenceId)
  Q_PROPERTY(QString roomId MEMBER m_roomId)

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;

 protected:
  std::shared_ptr<VenueGroupInfoLogic> makeLogic() override;

 private:
  QString m_presenceId;
  QString m_roomId;
};

}  // namespace mrv
