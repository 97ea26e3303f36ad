/*
 * Supplies the text side of the record codecs: type names for read errors, debug texts, and the
 * ISO-8601 form of date-times. debugTextOf calls itself for the elements of arrays and maps, so
 * nested values print in the same style at every depth. Both date-time forms go through
 * dateTimeText and differ only in the separator and in the treatment of years beyond four digits.
 * In the other direction, parseIso8601 turns an invalid parse result into an exception, so a bad
 * text fails the read instead of passing on an invalid date.
 */
#include "app/models/record/codec.h"

#include <QDateTime>
#include <QLocale>
#include <cmath>

namespace mrv::models {
namespace {

// For a positive b the result is never negative: floorMod(-1, 1'000'000) is 999'999, where % alone
// gives -1.
qint64 floorMod(qint64 a, qint64 b) {
  return ((a % b) + b) % b;
}

QString digits(qint64 n, int width) {
  return QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0'));
}

// Four digits with a "-" for years before year 0; the six-digit form with its sign beyond that.
QString yearText(int year, bool allowSixDigits) {
  // Widened before the negation, because the smallest int has no positive counterpart in an int.
  const qint64 magnitude = year < 0 ? -qint64(year) : year;
  // Year 12025 becomes "+012025" when six digits are allowed and "12025" when not, since the width
  // in digits() pads but never cuts.
  if (allowSixDigits && (year < -9999 || year > 9999)) {
    return (year < 0 ? QStringLiteral("-") : QStringLiteral("+")) + digits(magnitude, 6);
  }
  return (year < 0 ? QStringLiteral("-") : QString()) + digits(magnitude, 4);
}

QString dateTimeText(const DateTime& value, QChar separator, bool allowSixDigitYears) {
  if (!value.isValid()) return QStringLiteral("null");
  const qint64 micros = value.microsSinceEpoch();
  const qint64 subSecond = floorMod(micros, 1'000'000);
  // Taking the sub-second part off first makes the division by 1000 exact, also before 1970. For
  // micros = -1, subSecond is 999'999 and the remainder -1'000'000, so a UTC value prints as
  // 23:59:59.999999 on the last day of 1969.
  const QDateTime dt = QDateTime::fromMSecsSinceEpoch((micros - subSecond) / 1000,
                                                      value.isUtc() ? Qt::UTC : Qt::LocalTime);
  const QDate date = dt.date();
  const QTime time = dt.time();
  QString text = yearText(date.year(), allowSixDigitYears) + QLatin1Char('-') +
                 digits(date.month(), 2) + QLatin1Char('-') + digits(date.day(), 2) + separator +
                 digits(time.hour(), 2) + QLatin1Char(':') + digits(time.minute(), 2) +
                 QLatin1Char(':') + digits(time.second(), 2) + QLatin1Char('.') +
                 digits(subSecond / 1000, 3);
  // A subSecond of 1'500 prints as ".001500", one of 1'000 as ".001".
  if (subSecond % 1000 != 0) text += digits(subSecond % 1000, 3);
  if (value.isUtc()) text += QLatin1Char('Z');
  return text;
}

}  // namespace

QString storedTypeName(const Value& value) {
  switch (value.type()) {
    case Value::Type::Null:
      return QStringLiteral("Null");
    case Value::Type::Boolean:
      return QStringLiteral("bool");
    case Value::Type::Integer:
      return QStringLiteral("int");
    case Value::Type::Double:
      return QStringLiteral("double");
    case Value::Type::Timestamp:
      return QStringLiteral("Timestamp");
    case Value::Type::String:
      return QStringLiteral("String");
    case Value::Type::Bytes:
      return QStringLiteral("Blob");
    case Value::Type::Reference:
      return QStringLiteral("DocumentReference<Map<String, dynamic>>");
    case Value::Type::GeoPoint:
      return QStringLiteral("GeoPoint");
    case Value::Type::Array:
      return QStringLiteral("List<dynamic>");
    case Value::Type::Map:
      return QStringLiteral("_Map<String, dynamic>");
    case Value::Type::Server:
      return QStringLiteral("FieldValue");
  }
  return {};
}

QString debugTextOf(double value) {
  QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
  // Keeps whole doubles apart from integers: 3 prints as "3.0". Exponent forms such as "1e+30"
  // stay as they are, and the isfinite test keeps the suffix off infinity and NaN.
  if (std::isfinite(value) && !text.contains(QLatin1Char('.')) &&
      !text.contains(QLatin1Char('e'))) {
    text += QStringLiteral(".0");
  }
  return text;
}

QString debugTextOf(const Value& value) {
  switch (value.type()) {
    case Value::Type::String:
      return value.toString();
    case Value::Type::Double:
      return debugTextOf(value.toDouble());
    case Value::Type::Timestamp: {
      const Timestamp t = value.toTimestamp();
      return QStringLiteral("Timestamp(seconds=%1, nanoseconds=%2)").arg(t.seconds).arg(t.nanos);
    }
    case Value::Type::GeoPoint: {
      const GeoPoint g = value.toGeoPoint();
      return QStringLiteral("GeoPoint(%1, %2)")
          .arg(debugTextOf(g.latitude), debugTextOf(g.longitude));
    }
    case Value::Type::Array: {
      QStringList parts;
      for (const Value& v : value.toArray()) parts.append(debugTextOf(v));
      return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case Value::Type::Map: {
      QStringList parts;
      for (const auto& [key, v] : value.toMap())
        parts.append(key + QStringLiteral(": ") + debugTextOf(v));
      return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    default:
      return value.debugString();
  }
}

QString debugTextOf(const DateTime& value) {
  return dateTimeText(value, QLatin1Char(' '), false);
}

QString iso8601Text(const DateTime& value) {
  return dateTimeText(value, QLatin1Char('T'), true);
}

DateTime parseIso8601(const QString& text) {
  const DateTime parsed = DateTime::parseIso(text);
  if (!parsed.isValid()) throw read_error::invalidDate(text);
  return parsed;
}

}  // namespace mrv::models
