/*
 * Turns an activity into an iCalendar file and asks the desktop to open it. The start and end are
 * settled first, then a writer function from a library loaded on demand produces the text, which
 * goes into a new file under the cache folder. An activity without a start ends the export
 * quietly, while a failure to load, write or open throws an Error.
 */
#include "app/services/activity_calendar_export.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <memory>

#include "app/models/activity.h"
#include "app/services/calendar_event.h"
#include "app/utils/open_link.h"
#include "engine/error.h"
#include "engine/on_demand_library.h"

namespace mrv {

using models::Activity;
using models::ActivityState;
using platform::store::DateTime;

namespace {

// A missing duration counts as 3600 s; 0 is raised to 60 and 2592000 (30 days) is cut to 604800.
qint64 clampedDuration(const Activity& activity) {
  return std::clamp(activity.duration.value_or(ActivityCalendarExport::kDefaultDurationSeconds),
                    ActivityCalendarExport::kShortestEventSeconds,
                    ActivityCalendarExport::kLongestEventSeconds);
}

qint64 epochSeconds(const DateTime& at) {
  return at.microsSinceEpoch() / 1'000'000;
}

// Static, so each export uses the same library object, and eventFile can read the load error from
// it.
OnDemandLibrary& calendarWriter() {
  static OnDemandLibrary library(QStringLiteral("marovine_ical"));
  return library;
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
    // A weekly activity with no upcoming start falls through to its stored start.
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
  auto* write = calendarWriter().function<WriteCalendarEvent>("mrv_ical_event");
  if (write == nullptr) {
    throw Error(errc::kUnavailable, QStringLiteral("the calendar writer could not be loaded: ") +
                                        calendarWriter().error());
  }
  // An activity with an id keeps the same uid in every export; one without gets a random uid each
  // time.
  const CalendarEvent event{
      .uid = utf8(activity.id.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces)) +
                  QStringLiteral("@marovine")),
      .summary = utf8(activity.name),
      .description = activity.description ? utf8(*activity.description) : QByteArray(),
      .location = activity.address ? utf8(*activity.address) : QByteArray(),
      .stampSeconds = epochSeconds(DateTime::now(true)),
      .startSeconds = epochSeconds(start),
      .endSeconds = epochSeconds(end),
  };
  QByteArray text;
  write(event, &text);
  return text;
}

QCoro::Task<> ActivityCalendarExport::addSingleEventToDeviceCalendar(
    Activity activity, std::optional<DateTime> end, std::optional<DateTime> start) {
  // A start given by the caller wins and skips the state check in effectiveStartLocal.
  const std::optional<DateTime> from = start ? start : effectiveStartLocal(activity);
  if (!from) co_return;
  DateTime to = end ? *end : from->addSecs(clampedDuration(activity));
  // An equal end counts too: 18:00 to 18:00 becomes 18:00 to 19:00, whatever the activity's
  // duration. A later end from the caller is kept unclamped.
  if (!to.isAfter(*from)) to = from->addSecs(3600);

  const QByteArray text = eventFile(activity, *from, to);
  // Each export its own file: the calendar may read it after this returns.
  const QString folder =
      QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/events");
  if (!QDir().mkpath(folder))
    throw Error(errc::kUnavailable, QStringLiteral("cannot make the folder ") + folder);
  QFile file(folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces) +
             QStringLiteral(".ics"));
  if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0) {
    throw Error(errc::kUnavailable,
                QStringLiteral("cannot write the event: ") + file.errorString());
  }
  // Closing passes on QFile's buffered text before another program is asked to read the file.
  file.close();
  if (!openWithSystem(QUrl::fromLocalFile(file.fileName()))) {
    throw Error(errc::kUnavailable, QStringLiteral("no calendar took the event"));
  }
}

}  // namespace mrv
