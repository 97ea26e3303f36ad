// The regions, dialling codes and number check of the phone-number library, built as a library of
// its own that a phone field loads the first time it lists countries or checks a number (the
// phone-number library brings its tables and a protocol-buffer runtime that a member signing in by
// e-mail never needs).

#include <phonenumbers/phonenumberutil.h>

#include <QList>
#include <QPair>
#include <QString>
#include <set>
#include <string>

// Every region the library knows (ISO 3166-1 alpha-2) with its dialling code.
extern "C" Q_DECL_EXPORT void mrv_phone_regions(QList<QPair<QString, int>>* regions) {
  const auto* util = i18n::phonenumbers::PhoneNumberUtil::GetInstance();
  std::set<std::string> supported;
  util->GetSupportedRegions(&supported);
  for (const std::string& region : supported) {
    regions->append({QString::fromStdString(region), util->GetCountryCodeForRegion(region)});
  }
}

// Whether `national`, as typed, is a valid number of `region`.
extern "C" Q_DECL_EXPORT bool mrv_phone_is_valid(const QString& region, const QString& national) {
  const auto* util = i18n::phonenumbers::PhoneNumberUtil::GetInstance();
  i18n::phonenumbers::PhoneNumber number;
  if (util->Parse(national.toStdString(), region.toStdString(), &number) !=
      i18n::phonenumbers::PhoneNumberUtil::NO_PARSING_ERROR) {
    return false;
  }
  return util->IsValidNumberForRegion(number, region.toStdString());
}
