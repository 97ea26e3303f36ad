#pragma once

#include <QtQml/qqmlregistration.h>
#include <QVariant>

#include "app/pages/page_logic_registration.h"
#include "app/pages/presence_followers/presence_followers_logic.h"

namespace mrv {

// Gives PresenceFollowersPage its controller for the venue id and, when the opener has it, the
// venue record; the controller goes with the page.
class PresenceFollowersRegistration
    : public PageLogicRegistrationOf<PresenceFollowersLogic, PageLogicKeeping::OwnedByPage> {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString presenceId MEMBER m_presenceId)
  // A models::Venue, or nothing.
  Q_PROPERTY(QVariant presence MEMBER m_presence)

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;

 protected:
  std::shared_ptr<PresenceFollowersLogic> makeLogic() override {
    if (m_presenceId.trimmed().isEmpty()) return nullptr;
    std::optional<models::Venue> venue;
    if (m_presence.canConvert<models::Venue>()) venue = m_presence.value<models::Venue>();
    return std::make_shared<PresenceFollowersLogic>(m_presenceId, std::move(venue));
  }

 private:
  QString m_presenceId;
  QVariant m_presence;
};

}  // namespace mrv
