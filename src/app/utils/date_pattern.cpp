/*
 * Builds the text in one pass over the pattern, from left to right. Quotes switch a literal mode
 * on and off; outside it, a run of one repeated ASCII letter goes to field() as a whole, since the
 * run's length chooses the form. All other characters are copied.
 */
#include "app/utils/date_pattern.h"

#include <QDateTime>

#include "platform/store/date_time.h"

namespace mrv {
namespace {

constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};
constexpr const char* kWeekdays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                     "Friday", "Saturday", "Sunday"};

QString padded(int value, qsizetype width) {
  // The width is a minimum: 7 at width 2 gives "07", while 2024 at width 1 stays "2024".
  return QStringLiteral("%1").arg(value, int(width), 10, QLatin1Char('0'));
}

QString name(const char* full, qsizetype count) {
  const QString text = QString::fromLatin1(full);
  // Four letters or more give the full name, fewer its first three characters: "Wednesday" becomes
  // "Wed".
  return count >= 4 ? text : text.left(3);
}

// One run of a pattern letter, e.g. "MMM".
QString field(QChar letter, qsizetype count, const QDate& date, const QTime& time) {
  switch (letter.unicode()) {
    case 'y':
      return count == 2 ? padded(date.year() % 100, 2) : padded(date.year(), count);
    case 'M':
      // QDate counts months from 1, and weekdays from Monday as 1, while the tables start at 0:
      // month 5 reads index 4, "May".
      return count >= 3 ? name(kMonths[date.month() - 1], count) : padded(date.month(), count);
    case 'd':
      return padded(date.day(), count);
    case 'E':
      return name(kWeekdays[date.dayOfWeek() - 1], count);
    case 'a':
      return time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
    case 'h':
      // The remainder is 0 at midnight and at noon, which a 12-hour clock shows as 12; 13 gives 1.
      return padded(time.hour() % 12 == 0 ? 12 : time.hour() % 12, count);
    case 'H':
      return padded(time.hour(), count);
    case 'K':
      return padded(time.hour() % 12, count);
    case 'k':
      return padded(time.hour() == 0 ? 24 : time.hour(), count);
    case 'm':
      return padded(time.minute(), count);
    case 's':
      return padded(time.second(), count);
    default:
      // A letter without a meaning here is put back as often as it stood, so "zz" stays "zz".
      return QString(count, letter);
  }
}

}  // namespace

QString formatDatePattern(const platform::store::DateTime& dateTime, QStringView pattern) {
  const QDateTime at = dateTime.toQDateTime();
  const QDate date = at.date();
  const QTime time = at.time();
  QString out;
  bool quoted = false;
  qsizetype i = 0;
  while (i < pattern.size()) {
    const QChar c = pattern.at(i);
    if (c == QLatin1Char('\'')) {
      // The doubled quote is tested before the switch, inside and outside quoted text alike. At
      // 15:00 the pattern h 'o''clock' gives 3 o'clock.
      if (i + 1 < pattern.size() && pattern.at(i + 1) == QLatin1Char('\'')) {
        out += QLatin1Char('\'');
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
      continue;
    }
    if (!quoted && ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                    (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))) {
      // Counts the whole run, so that "MMM" is one field and not three single months.
      qsizetype run = 1;
      while (i + run < pattern.size() && pattern.at(i + run) == c) ++run;
      out += field(c, run, date, time);
      i += run;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace mrv
