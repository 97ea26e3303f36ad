#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "app/pages/page_logic_registration.h"
#include "engine/service_registry.h"

namespace mrv {

class Error;

// The register page's controller: links an address and a password to the signed-in account,
// sends the verification e-mail and opens the verification page.
class RegisterLogic : public QObject, public Service {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("RegisterPage makes the controller")
  Q_PROPERTY(bool passwordObscured READ passwordObscured NOTIFY obscuredChanged)
  Q_PROPERTY(bool confirmObscured READ confirmObscured NOTIFY obscuredChanged)
  Q_PROPERTY(QString emailError READ emailError NOTIFY fieldErrorsChanged)
  Q_PROPERTY(QString passwordError READ passwordError NOTIFY fieldErrorsChanged)
  Q_PROPERTY(QString confirmError READ confirmError NOTIFY fieldErrorsChanged)

 public:
  explicit RegisterLogic(QObject* parent = nullptr);
  ~RegisterLogic() override;

  bool passwordObscured() const { return m_passwordObscured; }
  bool confirmObscured() const { return m_passwordObscured; }
  const QString& emailError() const { return m_emailError; }
  const QString& passwordError() const { return m_passwordError; }
  const QString& confirmError() const { return m_confirmError; }
  // The saved form: "email" and "password".
  const QVariantMap& state() const { return m_state; }

  Q_INVOKABLE static QString emailFieldError(const QString& value);
  Q_INVOKABLE static QString passwordFieldError(const QString& value);

  // What a refusal of the account service shows.
  static QString errorText(const Error& error);

  // One eye for both fields: the confirmation is shown or hidden with the password.
  Q_INVOKABLE void togglePasswordVisibility();
  // Continue: saves the form, then validates it (so the confirmation is compared with the
  // password just saved) and submits when it passes. Returns whether it submitted.
  Q_INVOKABLE bool continuePressed(const QString& email, const QString& password,
                                   const QString& confirmation);
  Q_INVOKABLE void logoutPressed();

  QCoro::Task<> submit();
  QCoro::Task<> logout();

 signals:
  void obscuredChanged();
  void fieldErrorsChanged();

 private:
  QVariantMap m_state;
  bool m_passwordObscured = true;
  QString m_emailError;
  QString m_passwordError;
  QString m_confirmError;
};

class RegisterRegistration : public PageLogicRegistrationOf<RegisterLogic> {
  Q_OBJECT
  QML_ELEMENT

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;
};

}  // namespace mrv
