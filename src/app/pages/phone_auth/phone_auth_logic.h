#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include "app/pages/page_logic_registration.h"
#include "engine/alive.h"
#include "engine/service_registry.h"

namespace mrv {

// The phone sign-in page's controller: the country and national number, whether the number looks
// complete for the country, and the request for an SMS code.
class PhoneAuthLogic : public QObject, public Service {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("PhoneAuthPage makes the controller")
  Q_PROPERTY(QString nationalNumber READ nationalNumber WRITE setNationalNumber NOTIFY
                 nationalNumberChanged)
  Q_PROPERTY(bool formReady READ formReady NOTIFY formReadyChanged)
  // The country whose lengths apply; empty until the set-up has run.
  Q_PROPERTY(QString countryCode READ countryCode NOTIFY countryChanged)
  // The country the field shows (the United States until the set-up has run).
  Q_PROPERTY(QString fieldCountry READ fieldCountry NOTIFY countryChanged)
  Q_PROPERTY(int dialCode READ dialCode NOTIFY countryChanged)

 public:
  explicit PhoneAuthLogic(QObject* parent = nullptr);
  ~PhoneAuthLogic() override;

  const QString& nationalNumber() const { return m_nationalNumber; }
  void setNationalNumber(const QString& number);
  bool formReady() const { return m_formReady; }
  const QString& countryCode() const { return m_countryCode; }
  QString fieldCountry() const;
  int dialCode() const;
  // "+", the dialling code and the national number as typed.
  QString completeNumber() const;

  // The country of the app's translation locale when it has a region in the lengths table,
  // else "US".
  static QString defaultCountry(const QString& localeName);
  // Whether a national number as typed looks complete for a country (empty: none chosen yet).
  static bool isReadyNumber(const QString& nationalNumber, const QString& countryCode);

  Q_INVOKABLE void onCountryChanged(const QString& code);
  Q_INVOKABLE void openCountryPicker();
  Q_INVOKABLE void switchToEmail();
  // Continue: submits when the national number is not empty; returns whether it did.
  Q_INVOKABLE bool continuePressed();

  QCoro::Task<> submit(QString completeNumber);
  // Completes when the set-up started by onInit has run.
  QCoro::Task<> setUp();

 signals:
  void nationalNumberChanged();
  void formReadyChanged();
  void countryChanged();

 protected:
  void onInit() override;

 private:
  void updateReady();
  QCoro::Task<> pickCountry();

  QString m_nationalNumber;
  bool m_formReady = false;
  QString m_countryCode;
  QString m_pickedCountry;
  AliveFlag m_alive;
};

class PhoneAuthRegistration : public PageLogicRegistrationOf<PhoneAuthLogic> {
  Q_OBJECT
  QML_ELEMENT

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;
};

}  // namespace mrv
