#pragma once

#include <QtQml/qqmlregistration.h>

#include "app/pages/page_logic_registration.h"
#include "app/pages/search_store/search_store_logic.h"

namespace mrv {

// Gives SearchStore its controller for the page's hero tag, with the app's followed-venues
// service, member, Explore controller and start-up sign-in; the controller goes with the page.
class SearchStoreRegistration
    : public PageLogicRegistrationOf<SearchStoreLogic, PageLogicKeeping::OwnedByPage> {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString heroTag MEMBER m_heroTag)

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;

 protected:
  std::shared_ptr<SearchStoreLogic> makeLogic() override;

 private:
  QString m_heroTag;
};

}  // namespace mrv
