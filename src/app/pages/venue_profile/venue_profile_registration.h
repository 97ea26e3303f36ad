#pragma once

#include <QtQml/qqmlregistration.h>

#include "app/pages/page_logic_registration.h"
#include "app/pages/venue_profile/venue_profile_logic.h"

namespace mrv {

// Gives VenueProfilePage its controller for the route's venue, with the app's store, callable
// functions, followed-venues service and signed-in member; the controller goes with the page.
class VenueProfileRegistration
    : public PageLogicRegistrationOf<VenueProfileLogic, PageLogicKeeping::OwnedByPage> {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString presenceId MEMBER m_presenceId)

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;

 protected:
  std::shared_ptr<VenueProfileLogic> makeLogic() override;

 private:
  QString m_presenceId;
};

}  // namespace mrv
