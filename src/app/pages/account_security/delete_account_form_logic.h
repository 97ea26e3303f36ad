#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include "app/pages/page_logic_registration.h"
#include "engine/alive.h"

namespace mrv {

// The sheet that deletes the account once the password is proven: the member's friendships end,
// the member leaves what it joined and cancels what it hosts, and the account goes.
class DeleteAccountFormLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("DeleteAccountForm makes the controller")
  Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
  Q_PROPERTY(bool passwordVisible READ passwordVisible NOTIFY passwordVisibleChanged)

 public:
  explicit DeleteAccountFormLogic(QObject* parent = nullptr);

  const QString& password() const { return m_password; }
  void setPassword(const QString& text);
  bool passwordVisible() const { return m_passwordVisible; }

  Q_INVOKABLE void togglePasswordVisibility();
  Q_INVOKABLE void openResetPassword();
  Q_INVOKABLE void confirmPressed();
  QCoro::Task<> deleteAccount();

 signals:
  void passwordChanged();
  void passwordVisibleChanged();
  // The account is gone: the sheet closes.
  void finished();

 private:
  QString m_password;
  bool m_passwordVisible = false;
  AliveFlag m_alive;
};

class DeleteAccountFormRegistration
    : public PageLogicRegistrationOf<DeleteAccountFormLogic, PageLogicKeeping::OwnedByPage> {
  Q_OBJECT
  QML_ELEMENT

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;
};

}  // namespace mrv
