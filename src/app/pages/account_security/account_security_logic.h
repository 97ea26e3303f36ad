#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include "app/pages/page_logic_registration.h"
#include "engine/service_registry.h"
#include "engine/subscription.h"

namespace mrv {

// The account-and-security page's controller: it opens the change forms as sheets and follows the
// member's investor agreement, which only staff write.
class AccountSecurityLogic : public QObject, public Service {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("AccountSecurityPage makes the controller")
  // The agreement row shows only while the member's agreement document exists.
  Q_PROPERTY(bool hasInvestorAgreement READ hasInvestorAgreement NOTIFY investorAgreementChanged)
  Q_PROPERTY(QString investorAgreementSubtitle READ investorAgreementSubtitle NOTIFY
                 investorAgreementChanged)

 public:
  static constexpr int kNotReadyToastMs = 4000;

  explicit AccountSecurityLogic(QObject* parent = nullptr);
  ~AccountSecurityLogic() override;

  bool hasInvestorAgreement() const { return m_hasAgreement; }
  QString investorAgreementSubtitle() const;
  // The signed agreement's address; empty until there is one.
  const QString& signedPdfUrl() const { return m_signedPdfUrl; }

  Q_INVOKABLE void openPasswordResetForm();
  Q_INVOKABLE void openPhoneResetForm();
  Q_INVOKABLE void openEmailResetForm();
  Q_INVOKABLE void openPublicIdForm();
  Q_INVOKABLE void openDeleteAccountForm();
  Q_INVOKABLE void investorAgreementTapped();

 signals:
  void investorAgreementChanged();

 protected:
  void onInit() override;
  void onClose() override;

 private:
  void openForm(const QString& file);
  void applyAgreement(bool exists, const QString& status, const QString& signedPdfUrl);

  Subscription m_agreement;
  bool m_hasAgreement = false;
  QString m_status;
  QString m_signedPdfUrl;
};

class AccountSecurityRegistration : public PageLogicRegistrationOf<AccountSecurityLogic> {
  Q_OBJECT
  QML_ELEMENT

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;
};

}  // namespace mrv
