// Values a member record gives beside its album: age, zodiac sign, profile completion, location
// line and search hiding.
#include <QDateTime>

#include "app/models/person.h"

namespace mrv::models {

int Person::age() const {
  constexpr int kUnknownAge = 99;
  if (!birthday) return kUnknownAge;
  const QDate born = birthday->toQDateTime().date();
  const QDate today = DateTime::now().toQDateTime().date();
  return today.year() - born.year() - (today.month() < born.month() ? 1 : 0);
}

QString Person::constellation() const {
  if (!birthday) return {};
  // The first day of each month from which the later sign applies; month M's signs are
  // kSigns[M - 1] before that day and kSigns[M] from it on.
  static constexpr int kCutOffs[13] = {0, 22, 20, 21, 21, 22, 23, 23, 23, 23, 23, 22, 22};
  static const char* const kSigns[13] = {"Capricorn", "Aquarius",    "Pisces",   "Aries", "Taurus",
                                         "Gemini",    "Cancer",      "Leo",      "Virgo", "Libra",
                                         "Scorpio",   "Sagittarius", "Capricorn"};
  const QDate date = birthday->toQDateTime().date();
  const int month = date.month();
  return QString::fromLatin1(kSigns[date.day() < kCutOffs[month] ? month - 1 : month]);
}

bool Person::isFulfill() const {
  return !username.trimmed().isEmpty();
}

bool Person::hasCompletedRootProfile() const {
  return isFulfill() && hasCompletedPhotoOnboarding();
}

QString Person::location() const {
  if (country.isEmpty() || province.isEmpty()) return {};
  return country + QStringLiteral(", ") + province;
}

bool Person::hidesProfileFromSearchFor(const QString& uid) const {
  return hiddenFromSearchUids.contains(uid);
}

}  // namespace mrv::models
