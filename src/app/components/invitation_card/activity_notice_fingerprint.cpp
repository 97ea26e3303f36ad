/*
 * Turns an activity record into one canonical JSON text, so that equal content gives equal
 * characters. The public function normalises each field first (trimming, sorting, rounding or
 * cutting down to the millisecond) and hands it to a small writer for its kind. Each writer
 * returns finished JSON, quotes or brackets included, and the last step only joins these pieces
 * under their keys. Nothing is kept between calls and the record is not changed.
 */
#include "app/components/invitation_card/activity_notice_fingerprint.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <cmath>

#include "app/models/activity.h"

namespace mrv {

using platform::store::DateTime;

namespace {

QString jsonText(const QString& text) {
  QString out;
  out.reserve(text.size() + 2);
  out.append(QLatin1Char('"'));
  for (const QChar c : text) {
    switch (c.unicode()) {
      case '"':
        out.append(QLatin1String("\\\""));
        break;
      case '\\':
        out.append(QLatin1String("\\\\"));
        break;
      case '\b':
        out.append(QLatin1String("\\b"));
        break;
      case '\f':
        out.append(QLatin1String("\\f"));
        break;
      case '\n':
        out.append(QLatin1String("\\n"));
        break;
      case '\r':
        out.append(QLatin1String("\\r"));
        break;
      case '\t':
        out.append(QLatin1String("\\t"));
        break;
      default:
        if (c.unicode() < 0x20) {
          out.append(QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')));
        } else {
          out.append(c);
        }
    }
  }
  out.append(QLatin1Char('"'));
  return out;
}

QString jsonBool(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The shortest decimal that reads back as the same double, with an exponent only below 1e-6 or
// from 1e21 on ("1.5e-7", "1e+21"), and whole numbers below 1e15 without a decimal point.
QString jsonNumber(double value) {
  // JSON has no form for NaN or infinity, so both become null.
  if (!std::isfinite(value)) return QStringLiteral("null");
  const double magnitude = std::fabs(value);
  // The magnitude limit keeps the cast inside the range of qint64. Going through an integer also
  // turns 31.0 into "31" and negative zero into "0".
  if (std::trunc(value) == value && magnitude < 1e15)
    return QString::number(static_cast<qint64>(value));
  // Qt pads the exponent to two digits, which the canonical form does not. For 0.00000015 it gives
  // "1.5e-07": the mantissa "1.5" is kept, the sign "-" is split off, and "07" loses its leading
  // zero, giving "1.5e-7".
  if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
    QString e = QString::number(value, 'e', QLocale::FloatingPointShortest);
    const qsizetype at = e.indexOf(QLatin1Char('e'));
    QString exponent = e.mid(at + 1);
    const QChar sign = exponent.at(0);
    exponent = exponent.mid(1);
    while (exponent.size() > 1 && exponent.startsWith(QLatin1Char('0'))) exponent.remove(0, 1);
    return e.left(at) + QLatin1Char('e') +
           (sign == QLatin1Char('-') ? QLatin1Char('-') : QLatin1Char('+')) + exponent;
  }
  return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

// Halves round upwards, towards positive infinity, for both signs: a scaled value of 2.5 becomes 3
// and -2.5 becomes -2.
double toSixDecimals(double value) {
  return std::floor(value * 1'000'000 + 0.5) / 1'000'000;
}

// Year-month-dayThour:minute:second.millisZ in UTC, cut down to the millisecond; years outside
// 0..9999 as a sign and six digits.
QString utcText(const DateTime& at) {
  const qint64 micros = at.microsSinceEpoch();
  // Integer division cuts towards zero, which would move times before 1970 forwards. For -1
  // microsecond the quotient is 0 and the remainder -1, so the result is -1 ms; for -1000 the
  // remainder is 0 and -1 stands.
  const qint64 millis = micros / 1000 - ((micros % 1000 < 0) ? 1 : 0);
  const QDateTime utc = QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC);
  const int year = utc.date().year();
  const QString yearText =
      year >= 0 && year <= 9999
          ? QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'))
          : (year < 0 ? QStringLiteral("-") : QStringLiteral("+")) +
                QStringLiteral("%1").arg(std::abs(year), 6, 10, QLatin1Char('0'));
  const QTime time = utc.time();
  const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
  return yearText + QLatin1Char('-') + two(utc.date().month()) + QLatin1Char('-') +
         two(utc.date().day()) + QLatin1Char('T') + two(time.hour()) + QLatin1Char(':') +
         two(time.minute()) + QLatin1Char(':') + two(time.second()) + QLatin1Char('.') +
         QStringLiteral("%1").arg(time.msec(), 3, 10, QLatin1Char('0')) + QLatin1Char('Z');
}

// Sorting works on the by-value copy and on the raw texts, before quoting. Duplicates are kept, so
// a list with a repeated id differs from one without.
QString textList(QStringList items, bool sorted) {
  if (sorted) std::sort(items.begin(), items.end());
  QStringList quoted;
  for (const QString& item : std::as_const(items)) quoted.append(jsonText(item));
  return QLatin1Char('[') + quoted.join(QLatin1Char(',')) + QLatin1Char(']');
}

}  // namespace

QString activityContentFingerprint(const models::Activity& a) {
  QList<qint64> weekdays;
  for (const qint64 day : a.repeatOnWeekdays) {
    // Zero and negative entries are dropped, so a list holding only those reads the same as an
    // empty one.
    if (day > 0) weekdays.append(day);
  }
  // Sorted as numbers before they become text; as text, 10 would come before 9.
  std::sort(weekdays.begin(), weekdays.end());
  QStringList weekdayTexts;
  for (const qint64 day : std::as_const(weekdays)) weekdayTexts.append(QString::number(day));

  const QString geo = a.geo ? QStringLiteral("{\"lat\":%1,\"lng\":%2}")
                                  .arg(jsonNumber(toSixDecimals(a.geo->latitude)),
                                       jsonNumber(toSixDecimals(a.geo->longitude)))
                            : QStringLiteral("null");
  const auto orNull = [](const std::optional<qint64>& n) {
    return n ? QString::number(*n) : QStringLiteral("null");
  };
  // An absent text and a blank one both give an empty JSON string, so going from one to the other
  // does not count as a change.
  const auto trimmedOrEmpty = [](const std::optional<QString>& t) {
    return jsonText(t ? t->trimmed() : QString());
  };
  // The order of this list is the order of the keys in the text. Reordering, renaming or adding an
  // entry changes the result for every activity, so it no longer matches texts made before. Group
  // and presence ids are sorted, while icons keep their order because it counts as content.
  const QList<std::pair<const char*, QString>> fields = {
      {"name", jsonText(a.name.trimmed())},
      {"startedAt", a.startedAt ? jsonText(utcText(*a.startedAt)) : QStringLiteral("null")},
      {"duration", orNull(a.duration)},
      {"description", trimmedOrEmpty(a.description)},
      {"groups", textList(a.groups, true)},
      {"address", trimmedOrEmpty(a.address)},
      {"geo", geo},
      {"maxParticipants", orNull(a.maxParticipants)},
      {"allowGroupsFriendToSee", jsonBool(a.allowGroupsFriendToSee)},
      {"allowStrangersToSee", jsonBool(a.allowStrangersToSee)},
      {"country", jsonText(a.country)},
      {"province", jsonText(a.province)},
      {"city", jsonText(a.city)},
      {"weeklyRepeat", jsonBool(a.weeklyRepeat)},
      {"repeatOnWeekdays",
       QLatin1Char('[') + weekdayTexts.join(QLatin1Char(',')) + QLatin1Char(']')},
      {"advancedCoverUrl", trimmedOrEmpty(a.advancedCoverUrl)},
      {"icons", textList(a.icons, false)},
      {"skipJoinApproval", jsonBool(a.skipJoinApproval)},
      {"presenceIds", textList(a.presenceIds, true)},
      {"invisible", jsonBool(a.invisible)},
      {"state", jsonText(enumDescriptor(a.state).names().at(static_cast<int>(a.state)))},
  };
  // The values are already complete JSON, so only the keys are quoted here.
  QStringList members;
  for (const auto& [key, value] : fields)
    members.append(QLatin1Char('"') + QLatin1String(key) + QLatin1String("\":") + value);
  return QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
}

}  // namespace mrv
