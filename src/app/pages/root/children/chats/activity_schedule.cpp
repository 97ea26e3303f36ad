/*
 * Turns room documents and activities into the dated agenda the schedule shows, and holds no state
 * of its own. Room documents give activity ids, activity documents are parsed into records, and
 * partitionSlotsByDay expands the records into slots, sorts them and groups them by local day. The
 * day range it is given comes from visibleDays, and headerTitle words the same anchors for a
 * locale. Times are compared as microseconds since the epoch, while days are taken in local time.
 */
#include "activity_schedule.h"

#include <QDateTime>
#include <QSet>
#include <QTime>
#include <algorithm>
#include <cstdlib>

#include "app/services/activity_calendar_export.h"
#include "platform/store/snapshots.h"

namespace mrv {

using models::Activity;
using models::ActivityState;
using platform::store::DateTime;
using platform::store::DocumentSnapshot;
using platform::store::MapValue;
using platform::store::Value;

namespace {

bool shownState(ActivityState state) {
  return state == ActivityState::scheduled || state == ActivityState::ongoing ||
         state == ActivityState::rescheduled;
}

// Gives an empty string for a missing key and for a value that is not text, so callers need test
// only for emptiness.
QString nonEmptyText(const MapValue& data, const QString& key) {
  const Value* value = data.find(key);
  return value && value->isString() ? value->toString() : QString();
}

qint64 localMicros(QDate day, QTime time) {
  return QDateTime(day, time, Qt::LocalTime).toMSecsSinceEpoch() * 1000;
}

// The order of year, month and day in the locale's dates, read from its short date form.
enum class DateOrder { monthFirst, dayFirst, yearFirst };

// Compares where the first y, M and d stand in the pattern: "yyyy-MM-dd" is yearFirst, "d.M.yy" is
// dayFirst, and "M/d/yy" meets neither test and falls through to monthFirst.
DateOrder dateOrderOf(const QLocale& locale) {
  const QString form = locale.dateFormat(QLocale::ShortFormat);
  const qsizetype y = form.indexOf(QLatin1Char('y'));
  const qsizetype m = form.indexOf(QLatin1Char('M'));
  const qsizetype d = form.indexOf(QLatin1Char('d'));
  if (y >= 0 && y < m) return DateOrder::yearFirst;
  if (d >= 0 && d < m) return DateOrder::dayFirst;
  return DateOrder::monthFirst;
}

bool eastAsian(const QLocale& locale) {
  return locale.language() == QLocale::Chinese || locale.language() == QLocale::Japanese ||
         locale.language() == QLocale::Korean;
}

// Month and day, as "Dec 29", "29 déc." or "12月29日".
QString monthDay(QDate day, const QLocale& locale) {
  if (eastAsian(locale)) {
    const bool korean = locale.language() == QLocale::Korean;
    return korean ? QStringLiteral("%1월 %2일").arg(day.month()).arg(day.day())
                  : QStringLiteral("%1月%2日").arg(day.month()).arg(day.day());
  }
  const QString month = locale.monthName(day.month(), QLocale::ShortFormat);
  switch (dateOrderOf(locale)) {
    case DateOrder::dayFirst:
      return locale.language() == QLocale::German || locale.language() == QLocale::Finnish ||
                     locale.language() == QLocale::Estonian
                 ? QStringLiteral("%1. %2").arg(day.day()).arg(month)
                 : QStringLiteral("%1 %2").arg(day.day()).arg(month);
    // Year-first locales land here too: without the year, their month still comes before the day.
    default:
      return QStringLiteral("%1 %2").arg(month).arg(day.day());
  }
}

QString monthYear(QDate day, const QLocale& locale) {
  if (eastAsian(locale)) {
    const bool korean = locale.language() == QLocale::Korean;
    return korean ? QStringLiteral("%1년 %2월").arg(day.year()).arg(day.month())
                  : QStringLiteral("%1年%2月").arg(day.year()).arg(day.month());
  }
  // The standalone form is the one for a month name without a day beside it; some languages
  // inflect the name when a day is present.
  return locale.standaloneMonthName(day.month(), QLocale::LongFormat) + QLatin1Char(' ') +
         QString::number(day.year());
}

}  // namespace

// No duration gives 3600 seconds, 10 is raised to 60 and 1000000 is cut to 604800, so a slot's end
// is always after its start.
qint64 ActivitySchedule::durationSeconds(const Activity& activity) {
  return std::clamp(activity.duration.value_or(kDefaultDurationSeconds), kShortestSeconds,
                    kLongestSeconds);
}

QStringList ActivitySchedule::activityIdsOfRooms(const QList<DocumentSnapshot>& rooms) {
  QStringList ids;
  QSet<QString> seen;
  for (const DocumentSnapshot& room : rooms) {
    if (!room.exists()) continue;
    const MapValue& data = room.data();
    const Value* deleted = data.find(QStringLiteral("deleted_at"));
    // A `deleted_at` that is present but null still counts as not deleted.
    if (deleted && !deleted->isNull()) continue;
    QString id = nonEmptyText(data, QStringLiteral("activity_id"));
    // The older key is read also when `activity_id` is there but empty or not text.
    if (id.isEmpty()) id = nonEmptyText(data, QStringLiteral("activityId"));
    if (id.isEmpty() || seen.contains(id)) continue;
    seen.insert(id);
    ids.append(id);
  }
  return ids;
}

std::optional<Activity> ActivitySchedule::activityOf(const DocumentSnapshot& doc) try {
  if (!doc.exists()) return std::nullopt;
  MapValue data = doc.data();
  // The record takes its id from the document itself; it is put in before parsing, over any "id"
  // stored among the fields.
  data.insert(QStringLiteral("id"), doc.id());
  Activity activity = Activity::fromJson(data);
  if (activity.deletedAt) return std::nullopt;
  return activity;
} catch (const std::exception&) {
  // A document the record cannot read is left out of the schedule.
  return std::nullopt;
}

QDate ActivitySchedule::mondayOf(QDate day) {
  // dayOfWeek runs from 1 for Monday to 7 for Sunday, so a Monday moves by 0 days and a Sunday
  // back by 6.
  return day.addDays(1 - day.dayOfWeek());
}

std::pair<QDate, QDate> ActivitySchedule::visibleDays(Range range, QDate monthAnchor,
                                                      QDate weekMonday) {
  if (range == Range::week) return {weekMonday, weekMonday.addDays(6)};
  const QDate first(monthAnchor.year(), monthAnchor.month(), 1);
  // One day before the first of the next month gives the right length for each month: from 1
  // February 2024 it goes to 1 March and back to 29 February.
  return {first, first.addMonths(1).addDays(-1)};
}

// Weekly series and single activities take separate paths into one list of slots, which is then
// sorted and cut into days. Activities in a state that is not shown are dropped first, so they do
// not appear among the undated either.
ActivitySchedule::Agenda ActivitySchedule::partitionSlotsByDay(const QList<Activity>& activities,
                                                               QDate first, QDate last) {
  const qint64 firstMicros = localMicros(first, QTime(0, 0));
  // localMicros counts in whole milliseconds, so 999 microseconds are added to reach the last
  // microsecond of the day.
  const qint64 lastMicros = localMicros(last, QTime(23, 59, 59, 999)) + 999;
  QList<Slot> found;
  Agenda agenda;
  for (const Activity& activity : activities) {
    if (!shownState(activity.state)) continue;
    const qint64 length = durationSeconds(activity);
    if (activity.weeklyRepeat && activity.startedAt) {
      DateTime search =
          DateTime::fromMicros(firstMicros, true).addSecs(-qint64(kSearchBackDays) * 86400);
      // The loop normally ends at the first start past the range; the step limit bounds it
      // whatever the series returns. A 31-day month plus the 14 days before it holds about seven
      // weekly starts.
      for (int step = 0; step < kMaxOccurrenceSteps; ++step) {
        const auto next = activity.getNextOccurrenceAfter(search);
        if (!next) break;
        const DateTime start = next->toLocal();
        if (start.microsSinceEpoch() > lastMicros) break;
        // From just past this start, so that the same start is never found twice.
        search = next->addMicros(1);
        // The search begins ahead of the range, so starts before the first day are stepped over,
        // not shown.
        if (start.microsSinceEpoch() < firstMicros) continue;
        found.append({activity, start, start.addSecs(length)});
      }
      continue;
    }
    const auto start = ActivityCalendarExport::effectiveStartLocal(activity);
    if (!start) {
      agenda.undated.append(activity);
      continue;
    }
    const DateTime end = start->addSecs(length);
    if (end.microsSinceEpoch() < firstMicros || start->microsSinceEpoch() > lastMicros) continue;
    found.append({activity, *start, end});
  }
  // The grouping below depends on this order. Being stable, the sort leaves slots with equal
  // starts in the order they were found.
  std::stable_sort(found.begin(), found.end(), [](const Slot& a, const Slot& b) {
    return a.start.microsSinceEpoch() < b.start.microsSinceEpoch();
  });
  std::stable_sort(agenda.undated.begin(), agenda.undated.end(),
                   [](const Activity& a, const Activity& b) { return a.name < b.name; });
  for (const Slot& slot : found) {
    const QDate day = slot.start.toQDateTime().toLocalTime().date();
    // Only the last group is compared, which is enough because the slots are sorted: a day's slots
    // are neighbours. Days without a slot get no group.
    if (agenda.days.isEmpty() || agenda.days.last().day != day) agenda.days.append({day, {}});
    agenda.days.last().occurrences.append(slot);
  }
  return agenda;
}

bool ActivitySchedule::opensInvitation(const Activity& activity,
                                       const std::optional<DateTime>& start) {
  // A single activity, or a card without a start, has no other occurrence it could be confused
  // with.
  if (!activity.weeklyRepeat || !activity.startedAt || !start) return true;
  // The distance counts in both directions: 1499 ms before or after the activity's start still
  // matches, 1500 ms does not. The margin also absorbs the microseconds a start loses when a card
  // carries it as milliseconds.
  return std::abs(start->millisSinceEpoch() - activity.startedAt->millisSinceEpoch()) <
         kSameOccurrenceMillis;
}

// The year is written once when the week lies within it, as "Dec 1 – Dec 7, 2025", and on both
// sides when the week crosses into the next, as "Dec 29, 2025 – Jan 4, 2026". A month's title
// ignores `weekMonday`.
QString ActivitySchedule::headerTitle(Range range, QDate monthAnchor, QDate weekMonday,
                                      const QLocale& locale) {
  if (range == Range::month) return monthYear(monthAnchor, locale);
  const QDate sunday = weekMonday.addDays(6);
  const QString dash = QStringLiteral(" – ");
  const QString comma = QStringLiteral(", ");
  if (weekMonday.year() == sunday.year()) {
    return monthDay(weekMonday, locale) + dash + monthDay(sunday, locale) + comma +
           QString::number(sunday.year());
  }
  return monthDay(weekMonday, locale) + comma + QString::number(weekMonday.year()) + dash +
         monthDay(sunday, locale) + comma + QString::number(sunday.year());
}

}  // namespace mrv
