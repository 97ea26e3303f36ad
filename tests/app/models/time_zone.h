#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QtGlobal>
#include <ctime>

#include "engine/fake_clock.h"
#include "platform/store/date_time.h"

namespace mrv::models::test {

// Runs the enclosed code with the process's local time zone set to a POSIX TZ text ("JST-9" is
// UTC+9 all year, "PST8" UTC-8), and puts the previous one back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz)
      : m_hadOld(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ")) {
    qputenv("TZ", tz);
    tzset();
  }
  ~ScopedTimeZone() {
    if (m_hadOld) {
      qputenv("TZ", m_old);
    } else {
      qunsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  bool m_hadOld;
  QByteArray m_old;
};

// The zones the time tests run in: UTC, east of it, and west of it.
inline constexpr const char* kTestZones[] = {"UTC0", "JST-9", "PST8"};

inline platform::store::DateTime utcAt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return platform::store::DateTime::fromQDateTime(
      QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC));
}
inline platform::store::DateTime localAt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return platform::store::DateTime::fromQDateTime(
      QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime));
}

// The process clock stopped at `at` until this object goes away.
class ClockAt {
 public:
  explicit ClockAt(const platform::store::DateTime& at)
      : m_clock(at.microsSinceEpoch()), m_override(m_clock) {}
  FakeClock& clock() { return m_clock; }

 private:
  FakeClock m_clock;
  ClockOverride m_override;
};

}  // namespace mrv::models::test
