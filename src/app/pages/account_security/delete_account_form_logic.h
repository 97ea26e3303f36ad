#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>

#include "app/pages/account_security/account_form_logic.h"
#include "app/pages/page_logic_registration.h"

namespace mrv {

// The sheet that deletes the account once the password is proven: the member leaves what it
// joined and cancels what it hosts, its friendships end, and then the account goes.
class DeleteAccountFormLogic : public PasswordFormLogic {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("DeleteAccountForm makes the controller")

 public:
  explicit DeleteAccountFormLogic(QObject* parent = nullptr);

  Q_INVOKABLE void confirmPressed();
  QCoro::Task<> deleteAccount();
};

class DeleteAccountFormRegistration
    : public PageLogicRegistrationOf<DeleteAccountFormLogic, PageLogicKeeping::OwnedByPage> {
  Q_OBJECT
  QML_ELEMENT

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;
};

}  // namespace mrv
