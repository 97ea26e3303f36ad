#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include "app/pages/page_logic_registration.h"
#include "app/services/sign_in_completion.h"
#include "engine/alive.h"
#include "engine/service_registry.h"

namespace mrv {

class Error;

// The e-mail sign-in page's controller: one step that creates the account when the address is
// new and signs in to it when the address is taken.
class EmailAuthLogic : public QObject, public Service {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("EmailAuthPage makes the controller")
  Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY inputChanged)
  Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY inputChanged)
  Q_PROPERTY(bool passwordVisible READ passwordVisible NOTIFY passwordVisibleChanged)
  Q_PROPERTY(bool formReady READ formReady NOTIFY formReadyChanged)
  Q_PROPERTY(QString emailError READ emailError NOTIFY fieldErrorsChanged)
  Q_PROPERTY(QString passwordError READ passwordError NOTIFY fieldErrorsChanged)

 public:
  explicit EmailAuthLogic(QObject* parent = nullptr);
  ~EmailAuthLogic() override;

  const QString& email() const { return m_email; }
  const QString& password() const { return m_password; }
  void setEmail(const QString& email);
  void setPassword(const QString& password);
  bool passwordVisible() const { return m_passwordVisible; }
  bool formReady() const { return m_formReady; }
  const QString& emailError() const { return m_emailError; }
  const QString& passwordError() const { return m_passwordError; }

  // The field validators: an empty text when the value passes.
  Q_INVOKABLE static QString emailFieldError(const QString& value);
  Q_INVOKABLE static QString passwordFieldError(const QString& value);

  // What a refusal of the account service shows.
  static QString errorText(const Error& error);

  Q_INVOKABLE void togglePasswordVisibility();
  // Continue: validates both fields (in either look of the button) and, when they pass, submits.
  // Returns whether it submitted.
  Q_INVOKABLE bool continuePressed();
  Q_INVOKABLE void openResetPassword();
  Q_INVOKABLE void switchToPhone();

  // Reports its own authentication failures as an error notice; others go on to the caller.
  QCoro::Task<> submit();

 signals:
  void inputChanged();
  void passwordVisibleChanged();
  void formReadyChanged();
  void fieldErrorsChanged();

 private:
  void updateReady();

  QString m_email;
  QString m_password;
  bool m_passwordVisible = false;
  bool m_formReady = false;
  QString m_emailError;
  QString m_passwordError;
  AliveFlag m_alive;
};

class EmailAuthRegistration : public PageLogicRegistrationOf<EmailAuthLogic> {
  Q_OBJECT
  QML_ELEMENT

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;
};

}  // namespace mrv
