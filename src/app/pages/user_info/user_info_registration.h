#pragma once

#include <QtQml/qqmlregistration.h>
#include <QVariant>

#include "app/pages/page_logic_registration.h"
#include "app/pages/user_info/user_info_logic.h"

namespace mrv {

// Gives UserInfoPage its controller for the route's member and arguments, registered under
// `UserInfoLogic::tagFor` for as long as the page that made it is open: profiles stacked on the
// route stack each have their own, and two pages with the same four arguments share one.
class UserInfoRegistration : public PageLogicRegistrationOf<UserInfoLogic> {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString uid MEMBER m_uid)
  // Each: a value, or null/undefined when the route left it out.
  Q_PROPERTY(QVariant invitationId MEMBER m_invitationId)
  Q_PROPERTY(QVariant fromWeb MEMBER m_fromWeb)
  Q_PROPERTY(QVariant fromScanner MEMBER m_fromScanner)

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;

 protected:
  std::shared_ptr<UserInfoLogic> makeLogic() override;
  QString logicTag() const override;

 private:
  std::optional<QString> invitation() const;
  static std::optional<bool> flag(const QVariant& value);

  QString m_uid;
  QVariant m_invitationId;
  QVariant m_fromWeb;
  QVariant m_fromScanner;
};

}  // namespace mrv
