#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QString>

#include "app/pages/account_security/account_form_logic.h"
#include "app/pages/page_logic_registration.h"

namespace mrv {

class Error;

// The sheet that changes the password: the old one proves the member, the new one is typed twice.
class PasswordResetFormLogic : public AccountFormLogic {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("PasswordResetForm makes the controller")
  Q_PROPERTY(QString oldPassword READ oldPassword WRITE setOldPassword NOTIFY inputChanged)
  Q_PROPERTY(QString newPassword READ newPassword WRITE setNewPassword NOTIFY inputChanged)
  Q_PROPERTY(QString confirmation READ confirmation WRITE setConfirmation NOTIFY inputChanged)
  Q_PROPERTY(bool oldVisible READ oldVisible NOTIFY visibilityChanged)
  Q_PROPERTY(bool newVisible READ newVisible NOTIFY visibilityChanged)
  Q_PROPERTY(bool confirmationVisible READ confirmationVisible NOTIFY visibilityChanged)
  Q_PROPERTY(QString newPasswordError READ newPasswordError NOTIFY fieldErrorsChanged)
  Q_PROPERTY(QString confirmationError READ confirmationError NOTIFY fieldErrorsChanged)

 public:
  explicit PasswordResetFormLogic(QObject* parent = nullptr);

  const QString& oldPassword() const { return m_old; }
  const QString& newPassword() const { return m_new; }
  const QString& confirmation() const { return m_confirmation; }
  void setOldPassword(const QString& text);
  void setNewPassword(const QString& text);
  void setConfirmation(const QString& text);
  bool oldVisible() const { return m_oldVisible; }
  bool newVisible() const { return m_newVisible; }
  bool confirmationVisible() const { return m_confirmationVisible; }
  const QString& newPasswordError() const { return m_newError; }
  const QString& confirmationError() const { return m_confirmationError; }

  // The validators: an empty text when the value passes.
  static QString newPasswordFieldError(const QString& value);
  static QString confirmationFieldError(const QString& confirmation, const QString& newPassword);
  // What a refusal of the account service shows.
  static QString errorText(const Error& error);

  // 0 the old, 1 the new, 2 the confirmation.
  Q_INVOKABLE void toggleVisibility(int field);
  Q_INVOKABLE void openResetPassword();
  // Confirm: validates and, when the form passes, changes the password. Returns whether it did.
  Q_INVOKABLE bool confirmPressed();
  QCoro::Task<> resetPassword();

 signals:
  void inputChanged();
  void visibilityChanged();
  void fieldErrorsChanged();

 private:
  QString m_old;
  QString m_new;
  QString m_confirmation;
  bool m_oldVisible = false;
  bool m_newVisible = false;
  bool m_confirmationVisible = false;
  QString m_newError;
  QString m_confirmationError;
};

// The sheet that changes the sign-in address: the password proves the member, and the address
// changes only when the link sent to the new one is followed.
class EmailResetFormLogic : public PasswordFormLogic {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("EmailResetForm makes the controller")
  Q_PROPERTY(QString newEmail READ newEmail WRITE setNewEmail NOTIFY inputChanged)
  Q_PROPERTY(QString newEmailError READ newEmailError NOTIFY fieldErrorsChanged)
  Q_PROPERTY(int step READ step NOTIFY stepChanged)

 public:
  explicit EmailResetFormLogic(QObject* parent = nullptr);

  const QString& newEmail() const { return m_newEmail; }
  void setNewEmail(const QString& text);
  const QString& newEmailError() const { return m_newEmailError; }
  int step() const { return m_step; }

  static QString errorText(const Error& error);

  // Next: validates the address and, when it passes, sends the link. Returns whether it did.
  Q_INVOKABLE bool nextPressed();
  QCoro::Task<> resetEmail();

 signals:
  void fieldErrorsChanged();
  void stepChanged();

 private:
  QString m_newEmail;
  QString m_newEmailError;
  int m_step = 1;
};

class PasswordResetFormRegistration
    : public PageLogicRegistrationOf<PasswordResetFormLogic, PageLogicKeeping::OwnedByPage> {
  Q_OBJECT
  QML_ELEMENT

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;
};

class EmailResetFormRegistration
    : public PageLogicRegistrationOf<EmailResetFormLogic, PageLogicKeeping::OwnedByPage> {
  Q_OBJECT
  QML_ELEMENT

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;
};

}  // namespace mrv
