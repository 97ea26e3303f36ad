#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include "app/pages/page_logic_registration.h"
#include "engine/alive.h"
#include "engine/service_registry.h"
#include "engine/subscription.h"

namespace mrv {

// The verification page's controller. The member confirms the address by opening the link of
// the e-mail; a link opened in the app while this page is open is applied here, and the page
// then checks at once. Otherwise the state is read only when the member asks.
class EmailVerificationLogic : public QObject, public Service {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("EmailVerificationPage makes the controller")
  Q_PROPERTY(QString email READ email NOTIFY emailChanged)

 public:
  // The e-mail action links of the account service: marovine://auth/action?mode=...&oobCode=...
  static constexpr auto kActionLinkScheme = "marovine";
  static constexpr auto kActionLinkHost = "auth";
  static constexpr auto kActionLinkPath = "/action";

  explicit EmailVerificationLogic(QObject* parent = nullptr);
  ~EmailVerificationLogic() override;

  QString email() const;

  // The code of an address verification link, or an empty text for any other link.
  static QString verifyEmailCode(const QString& link);

  Q_INVOKABLE void checkVerifiedPressed();
  Q_INVOKABLE void resendPressed();
  Q_INVOKABLE void changeEmailPressed();

  QCoro::Task<> checkVerified();
  QCoro::Task<> resendVerification();
  // Applies an address verification link, then checks.
  QCoro::Task<> applyLink(QString link);

 signals:
  void emailChanged();

 protected:
  void onInit() override;
  void onClose() override;

 private:
  Subscription m_links;
  Subscription m_user;
  AliveFlag m_alive;
};

class EmailVerificationRegistration : public PageLogicRegistrationOf<EmailVerificationLogic> {
  Q_OBJECT
  QML_ELEMENT

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;
};

}  // namespace mrv
