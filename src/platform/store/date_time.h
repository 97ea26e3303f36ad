#pragma once

#include <QString>
#include <QtGlobal>

class QDateTime;

namespace mrv::platform::store {

struct Timestamp;

// A point in time as records hold it: microseconds since the Unix epoch plus whether the value
// is meant as UTC or as local time. Two date-times are equal only when both the instant and the
// flag agree (a value read from the store is local, one built as UTC in the app is not equal to
// it). QDateTime is used for calendar work and formatting only.
class DateTime {
 public:
  DateTime() = default;
  static DateTime fromMicros(qint64 microsSinceEpoch, bool utc = false);
  static DateTime fromMillis(qint64 millisSinceEpoch, bool utc = false);
  // Nanoseconds below a microsecond are dropped (toward the earlier microsecond).
  static DateTime fromTimestamp(const Timestamp& timestamp, bool utc = false);
  static DateTime fromQDateTime(const QDateTime& dateTime);
  // The current time of the process clock (mrv::clock()), so tests can move it.
  static DateTime now(bool utc = false);
  // ISO-8601 with an offset or "Z"; a text without one is read as local time. Invalid: nullopt-like
  // default DateTime with isValid() false.
  static DateTime parseIso(const QString& text);

  qint64 microsSinceEpoch() const { return m_micros; }
  qint64 millisSinceEpoch() const;
  bool isUtc() const { return m_utc; }
  bool isValid() const { return m_valid; }

  DateTime toUtc() const { return fromMicros(m_micros, true); }
  DateTime toLocal() const { return fromMicros(m_micros, false); }
  DateTime addMicros(qint64 micros) const { return fromMicros(m_micros + micros, m_utc); }
  DateTime addSecs(qint64 seconds) const { return addMicros(seconds * 1'000'000); }

  Timestamp toTimestamp() const;
  // Local or UTC as the flag says, with millisecond precision (QDateTime's limit).
  QDateTime toQDateTime() const;
  // ISO-8601 with microseconds; UTC values end in "Z", local ones carry no offset.
  QString toIsoString() const;

  bool isSameInstant(const DateTime& other) const { return m_micros == other.m_micros; }
  bool isBefore(const DateTime& other) const { return m_micros < other.m_micros; }
  bool isAfter(const DateTime& other) const { return m_micros > other.m_micros; }

  friend bool operator==(const DateTime& a, const DateTime& b) {
    return a.m_valid == b.m_valid && a.m_micros == b.m_micros && a.m_utc == b.m_utc;
  }

 private:
  qint64 m_micros = 0;
  bool m_utc = false;
  bool m_valid = false;
};

size_t qHash(const DateTime& value, size_t seed = 0);

}  // namespace mrv::platform::store
