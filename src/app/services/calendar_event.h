#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace mrv {

// One calendar event as the calendar writer library takes it: texts in UTF-8, times in seconds
// since the epoch (UTC). Absent description or location: empty.
struct CalendarEvent {
  QByteArray uid;
  QByteArray summary;
  QByteArray description;
  QByteArray location;
  qint64 stampSeconds = 0;
  qint64 startSeconds = 0;
  qint64 endSeconds = 0;
};

// The writer's entry point, exported as "mrv_ical_event": the iCalendar text of a calendar with
// the one event.
using WriteCalendarEvent = void(const CalendarEvent& event, QByteArray* text);

}  // namespace mrv
