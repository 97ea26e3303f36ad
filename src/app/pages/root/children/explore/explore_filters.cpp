/*
 * Decides which invitations pass the member's Explore filters and translates saved filter values
 * to and from their text forms. admits runs an invitation through the filters one after another
 * and takes its time limit from timeFilterLowerBound, which works in UTC. timeFilterDate answers a
 * different question, the date to store beside a tapped filter, and goes by the local calendar, so
 * the two can differ for the same filter. The functions keep no state; the current time is passed
 * in.
 */
#include "explore_filters.h"

#include <QDateTime>

#include "app/i18n/member_languages.h"
#include "app/models/activity.h"

namespace mrv {
namespace {

using platform::store::DateTime;

// The LL makes the product 64-bit: 86,400,000,000 would not fit in 32 bits.
constexpr qint64 kMicrosPerDay = 86'400LL * 1'000'000;

struct TimeFilterName {
  TimeFilter filter;
  const char* key;
};
// Both lookups below read this table, so a new filter needs a row here to have a key and to be
// found by it.
constexpr TimeFilterName kTimeFilterNames[] = {
    {TimeFilter::today, "today"},
    {TimeFilter::tomorrow, "tomorrow"},
    {TimeFilter::thisWeekend, "thisWeekend"},
    {TimeFilter::nextWeek, "nextWeek"},
    {TimeFilter::allUpcoming, "allUpcoming"},
    {TimeFilter::chooseADate, "chooseADate"},
};

// Monday is 1 and Sunday 7. The day changes at midnight UTC, whatever the device's time zone.
int isoWeekdayOf(const DateTime& utc) {
  return QDateTime::fromMSecsSinceEpoch(utc.millisSinceEpoch(), Qt::UTC).date().dayOfWeek();
}

// False when either list is empty, so callers check first that the filter is set at all.
bool sharesOne(const QStringList& a, const QStringList& b) {
  for (const QString& x : a) {
    if (b.contains(x)) return true;
  }
  return false;
}

}  // namespace

QString timeFilterKey(TimeFilter filter) {
  for (const auto& name : kTimeFilterNames) {
    if (name.filter == filter) return QString::fromLatin1(name.key);
  }
  return {};
}

std::optional<TimeFilter> timeFilterFromKey(const QString& key) {
  for (const auto& name : kTimeFilterNames) {
    if (key == QLatin1String(name.key)) return name.filter;
  }
  return std::nullopt;
}

std::optional<DateTime> timeFilterLowerBound(TimeFilter filter,
                                             const std::optional<DateTime>& chosen,
                                             const DateTime& now) {
  const DateTime utc = now.toUtc();
  const int weekday = isoWeekdayOf(utc);
  switch (filter) {
    case TimeFilter::today:
      return utc;
    case TimeFilter::tomorrow: {
      const qint64 next = utc.microsSinceEpoch() + kMicrosPerDay;
      // Cuts the time of day off: Tuesday 15:00 gives Wednesday 15:00, then Wednesday 00:00 UTC.
      return DateTime::fromMicros(next - next % kMicrosPerDay, true);
    }
    case TimeFilter::thisWeekend:
      // Saturday and Sunday count from now, which also keeps Sunday from stepping back a day. A
      // Wednesday (3) goes 3 days on, to Saturday at the same time of day.
      return weekday >= 6 ? utc : utc.addMicros((6 - weekday) * kMicrosPerDay);
    case TimeFilter::nextWeek: {
      const DateTime inAWeek = utc.addMicros(7 * kMicrosPerDay);
      // Back to the Monday of the week that holds this day: from a Wednesday, 7 days on and 2
      // back; from a Sunday, 7 on and 6 back, the very next day. The time of day stays.
      return inAWeek.addMicros(-(isoWeekdayOf(inAWeek) - 1) * kMicrosPerDay);
    }
    case TimeFilter::allUpcoming:
      return std::nullopt;
    case TimeFilter::chooseADate:
      return chosen;
  }
  return std::nullopt;
}

std::optional<DateTime> timeFilterDate(TimeFilter filter, const QDateTime& now) {
  switch (filter) {
    case TimeFilter::today:
      return DateTime::fromQDateTime(now);
    case TimeFilter::tomorrow:
      return DateTime::fromQDateTime(now.addDays(1));
    case TimeFilter::thisWeekend: {
      const int weekday = now.date().dayOfWeek();
      // Friday (5) goes one day on, Monday (1) five.
      return DateTime::fromQDateTime(weekday <= 5 ? now.addDays(6 - weekday) : now);
    }
    case TimeFilter::nextWeek:
      return DateTime::fromQDateTime(now.addDays(7));
    case TimeFilter::allUpcoming:
    case TimeFilter::chooseADate:
      return std::nullopt;
  }
  return std::nullopt;
}

// Interests and venues count as one condition, and so do both age ends. A time filter and the date
// stored beside it count separately, so together they add two.
int ExploreFilters::activeCount(bool virtualLocation) const {
  const bool conditions[] = {
      distance < kNoDistanceLimit,
      !interests.isEmpty() || !venues.isEmpty(),
      ageMin != kMinAge || ageMax != kMaxAge,
      virtualLocation,
      timeLimitIn.has_value(),
      timeLimit != TimeFilter::allUpcoming,
      gender.has_value(),
      activityShow.size() != 3,
      !languages.isEmpty(),
  };
  return static_cast<int>(std::count(std::begin(conditions), std::end(conditions), true));
}

bool ExploreFilters::admits(const models::Activity& activity, std::optional<double> miles,
                            const DateTime& now) const {
  // A host's languages are stored by their own names; an older saved filter may name them in
  // English. Both go by the one table of member languages.
  if (!languages.isEmpty() && !sharesMemberLanguage(activity.languages, languages)) return false;
  if (gender && activity.gender != *gender) return false;
  if (activity.age < ageMin || activity.age > ageMax) return false;
  if (timeLimit != TimeFilter::allUpcoming) {
    // No bound, as with chooseADate before a date is picked, falls back to now.
    const DateTime bound = timeFilterLowerBound(timeLimit, timeLimitIn, now).value_or(now);
    // An invitation without a start cannot be placed in time; a time filter leaves it out.
    if (!activity.startedAt || activity.startedAt->microsSinceEpoch() <= bound.microsSinceEpoch()) {
      return false;
    }
  }
  if (distance < kNoDistanceLimit && miles.value_or(0) > distance) return false;
  // One shared entry is enough, here and for the venues; an invitation without icons fails once
  // interests are set.
  if (!interests.isEmpty() && !sharesOne(activity.icons, interests)) return false;
  if (!activeVenueIds.isEmpty() && !sharesOne(activity.presenceIds, activeVenueIds)) return false;
  return true;
}

// Keeps the order of first appearance and drops repeats, other numbers and text that is no number:
// "2", "5", "x", "2" gives just 2.
QList<int> audiencesOf(const QStringList& activityShow) {
  QList<int> out;
  for (const QString& entry : activityShow) {
    bool ok = false;
    const int value = entry.toInt(&ok);
    if (ok && value >= 0 && value <= 2 && !out.contains(value)) out.append(value);
  }
  if (out.isEmpty()) out = {0, 1, 2};
  return out;
}

}  // namespace mrv
