#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include "app/pages/page_logic_registration.h"
#include "engine/service_registry.h"

namespace mrv {

// The reset-password dialog's controller: step one asks for the address (a signed-in member's
// own, read-only), step two says the link was sent. It never goes back to step one.
class ResetPasswordLogic : public QObject, public Service {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("ResetPasswordDialog makes the controller")
  Q_PROPERTY(int step READ step NOTIFY stepChanged)
  Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
  Q_PROPERTY(bool emailReadOnly READ emailReadOnly CONSTANT)
  Q_PROPERTY(QString emailError READ emailError NOTIFY emailErrorChanged)

 public:
  explicit ResetPasswordLogic(QObject* parent = nullptr);
  ~ResetPasswordLogic() override;

  int step() const { return m_step; }
  const QString& email() const { return m_email; }
  void setEmail(const QString& email);
  bool emailReadOnly() const { return m_readOnly; }
  const QString& emailError() const { return m_emailError; }

  // Next: validates the address and, when it passes, submits. Returns whether it submitted.
  Q_INVOKABLE bool nextPressed();
  QCoro::Task<> submit();

 signals:
  void stepChanged();
  void emailChanged();
  void emailErrorChanged();

 protected:
  void onInit() override;

 private:
  int m_step = 1;
  QString m_email;
  bool m_readOnly = false;
  QString m_emailError;
};

class ResetPasswordRegistration : public PageLogicRegistrationOf<ResetPasswordLogic> {
  Q_OBJECT
  QML_ELEMENT

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;
};

}  // namespace mrv
