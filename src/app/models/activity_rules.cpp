// The schedule, status and display rules of an activity.

#include <algorithm>

#include "app/i18n/translator.h"
#include "app/models/activity.h"
#include "app/utils/date_pattern.h"

namespace mrv::models {
namespace {

// Every moment in this file is counted in microseconds, so durations given in seconds are scaled
// by this before they are added.
constexpr qint64 kMicrosPerSecond = 1'000'000;
constexpr qint64 kMicrosPerDay = 86'400 * kMicrosPerSecond;
// A weekly start that falls exactly on the reference moment is moved just past it, so that "the
// next start after now" never answers now itself.
constexpr qint64 kSameInstantShiftSeconds = 30;

// C++ division drops the fraction towards zero, which would put moments before 1970 on the wrong
// day. One is taken off when there is a remainder and the signs differ: floorDiv(-1, 7) is 0 - 1 =
// -1. `b` must not be zero.
qint64 floorDiv(qint64 a, qint64 b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}
// For a positive `b` the result lies in 0..b-1 even when `a` is negative: floorMod(-1, 7) is -1 +
// 7 = 6.
qint64 floorMod(qint64 a, qint64 b) {
  return a - floorDiv(a, b) * b;
}

// 1 = Monday ... 7 = Sunday of a day counted from 1970-01-01, a Thursday.
qint64 weekdayOfDay(qint64 day) {
  // Day 0 gives 3 + 1 = 4, Thursday; day -1 gives 2 + 1 = 3, Wednesday.
  return floorMod(day + 3, 7) + 1;
}

// What every publish needs besides its start: a name, a duration, an address and an audience.
bool hasDetailsToPublish(const Activity& a) {
  return !a.name.isEmpty() && a.duration && *a.duration > 0 && a.address && !a.address->isEmpty() &&
         !a.groups.isEmpty();
}

// An absent moment stays absent, so callers can pass an optional start straight through. The
// conversion to local time happens here, at the last step, while the schedule is worked out in
// UTC.
std::optional<QString> formatted(const std::optional<DateTime>& at, const char* pattern) {
  if (!at) return std::nullopt;
  return formatDatePattern(at->toLocal(), QString::fromLatin1(pattern));
}

}  // namespace

// Takes the reference's UTC day, finds how many days ahead the next chosen weekday lies, and puts
// the start's time of day on that date. Only the time of day is used from `start`; its date has no
// influence.
std::optional<DateTime> Activity::nextOccurrenceAfter(const DateTime& reference,
                                                      const std::optional<DateTime>& start,
                                                      bool weeklyRepeat,
                                                      const QList<qint64>& weekdays) {
  if (!weeklyRepeat || !start) return std::nullopt;
  const qint64 at = reference.microsSinceEpoch();
  const qint64 day = floorDiv(at, kMicrosPerDay);
  const qint64 midnight = day * kMicrosPerDay;
  const qint64 weekday = weekdayOfDay(day);
  // The start's UTC time of day, whole seconds.
  const qint64 timeOfDay =
      floorMod(start->microsSinceEpoch(), kMicrosPerDay) / kMicrosPerSecond * kMicrosPerSecond;

  // This stands when no weekdays are chosen: the answer is then seven days after the reference's
  // day.
  qint64 daysAhead = 7;
  if (!weekdays.isEmpty()) {
    // Sorting a copy makes the first larger entry the nearest later weekday and the first entry
    // the one to wrap round to. Duplicates do no harm.
    QList<qint64> sorted = weekdays;
    std::sort(sorted.begin(), sorted.end());
    // Today counts only while its start is still ahead or exactly now. Once it has passed, the
    // search goes on to the later weekdays.
    if (sorted.contains(weekday)) {
      const qint64 today = midnight + timeOfDay;
      if (today > at) return DateTime::fromMicros(today, true);
      if (today == at)
        return DateTime::fromMicros(at + kSameInstantShiftSeconds * kMicrosPerSecond, true);
    }
    const auto later =
        std::find_if(sorted.cbegin(), sorted.cend(), [weekday](qint64 d) { return d > weekday; });
    // With Wednesday (3) as the reference, {1, 5} picks 5, two days ahead. {1} wraps to Monday, 1
    // - 3 + 7 = 5 days ahead. {3} with today's start already past gives 0 + 7, a full week.
    const qint64 next = later != sorted.cend() ? *later : sorted.first();
    daysAhead = next > weekday ? next - weekday : next - weekday + 7;
  }
  return DateTime::fromMicros(midnight + daysAhead * kMicrosPerDay + timeOfDay, true);
}

std::optional<DateTime> Activity::getNextOccurrenceAfter(const DateTime& reference) const {
  return nextOccurrenceAfter(reference, startedAt, weeklyRepeat, repeatOnWeekdays);
}

// The clock is read on each call, so two calls around a start can give different answers.
std::optional<DateTime> Activity::nextUpcomingStart() const {
  return getNextOccurrenceAfter(DateTime::now(true));
}

bool Activity::enabled() const {
  if (state == ActivityState::scheduled) return true;
  if (!weeklyRepeat) return false;
  switch (state) {
    case ActivityState::ongoing:
    case ActivityState::rescheduled:
      return true;
    case ActivityState::finished:
      // The repeat is known to be weekly here, so this comes down to whether `startedAt` is set.
      return nextUpcomingStart().has_value();
    default:
      return false;
  }
}

QString Activity::status() const {
  switch (state) {
    case ActivityState::incomplete:
      return tr(inheritedFrom ? QStringLiteral("notCompletedReschedule")
                              : QStringLiteral("notCompleted"));
    case ActivityState::notScheduled:
      return tr(QStringLiteral("notScheduled"));
    case ActivityState::scheduled:
      // The number of participants changes the text only for an invisible activity; a visible one
      // reads as scheduled, full or not.
      if (!invisible) return tr(QStringLiteral("scheduled"));
      if (maxParticipants && participants.size() == *maxParticipants)
        return tr(QStringLiteral("scheduledInvisibleFull"));
      return tr(QStringLiteral("scheduledInvisible"));
    case ActivityState::rescheduled:
      return tr(QStringLiteral("activityStateRescheduled"));
    case ActivityState::ongoing:
      return tr(QStringLiteral("ongoing"));
    case ActivityState::finished:
      return tr(QStringLiteral("finished"));
  }
  // The switch has no default, which lets the compiler warn when a new state is left out; this
  // line only satisfies the return type.
  return {};
}

bool Activity::isCalledOff() const {
  return state == ActivityState::notScheduled || state == ActivityState::incomplete;
}

bool Activity::isFulfilled() const {
  return isStartedInFuture() && hasDetailsToPublish(*this);
}

bool Activity::isReadyToPublish() const {
  // A repeat on chosen weekdays may have its first start in the past, because later ones are
  // derived from its time of day. Everything else, including a weekly repeat without weekdays,
  // needs a start still ahead.
  if (weeklyRepeat && !repeatOnWeekdays.isEmpty()) return startedAt && hasDetailsToPublish(*this);
  return isFulfilled();
}

// An empty list does not prove that the activity can be published, since one that does not repeat
// gets it at once. `isReadyToPublish` makes that decision.
QStringList Activity::missingFieldsForPublish() const {
  QStringList missing;
  if (!weeklyRepeat) return missing;
  if (!startedAt) missing.append(QStringLiteral("startedAt"));
  if (!duration || *duration < 1) missing.append(QStringLiteral("duration"));
  if (!address || address->isEmpty()) missing.append(QStringLiteral("address"));
  if (groups.isEmpty()) missing.append(QStringLiteral("groups"));
  if (repeatOnWeekdays.isEmpty()) missing.append(QStringLiteral("weekdays"));
  return missing;
}

bool Activity::hasOpenJoinSlots() const {
  // Without a maximum there is always room.
  return !maxParticipants || participants.size() < *maxParticipants;
}

bool Activity::isStartedInFuture() const {
  return startedAt && startedAt->isAfter(DateTime::now(true));
}

// The next start exists only for a weekly repeat that has a start. Other activities show their
// stored start, even when it has passed.
std::optional<DateTime> Activity::shownStart() const {
  if (auto next = nextUpcomingStart()) return next;
  return startedAt;
}

std::optional<QString> Activity::formatedStartedAtStart() const {
  return formatted(startedAt, "EEE, MMM d, hh:mm");
}
std::optional<QString> Activity::formatedStartedAtEnd() const {
  return formatted(startedAt, "a");
}
// The display variants follow `shownStart`, so a weekly activity moves on to its next date, while
// the formated ones above keep to `startedAt`. The AM/PM marker comes from a separate method, so
// the two parts can be placed apart.
std::optional<QString> Activity::displayStartedAtStart() const {
  return formatted(shownStart(), "EEE, MMM d, hh:mm");
}
std::optional<QString> Activity::displayStartedAtEnd() const {
  return formatted(shownStart(), "a");
}
std::optional<QString> Activity::formatedNextUpcoming() const {
  return formatted(nextUpcomingStart(), "EEE, MMM d, hh:mm a");
}
std::optional<QString> Activity::formatedStartTime() const {
  return formatted(startedAt, "hh:mm a");
}
std::optional<QString> Activity::formatedStartDate() const {
  return formatted(startedAt, "EEE, MMM d, yyyy");
}
std::optional<QString> Activity::displayStartTime() const {
  return formatted(shownStart(), "hh:mm a");
}
std::optional<QString> Activity::displayStartDate() const {
  // `shownStart` would hide which of the two dates was found, and the next date has its own
  // pattern, with a dot before the year.
  if (auto next = nextUpcomingStart()) return formatted(next, "EEE, MMM d . yyyy");
  return formatted(startedAt, "EEE, MMM d, yyyy");
}

// Parts that are zero are left out: 90,060 seconds give 1 day, 25 % 24 = 1 hour and 1,501 % 60 = 1
// minute, so "1d 1h 1m". Less than a minute gives an empty text, not an absent one.
std::optional<QString> Activity::formatedDuration() const {
  if (!duration) return std::nullopt;
  const qint64 seconds = *duration;
  const qint64 days = seconds / 86'400;
  const qint64 hours = seconds / 3'600 % 24;
  const qint64 minutes = seconds / 60 % 60;
  QStringList parts;
  if (days > 0) parts.append(QString::number(days) + QLatin1Char('d'));
  if (hours > 0) parts.append(QString::number(hours) + QLatin1Char('h'));
  if (minutes > 0) parts.append(QString::number(minutes) + QLatin1Char('m'));
  return parts.join(QLatin1Char(' '));
}

QString Activity::mainIcon() const {
  return icons.isEmpty() ? QString::fromLatin1(kDefaultMainIcon) : icons.first();
}

QStringList Activity::secondaryIcons() const {
  // `mid(1)` is empty for a list of one icon or none, so no size check is needed.
  return icons.mid(1);
}

}  // namespace mrv::models
