/*
 * Turns a person record into the values a member row shows, and works out the measures of the flag
 * on its avatar. connectionPersonRow gathers the row and asks hometownCountryCode for the flag's
 * country. The two size rules keep no state: borderWidth expects the size flagSize gives, not the
 * avatar's own.
 */
#include "connection_person_list_bits.h"

#include <QRegularExpression>

#include "app/models/venue.h"

namespace mrv {
namespace {

bool isTwoAsciiLetters(const QString& text) {
  static const QRegularExpression twoLetters(QStringLiteral("^[A-Za-z]{2}$"));
  return twoLetters.match(text).hasMatch();
}

}  // namespace

std::optional<QString> hometownCountryCode(const models::Person& person) {
  for (const QString& raw : person.hometown) {
    const QString entry = raw.trimmed();
    if (entry.isEmpty()) continue;
    if (auto code = models::Venue::isoFromCountryHint(entry)) return code;
    // An entry such as "Lyon, France" that names no country as a whole is tried part by part from
    // the left, and the first part that resolves wins.
    for (const QString& part : entry.split(QLatin1Char(','))) {
      if (auto code = models::Venue::isoFromCountryHint(part.trimmed())) return code;
    }
  }
  const QString code = person.countryCode.trimmed();
  // Only the shape is tested, so "fr" gives "FR" without a lookup; any other shape falls through
  // to the country's name.
  if (isTwoAsciiLetters(code)) return code.toUpper();
  const QString country = person.country.trimmed();
  if (!country.isEmpty()) return models::Venue::isoFromCountryHint(country);
  return std::nullopt;
}

QVariantMap connectionPersonRow(const models::Person& person) {
  return {{QStringLiteral("uid"), person.uid},
          {QStringLiteral("username"), person.username},
          {QStringLiteral("publicId"), person.publicId},
          {QStringLiteral("photoUrl"), person.photoUrl()},
          {QStringLiteral("countryCode"), hometownCountryCode(person).value_or(QString())},
          {QStringLiteral("gender"),
           models::enumDescriptor(person.gender).names().value(static_cast<int>(person.gender))},
          {QStringLiteral("age"), person.age()},
          {QStringLiteral("hasBirthday"), person.birthday.has_value()},
          {QStringLiteral("constellation"), person.constellation()},
          {QStringLiteral("mbti"), person.mbti},
          {QStringLiteral("isVerified"), person.isVerified}};
}

double ConnectionFlags::flagSize(double avatarSize) {
  if (avatarSize <= 48) return 14;
  if (avatarSize >= 60) return 20;
  // Linear between the two limits: an avatar of 54 gives 14 + 6 / 12 * 6 = 17.
  return 14 + (avatarSize - 48) / 12 * 6;
}

double ConnectionFlags::borderWidth(double flagSize) {
  return flagSize <= 14 ? 1.5 : 2;
}

}  // namespace mrv
