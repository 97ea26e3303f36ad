#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QString>

#include "app/pages/account_security/account_form_logic.h"
#include "app/pages/page_logic_registration.h"

namespace mrv::platform::auth {
struct AuthCredential;
}

namespace mrv {

class Error;

// The sheet that changes the account's phone number: the password proves the member, then an SMS
// code sent to the new number proves the number.
class PhoneResetFormLogic : public PasswordFormLogic {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("PhoneResetForm makes the controller")
  Q_PROPERTY(QString passwordError READ passwordError NOTIFY fieldErrorsChanged)
  Q_PROPERTY(QString nationalNumber READ nationalNumber WRITE setNationalNumber NOTIFY inputChanged)
  Q_PROPERTY(QString country READ country NOTIFY countryChanged)
  Q_PROPERTY(int dialCode READ dialCode NOTIFY countryChanged)
  // The number the code goes to: "+", the dialling code and the national number; empty until a
  // number is typed.
  Q_PROPERTY(QString fullNumber READ fullNumber NOTIFY inputChanged)
  Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
  Q_PROPERTY(int step READ step NOTIFY stepChanged)

 public:
  static constexpr int kCodeLength = 6;

  explicit PhoneResetFormLogic(QObject* parent = nullptr);

  const QString& passwordError() const { return m_passwordError; }
  const QString& nationalNumber() const { return m_nationalNumber; }
  void setNationalNumber(const QString& text);
  const QString& country() const { return m_country; }
  int dialCode() const;
  QString fullNumber() const;
  const QString& code() const { return m_code; }
  // A sixth digit confirms at once.
  void setCode(const QString& text);
  int step() const { return m_step; }
  const QString& verificationId() const { return m_verificationId; }

  static QString passwordFieldError(const QString& value);
  // What a refused verification shows while sending and while confirming.
  static QString sendingErrorText(const Error& error);
  static QString confirmingErrorText(const Error& error);

  Q_INVOKABLE void openCountryPicker();
  Q_INVOKABLE void setCountry(const QString& code);
  // Next: the password rule, then the re-authentication and the code. Returns whether it ran.
  Q_INVOKABLE bool nextPressed();
  Q_INVOKABLE void resendPressed();
  Q_INVOKABLE void finishPressed();

  QCoro::Task<> resetPhoneSendCode();
  QCoro::Task<> requestPinCode();
  QCoro::Task<> resetPhoneConfirm(QString code);

 signals:
  void fieldErrorsChanged();
  void countryChanged();
  void codeChanged();
  void stepChanged();

 private:
  void setStep(int step);
  QCoro::Task<> pickCountry();
  QCoro::Task<> updateAutomatically(platform::auth::AuthCredential credential);

  QString m_passwordError;
  QString m_nationalNumber;
  QString m_country;
  QString m_code;
  int m_step = 1;
  QString m_verificationId;
  QString m_resendToken;
};

class PhoneResetFormRegistration
    : public PageLogicRegistrationOf<PhoneResetFormLogic, PageLogicKeeping::OwnedByPage> {
  Q_OBJECT
  QML_ELEMENT

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;
};

}  // namespace mrv
