#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <optional>

#include "platform/store/date_time.h"

namespace mrv::models {
struct Activity;
}

namespace mrv {

// An activity's current or next occurrence as a calendar event, handed to the desktop's calendar:
// the event is written as an iCalendar file and opened with the desktop's default handler for
// such files.
class ActivityCalendarExport {
 public:
  static constexpr qint64 kDefaultDurationSeconds = 3600;
  // The event's length stays within a minute and a week.
  static constexpr qint64 kShortestEventSeconds = 60;
  static constexpr qint64 kLongestEventSeconds = 604800;

  // The local start of the occurrence to come (a weekly activity's next start, else its start);
  // only published, running or moved activities have one.
  static std::optional<platform::store::DateTime> effectiveStartLocal(
      const models::Activity& activity);
  // The start plus the duration (an hour when there is none), kept within a minute and a week.
  static std::optional<platform::store::DateTime> effectiveEndLocal(
      const models::Activity& activity);

  // Adds nothing when there is no start. An end not after the start becomes the start plus an
  // hour. Fails with mrv::Error when the file cannot be written or no handler takes it.
  static QCoro::Task<> addSingleEventToDeviceCalendar(
      models::Activity activity, std::optional<platform::store::DateTime> end = std::nullopt,
      std::optional<platform::store::DateTime> start = std::nullopt);

  // The iCalendar text of one event of the activity from `start` to `end`. Fails with mrv::Error
  // when the calendar writer cannot be loaded.
  static QByteArray eventFile(const models::Activity& activity,
                              const platform::store::DateTime& start,
                              const platform::store::DateTime& end);
};

}  // namespace mrv
