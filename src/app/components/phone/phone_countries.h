#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

namespace mrv {

// A country of the phone field: its ISO 3166-1 alpha-2 code, English name and dialling code.
struct PhoneCountry {
  QString code;
  QString name;
  int dialCode = 0;
};

// Every region the phone-number library knows, by English name.
const QList<PhoneCountry>& phoneCountries();
// The country of a code, or none (dial code 0) when the library does not know it.
PhoneCountry phoneCountry(const QString& code);

// The national-number lengths that count as complete in a country; 10 alone for a country
// without an entry.
QList<int> phoneNumberLengths(const QString& countryCode);
bool hasPhoneNumberLengths(const QString& countryCode);

// Whether the phone-number library takes a national number as typed (spaces, brackets and hyphens
// allowed) for a number of that country; false when the library cannot be loaded.
bool isValidPhoneNumber(const QString& countryCode, const QString& nationalNumber);

// The country a phone field starts at for the app's locale: the locale's country, a withdrawn code
// taken as its successor ("BU" as "MM", "DD" as "DE", "FX" as "FR", "TP" as "TL", "YD" as "YE",
// "ZR" as "CD"), or "US" when the locale names none or one the phone-number library does not know.
QString phoneFieldStartCountry(const QString& localeName);

// Opens the searchable country list; the chosen country's code, or an empty text when dismissed.
QCoro::Task<QString> pickPhoneCountry();

// The country list for views.
class PhoneCountryCatalogue : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  // The countries whose name or code matches `text`, or whose dialling code starts with its
  // digits, as {code, name, dialCode}; all of them for an empty text.
  Q_INVOKABLE static QVariantList search(const QString& text);
};

// The ASCII decimal digits of a text, in order.
QString decimalDigits(const QString& text);
// "+", then the digits: every character other than a digit or "+" removed.
QString toE164(const QString& completeNumber);

}  // namespace mrv
