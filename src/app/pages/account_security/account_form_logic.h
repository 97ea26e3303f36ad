#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

#include "engine/alive.h"
#include "engine/error.h"

namespace mrv {

// What every account-and-security sheet's controller is: it closes its sheet with `finished`
// once the change is made, and its running steps check `m_alive` before they touch it again.
class AccountFormLogic : public QObject {
  Q_OBJECT
  QML_ANONYMOUS

 public:
  using QObject::QObject;

 signals:
  // The change is made: the sheet closes.
  void finished();

 protected:
  AliveFlag m_alive;
};

// A sheet that the member's password proves: the password field, its eye, and the way to a new
// password for a member who forgot it.
class PasswordFormLogic : public AccountFormLogic {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY inputChanged)
  Q_PROPERTY(bool passwordVisible READ passwordVisible NOTIFY passwordVisibleChanged)

 public:
  using AccountFormLogic::AccountFormLogic;

  const QString& password() const { return m_password; }
  void setPassword(const QString& text);
  bool passwordVisible() const { return m_passwordVisible; }

  Q_INVOKABLE void togglePasswordVisibility();
  Q_INVOKABLE void openResetPassword();

 signals:
  void inputChanged();
  void passwordVisibleChanged();

 protected:
  // Proves the account again with the password as typed; a refusal comes back to be shown with
  // `passwordRefusalText`, any other failure goes on to the caller.
  QCoro::Task<std::optional<Error>> provePassword() const;
  static QString passwordRefusalText(const Error& error);

 private:
  QString m_password;
  bool m_passwordVisible = false;
};

}  // namespace mrv
