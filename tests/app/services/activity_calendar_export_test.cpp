/*
 * Exports activities to the device calendar and checks the event that comes out. The fixture
 * replaces the system's URL opener with one that records each URL, so the export's hand-over ends
 * in a list instead of a desktop program. The tests then open the local file behind the last URL,
 * parse it with libical and compare times and texts. The opener is process-wide state, restored
 * when the fixture is destroyed.
 */
#include "app/services/activity_calendar_export.h"

#include <gtest/gtest.h>
#include <libical/ical.h>

#include <QFile>
#include <QUrl>
#include <functional>

#include "app/models/activity.h"
#include "app/models/time_zone.h"
#include "app/utils/open_link.h"
#include "support/tasks.h"

namespace mrv::test {
namespace {

using models::Activity;
using models::ActivityState;
using models::test::ClockAt;
using models::test::utcAt;
using platform::store::DateTime;

// What the desktop's calendar was handed, read back from the file.
struct Event {
  qint64 start = 0;  // seconds since the epoch
  qint64 end = 0;
  QString summary;
  QString location;
};

class CalendarExportTest : public ::testing::Test, protected TaskHelpers {
 protected:
  CalendarExportTest() {
    previous = setSystemUrlOpener([this](const QUrl& url) {
      handed.append(url);
      // The URL is recorded whatever the answer, so a refused hand-over is still listed in
      // `handed`.
      return desktopTakesIt;
    });
  }
  ~CalendarExportTest() override { setSystemUrlOpener(previous); }

  // Starts on 3 March at 10:00 UTC, two days after the fixture's clock, with no duration or weekly
  // repeat set, so each test adds just what it is about.
  static Activity published() {
    Activity a{.uid = "host",
               .name = "Climbing",
               .createdAt = DateTime::now(true),
               .age = 30,
               .gender = models::Gender::female};
    a.state = ActivityState::scheduled;
    a.startedAt = utcAt(2025, 3, 3, 10);
    a.address = "Pier 4";
    return a;
  }

  // Needs at least one URL in `handed`, so call it after an export. A file without an event gives
  // the default Event, with both times 0.
  Event lastEvent() {
    QFile file(handed.last().toLocalFile());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    icalcomponent* calendar = icalparser_parse_string(text.constData());
    icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
    Event out;
    if (event) {
      // icaltime_as_timet converts no time zone, so these seconds are right for times written in
      // UTC.
      out.start = icaltime_as_timet(icalcomponent_get_dtstart(event));
      out.end = icaltime_as_timet(icalcomponent_get_dtend(event));
      out.summary = QString::fromUtf8(icalcomponent_get_summary(event));
      const char* location = icalcomponent_get_location(event);
      out.location = location ? QString::fromUtf8(location) : QString();
    }
    // Frees the event along with the calendar that owns it. The texts had to be copied into
    // QStrings before this, as libical's pointers lead into the component.
    icalcomponent_free(calendar);
    return out;
  }

  const ClockAt now{utcAt(2025, 3, 1)};
  SystemUrlOpener previous;
  QList<QUrl> handed;
  bool desktopTakesIt = true;
};

TEST_F(CalendarExportTest, TheEventsLengthIsKeptWithinAMinuteAndAWeek) {
  const qint64 start = utcAt(2025, 3, 3, 10).microsSinceEpoch() / 1'000'000;
  struct Row {
    const char* what;
    std::optional<qint64> duration;
    qint64 length;
  };
  // Thirty seconds is raised to 60 and ten days (864000 s) is cut to 604800, while 5400 lies
  // inside the range and stays. A missing duration counts as one hour.
  const QList<Row> rows = {
      {"thirty seconds", 30, 60},
      {"ten days", 10 * 86400, 7 * 86400},
      {"no duration", std::nullopt, 3600},
      {"ninety minutes", 5400, 5400},
  };
  for (const Row& row : rows) {
    Activity a = published();
    a.duration = row.duration;
    run(ActivityCalendarExport::addSingleEventToDeviceCalendar(a));
    const Event event = lastEvent();
    EXPECT_EQ(event.start, start) << row.what;
    EXPECT_EQ(event.end - event.start, row.length) << row.what;
    // The end computed for the app must agree with the one in the file: for the first row both are
    // the start plus 60 s, not plus 30.
    EXPECT_EQ(ActivityCalendarExport::effectiveEndLocal(a)->microsSinceEpoch() / 1'000'000,
              start + row.length)
        << row.what;
  }
  EXPECT_EQ(lastEvent().summary, "Climbing");
  EXPECT_EQ(lastEvent().location, "Pier 4");
}

TEST_F(CalendarExportTest, GivenTimesAndWhatHasNoStart) {
  Activity a = published();
  a.address = "";
  const DateTime at = utcAt(2025, 4, 1, 18);
  // Times passed in win over the activity's own start of 3 March. An end that is not after the
  // start falls back to an hour, so 18:00 to 18:00 becomes 18:00 to 19:00.
  run(ActivityCalendarExport::addSingleEventToDeviceCalendar(a, at, at));
  EXPECT_EQ(lastEvent().end - lastEvent().start, 3600) << "an end equal to the start";
  EXPECT_EQ(lastEvent().start, at.microsSinceEpoch() / 1'000'000);
  EXPECT_EQ(lastEvent().location, "") << "no location without an address";

  Activity draft = published();
  // `startedAt` is still set from published(), so it is the state that takes the start away.
  draft.state = ActivityState::incomplete;
  EXPECT_EQ(ActivityCalendarExport::effectiveStartLocal(draft), std::nullopt);
  const qsizetype before = handed.size();
  run(ActivityCalendarExport::addSingleEventToDeviceCalendar(draft));
  EXPECT_EQ(handed.size(), before) << "nothing to add";

  Activity weekly = published();
  weekly.state = ActivityState::rescheduled;
  weekly.weeklyRepeat = true;
  weekly.repeatOnWeekdays = {3};  // Wednesdays, 10:00 UTC
  // The clock stands at Saturday 1 March and the activity starts on Monday the 3rd, so the first
  // Wednesday is the 5th, at the same hour.
  EXPECT_EQ(ActivityCalendarExport::effectiveStartLocal(weekly)->microsSinceEpoch(),
            utcAt(2025, 3, 5, 10).microsSinceEpoch());
}

TEST_F(CalendarExportTest, AFailedHandOverReachesTheCaller) {
  desktopTakesIt = false;
  EXPECT_EQ(errorOf(ActivityCalendarExport::addSingleEventToDeviceCalendar(published())),
            "unavailable");
}

}  // namespace
}  // namespace mrv::test
