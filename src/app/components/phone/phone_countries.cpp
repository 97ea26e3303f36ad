/*
 * Supplies a phone field with its countries, number checks and text clean-up. Regions, dialling
 * codes and validity come from a separate library loaded on demand, while the expected number
 * lengths come from a table built here. The country list is made once at first use, and the lookup
 * by code, the choice of a starting country and the search all read it. Without the library the
 * list is empty, no number is valid and a field starts at "US", but the lengths still answer.
 */
#include "app/components/phone/phone_countries.h"

#include <QHash>
#include <QLocale>
#include <QVariantMap>
#include <algorithm>

#include "app/i18n/translator.h"
#include "app/services/overlay/overlay_service.h"
#include "app/utils/module_url.h"
#include "engine/on_demand_library.h"

namespace mrv {
namespace {

// Each row pairs a set of lengths with the countries sharing it, and is spread into one entry per
// code: the row for 8 and 9 becomes "NZ" alone. A code must stand in one row only, since a later
// insert replaces the earlier one.
QHash<QString, QList<int>> buildLengths() {
  const struct {
    QList<int> lengths;
    const char* countries;
  } rows[] = {
      {{7}, "IS"},
      {{7, 8}, "BW"},
      {{8}, "SG HK NO DK EE LV LT CY MT TN"},
      {{8, 9}, "NZ"},
      {{9},
       "ES TW NL BE CH SE PL CZ HU RO BG HR SK SI IE PT LU ZA MA DZ LY KE GH ET UG TZ ZM ZW NA MW "
       "RW SS SD"},
      {{9, 10}, "AU MY TH VN"},
      {{10}, "US CA FR IT IN MX RU PH FI GR EG"},
      {{10, 11}, "JP KR GB BR AT NG"},
      {{10, 11, 12}, "DE ID"},
      {{11}, "CN"},
  };
  QHash<QString, QList<int>> table;
  for (const auto& row : rows) {
    for (const QString& country :
         QString::fromLatin1(row.countries).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      table.insert(country, row.lengths);
    }
  }
  return table;
}

const QHash<QString, QList<int>>& lengths() {
  static const QHash<QString, QList<int>> table = buildLengths();
  return table;
}

// One shared instance serves both the region list and the number check.
OnDemandLibrary& phoneLibrary() {
  static OnDemandLibrary library(QStringLiteral("marovine_phone_regions"));
  return library;
}

QString englishName(const QString& code) {
  const QLocale::Territory territory = QLocale::codeToTerritory(code);
  const QString name =
      territory == QLocale::AnyTerritory ? QString() : QLocale::territoryToString(territory);
  // A code Qt has no territory for is shown as the code itself, so its row still has a label.
  return name.isEmpty() ? code : name;
}

}  // namespace

// The result of the first call is kept for the rest of the run, an empty list included.
const QList<PhoneCountry>& phoneCountries() {
  static const QList<PhoneCountry> countries = [] {
    using Regions = void(QList<QPair<QString, int>>*);
    QList<QPair<QString, int>> regions;
    // The function is found by name, so the compiler cannot compare this signature with the
    // exported one; change both together. The same holds for mrv_phone_is_valid.
    if (auto* listRegions = phoneLibrary().function<Regions>("mrv_phone_regions")) {
      listRegions(&regions);
    } else {
      qWarning("phone countries unavailable: %s", qPrintable(phoneLibrary().error()));
    }
    QList<PhoneCountry> list;
    for (const auto& [code, dialCode] : regions) list.append({code, englishName(code), dialCode});
    std::sort(list.begin(), list.end(), [](const PhoneCountry& a, const PhoneCountry& b) {
      return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    return list;
  }();
  return countries;
}

// The match is exact and case-sensitive. An unknown code comes back as its own name with dial code
// 0, the value phoneFieldStartCountry tests for.
PhoneCountry phoneCountry(const QString& code) {
  for (const PhoneCountry& country : phoneCountries()) {
    if (country.code == code) return country;
  }
  return {code, code, 0};
}

bool isValidPhoneNumber(const QString& countryCode, const QString& nationalNumber) {
  using IsValid = bool(const QString&, const QString&);
  auto* isValid = phoneLibrary().function<IsValid>("mrv_phone_is_valid");
  return isValid && isValid(countryCode, nationalNumber);
}

// The country is upper-cased first because both the successor table and the country list use
// capitals: "zr" becomes "ZR", then "CD".
QString phoneFieldStartCountry(const QString& localeName) {
  static const QHash<QString, QString> withdrawn{
      {QStringLiteral("BU"), QStringLiteral("MM")}, {QStringLiteral("DD"), QStringLiteral("DE")},
      {QStringLiteral("FX"), QStringLiteral("FR")}, {QStringLiteral("TP"), QStringLiteral("TL")},
      {QStringLiteral("YD"), QStringLiteral("YE")}, {QStringLiteral("ZR"), QStringLiteral("CD")},
  };
  QString country = TranslationLocale::fromName(localeName).country.toUpper();
  // The second argument is the fallback, so a code that was not withdrawn passes through
  // unchanged.
  country = withdrawn.value(country, country);
  // A field cannot start at a country it has no dialling code for.
  return phoneCountry(country).dialCode > 0 ? country : QStringLiteral("US");
}

QCoro::Task<QString> pickPhoneCountry() {
  auto sheet = OverlayService::instance().showSheet(
      {.source = appModuleUrl(QStringLiteral("components/phone/CountryPickerSheet.qml")),
       .maxHeightRatio = 0.8});
  const QVariant picked = co_await std::move(sheet);
  // A sheet closed without a choice yields an invalid variant, which becomes an empty text.
  co_return picked.isValid() ? picked.toString() : QString();
}

QList<int> phoneNumberLengths(const QString& countryCode) {
  // The fallback {10} looks the same as the entry for "US"; hasPhoneNumberLengths tells a listed
  // country from an unlisted one.
  return lengths().value(countryCode, {10});
}

bool hasPhoneNumberLengths(const QString& countryCode) {
  return lengths().contains(countryCode);
}

// The text is tried as part of a name, as a whole code and as the start of a dialling code. "+4"
// has the digits "4" and so finds 44 and 49, while "de" finds DE by its code and Sweden by its
// name.
QVariantList PhoneCountryCatalogue::search(const QString& text) {
  const QString needle = text.trimmed();
  const QString dialNeedle = decimalDigits(needle);
  QVariantList found;
  for (const PhoneCountry& country : phoneCountries()) {
    // The check for empty digits matters because every string starts with an empty one: without it
    // "fra" would match all countries.
    const bool matches =
        needle.isEmpty() || country.name.contains(needle, Qt::CaseInsensitive) ||
        country.code.compare(needle, Qt::CaseInsensitive) == 0 ||
        (!dialNeedle.isEmpty() && QString::number(country.dialCode).startsWith(dialNeedle));
    if (!matches) continue;
    found.append(QVariantMap{{QStringLiteral("code"), country.code},
                             {QStringLiteral("name"), country.name},
                             {QStringLiteral("dialCode"), country.dialCode}});
  }
  return found;
}

QString decimalDigits(const QString& text) {
  QString digits;
  for (const QChar c : text) {
    // The explicit range leaves out digits of other scripts, which QChar::isDigit would accept.
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
  }
  return digits;
}

// "+1 (415) 555-0100" becomes "+14155550100". No country code is added, so the text must already
// hold it.
QString toE164(const QString& completeNumber) {
  QString e164;
  for (const QChar c : completeNumber) {
    if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+')) e164.append(c);
  }
  return e164;
}

}  // namespace mrv
