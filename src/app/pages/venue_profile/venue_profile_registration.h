#pragma once

#include <QtQml/qqmlregistration.h>

#include "app/pages/page_logic_registration.h"
#include "app/pages/venue_profile/venue_profile_logic.h"

namespace mrv {

// Gives VenueProfilePage its controller for the route's venue, with the app's store, callable
// functions, followed-venues service and signed-in member. The controller is registered under the
// venue's own tag: a page of the same venue opened over it uses that one, and the page that made
// it removes it when it goes.
class VenueProfileRegistration : public PageLogicRegistrationOf<VenueProfileLogic> {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString presenceId MEMBER m_presenceId)

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;

 protected:
  std::shared_ptr<VenueProfileLogic> makeLogic() override;
  QString logicTag() const override { return VenueProfileLogic::tagFor(m_presenceId); }

 private:
  QString m_presenceId;
};

}  // namespace mrv
