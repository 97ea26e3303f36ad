// The iCalendar writer, built as a library of its own that the calendar export loads the first
// time a member adds an event to the desktop's calendar.

#include <libical/ical.h>

#include <memory>

#include "app/services/calendar_event.h"

namespace {

// The 0 means a date with a time of day, not a whole day. With the UTC zone, 0 seconds is written
// as 19700101T000000Z.
icaltimetype utcTime(qint64 seconds) {
  return icaltime_from_timet_with_zone(static_cast<time_t>(seconds), 0,
                                       icaltimezone_get_utc_timezone());
}

}  // namespace

// C linkage keeps the exported name unmangled, so it can be looked up as "mrv_ical_event".
// Whatever `text` held is replaced.
extern "C" Q_DECL_EXPORT void mrv_ical_event(const mrv::CalendarEvent& in, QByteArray* text) {
  icalcomponent* calendar = icalcomponent_new_vcalendar();
  // Frees the whole tree on return, including the properties and the event once they are added to
  // it.
  const std::unique_ptr<icalcomponent, void (*)(icalcomponent*)> owner(calendar,
                                                                       &icalcomponent_free);
  icalcomponent_add_property(calendar, icalproperty_new_version("2.0"));
  icalcomponent_add_property(calendar, icalproperty_new_prodid("-//Marovine//Invitations//EN"));
  icalcomponent* event = icalcomponent_new_vevent();
  icalcomponent_add_property(event, icalproperty_new_uid(in.uid.constData()));
  icalcomponent_add_property(event, icalproperty_new_dtstamp(utcTime(in.stampSeconds)));
  icalcomponent_add_property(event, icalproperty_new_summary(in.summary.constData()));
  // An empty text leaves its property out instead of writing one without a value.
  if (!in.description.isEmpty()) {
    icalcomponent_add_property(event, icalproperty_new_description(in.description.constData()));
  }
  if (!in.location.isEmpty()) {
    icalcomponent_add_property(event, icalproperty_new_location(in.location.constData()));
  }
  icalcomponent_add_property(event, icalproperty_new_dtstart(utcTime(in.startSeconds)));
  icalcomponent_add_property(event, icalproperty_new_dtend(utcTime(in.endSeconds)));
  // From here the calendar owns the event, so the event needs no free of its own.
  icalcomponent_add_component(calendar, event);
  // The _r variant hands its buffer to the caller: it is copied first, then freed with libical's
  // own function.
  char* written = icalcomponent_as_ical_string_r(calendar);
  *text = QByteArray(written);
  icalmemory_free_buffer(written);
}
