#include "app/services/activity_calendar_export.h"

#include <libical/ical.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <memory>

#include "app/models/activity.h"
#include "app/utils/open_link.h"
#include "engine/error.h"

namespace mrv {

using models::Activity;
using models::ActivityState;
using platform::store::DateTime;

namespace {

qint64 clampedDuration(const Activity& activity) {
  return std::clamp(activity.duration.value_or(ActivityCalendarExport::kDefaultDurationSeconds),
                    ActivityCalendarExport::kShortestEventSeconds,
                    ActivityCalendarExport::kLongestEventSeconds);
}

icaltimetype utcTime(const DateTime& at) {
  return icaltime_from_timet_with_zone(static_cast<time_t>(at.microsSinceEpoch() / 1'000'000), 0,
                                       icaltimezone_get_utc_timezone());
}

QByteArray utf8(const QString& text) {
  return text.toUtf8();
}

}  // namespace

std::optional<DateTime> ActivityCalendarExport::effectiveStartLocal(const Activity& activity) {
  if (activity.state != ActivityState::scheduled && activity.state != ActivityState::ongoing &&
      activity.state != ActivityState::rescheduled) {
    return std::nullopt;
  }
  if (activity.weeklyRepeat) {
    if (const auto next = activity.nextUpcomingStart()) return next->toLocal();
  }
  if (!activity.startedAt) return std::nullopt;
  return activity.startedAt->toLocal();
}

std::optional<DateTime> ActivityCalendarExport::effectiveEndLocal(const Activity& activity) {
  const auto start = effectiveStartLocal(activity);
  if (!start) return std::nullopt;
  return start->addSecs(clampedDuration(activity));
}

QByteArray ActivityCalendarExport::eventFile(const Activity& activity, const DateTime& start,
                                             const DateTime& end) {
  icalcomponent* calendar = icalcomponent_new_vcalendar();
  const std::unique_ptr<icalcomponent, void (*)(icalcomponent*)> owner(calendar,
                                                                       &icalcomponent_free);
  icalcomponent_add_property(calendar, icalproperty_new_version("2.0"));
  icalcomponent_add_property(calendar, icalproperty_new_prodid("-//Marovine//Invitations//EN"));
  icalcomponent* event = icalcomponent_new_vevent();
  const QByteArray uid =
      utf8(activity.id.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces)) +
           QStringLiteral("@marovine"));
  icalcomponent_add_property(event, icalproperty_new_uid(uid.constData()));
  icalcomponent_add_property(event, icalproperty_new_dtstamp(utcTime(DateTime::now(true))));
  icalcomponent_add_property(event, icalproperty_new_summary(utf8(activity.name).constData()));
  if (activity.description) {
    icalcomponent_add_property(
        event, icalproperty_new_description(utf8(*activity.description).constData()));
  }
  if (activity.address && !activity.address->isEmpty()) {
    icalcomponent_add_property(event,
                               icalproperty_new_location(utf8(*activity.address).constData()));
  }
  icalcomponent_add_property(event, icalproperty_new_dtstart(utcTime(start)));
  icalcomponent_add_property(event, icalproperty_new_dtend(utcTime(end)));
  icalcomponent_add_component(calendar, event);
  char* text = icalcomponent_as_ical_string_r(calendar);
  const QByteArray out(text);
  icalmemory_free_buffer(text);
  return out;
}

QCoro::Task<> ActivityCalendarExport::addSingleEventToDeviceCalendar(
    Activity activity, std::optional<DateTime> end, std::optional<DateTime> start) {
  const std::optional<DateTime> from = start ? start : effectiveStartLocal(activity);
  if (!from) co_return;
  DateTime to = end ? *end : from->addSecs(clampedDuration(activity));
  if (!to.isAfter(*from)) to = from->addSecs(3600);

  // Each export its own file: the calendar may read it after this returns.
  const QString folder =
      QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/events");
  if (!QDir().mkpath(folder))
    throw Error(errc::kUnavailable, QStringLiteral("cannot make the folder ") + folder);
  QFile file(folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces) +
             QStringLiteral(".ics"));
  if (!file.open(QIODevice::WriteOnly) || file.write(eventFile(activity, *from, to)) < 0) {
    throw Error(errc::kUnavailable,
                QStringLiteral("cannot write the event: ") + file.errorString());
  }
  file.close();
  if (!openWithSystem(QUrl::fromLocalFile(file.fileName()))) {
    throw Error(errc::kUnavailable, QStringLiteral("no calendar took the event"));
  }
}

}  // namespace mrv
