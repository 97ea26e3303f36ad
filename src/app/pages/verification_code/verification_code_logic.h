#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include "app/pages/page_logic_registration.h"
#include "engine/alive.h"
#include "engine/service_registry.h"

namespace mrv {

class Error;

// The verification-code page's controller: signs in with the six-digit SMS code (creating the
// member first for a new account) and asks for a new code. The page hands it the route's
// arguments.
class VerificationCodeLogic : public QObject, public Service {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("VerificationCodePage makes the controller")
  Q_PROPERTY(QString phone READ phone NOTIFY argumentsChanged)
  Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)

 public:
  static constexpr int kCodeLength = 6;

  explicit VerificationCodeLogic(QObject* parent = nullptr);
  ~VerificationCodeLogic() override;

  Q_INVOKABLE void setArguments(const QString& phone, const QString& verificationId,
                                const QVariant& forceResendingToken);
  const QString& phone() const { return m_phone; }
  const QString& verificationId() const { return m_verificationId; }
  const QString& code() const { return m_code; }
  // Keeps the digits typed, at most six; the sixth starts `verify`.
  void setCode(const QString& code);

  // What a refusal of the account service shows.
  static QString errorText(const Error& error);

  Q_INVOKABLE void resendPressed();
  QCoro::Task<> verify(QString code);
  QCoro::Task<> resend();

 signals:
  void argumentsChanged();
  void codeChanged();

 private:
  QString m_phone;
  QString m_verificationId;
  QString m_resendToken;
  QString m_code;
  AliveFlag m_alive;
};

class VerificationCodeRegistration : public PageLogicRegistrationOf<VerificationCodeLogic> {
  Q_OBJECT
  QML_ELEMENT

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;
};

}  // namespace mrv
