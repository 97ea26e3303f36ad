/*
 * Converts between a count of microseconds and QDateTime, Timestamp and ISO text. Valid values
 * come out of fromMicros, which sets the valid flag; input that cannot be read gives a default,
 * invalid DateTime. QDateTime carries whole milliseconds only, so parseIso and toIsoString handle
 * the fraction of a second themselves.
 */
#include "platform/store/date_time.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QRegularExpression>
#include <QTimeZone>

#include "engine/clock.h"
#include "platform/store/value.h"

namespace mrv::platform::store {
namespace {
qint64 floorDiv(qint64 a, qint64 b) {
  // C++ division rounds toward zero, which would move times before 1970 forward: -1500 / 1000 is
  // -1, and the remainder with differing signs takes it down to -2.
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}
}  // namespace

DateTime DateTime::fromMicros(qint64 microsSinceEpoch, bool utc) {
  DateTime d;
  d.m_micros = microsSinceEpoch;
  d.m_utc = utc;
  d.m_valid = true;
  return d;
}

DateTime DateTime::fromMillis(qint64 millisSinceEpoch, bool utc) {
  return fromMicros(millisSinceEpoch * 1000, utc);
}

DateTime DateTime::fromTimestamp(const Timestamp& timestamp, bool utc) {
  return fromMicros(timestamp.toMicros(), utc);
}

DateTime DateTime::fromQDateTime(const QDateTime& dateTime) {
  if (!dateTime.isValid()) return {};
  // A value with a fixed offset matches neither test, so it keeps its instant but counts as local.
  const bool utc = dateTime.timeSpec() == Qt::UTC ||
                   (dateTime.timeSpec() == Qt::TimeZone && dateTime.timeZone() == QTimeZone::utc());
  return fromMicros(dateTime.toMSecsSinceEpoch() * 1000, utc);
}

DateTime DateTime::now(bool utc) {
  return fromMicros(clock().nowMicros(), utc);
}

DateTime DateTime::parseIso(const QString& text) {
  const QString trimmed = text.trimmed();
  // QDateTime keeps milliseconds only; the sub-millisecond digits are read here.
  static const QRegularExpression fraction(QStringLiteral("[.,](\\d+)"));
  QString withoutFraction = trimmed;
  qint64 extraMicros = 0;
  const auto match = fraction.match(trimmed);
  if (match.hasMatch()) {
    // Padded to six digits, ".5" is 500000 microseconds; digits past the sixth are cut, not
    // rounded.
    QString digits = match.captured(1).left(6);
    while (digits.size() < 6) digits.append(QLatin1Char('0'));
    extraMicros = digits.toLongLong();
    withoutFraction = trimmed.left(match.capturedStart()) + trimmed.mid(match.capturedEnd());
  }
  QDateTime parsed = QDateTime::fromString(withoutFraction, Qt::ISODate);
  if (!parsed.isValid()) return {};
  // Any zone designator after the time ("Z", "+02:00", "-0530") gives a UTC value of that instant.
  static const QRegularExpression zone(QStringLiteral("T.*(Z|[+-]\\d{2}(:?\\d{2})?)$"));
  const bool utc = zone.match(withoutFraction).hasMatch();
  // The fraction counts forward from the whole second, so adding it is right before 1970 too.
  return fromMicros(parsed.toMSecsSinceEpoch() * 1000 + extraMicros, utc);
}

qint64 DateTime::millisSinceEpoch() const {
  return floorDiv(m_micros, 1000);
}

Timestamp DateTime::toTimestamp() const {
  return Timestamp::fromMicros(m_micros);
}

QDateTime DateTime::toQDateTime() const {
  if (!m_valid) return {};
  return QDateTime::fromMSecsSinceEpoch(millisSinceEpoch(), m_utc ? Qt::UTC : Qt::LocalTime);
}

QString DateTime::toIsoString() const {
  if (!m_valid) return {};
  const QDateTime dt = toQDateTime();
  const qint64 micros = toTimestamp().nanos / 1000;
  QString text = dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('.') +
                 QStringLiteral("%1").arg(micros, 6, 10, QLatin1Char('0'));
  if (m_utc) text.append(QLatin1Char('Z'));
  return text;
}

size_t qHash(const DateTime& value, size_t seed) {
  // Hashes the same three fields that operator== compares, so equal values hash alike.
  return qHashMulti(seed, value.microsSinceEpoch(), value.isUtc(), value.isValid());
}

}  // namespace mrv::platform::store
