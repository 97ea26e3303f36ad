#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "app/models/gender.h"
#include "app/models/venue.h"
#include "platform/store/date_time.h"

namespace mrv::models {
struct Activity;
}

namespace mrv {

// The start-time filter of Explore; keys are the translation keys of the labels.
enum class TimeFilter { today, tomorrow, thisWeekend, nextWeek, allUpcoming, chooseADate };

QString timeFilterKey(TimeFilter filter);
// Nothing for a key that names no filter.
std::optional<TimeFilter> timeFilterFromKey(const QString& key);
// The earliest start the filter admits (weekdays of the UTC day); nothing for allUpcoming, and
// the chosen date itself for chooseADate.
std::optional<platform::store::DateTime> timeFilterLowerBound(
    TimeFilter filter, const std::optional<platform::store::DateTime>& chosen,
    const platform::store::DateTime& now);

// The date a tapped start-time cell stores beside the filter, from the member's local `now`:
// today now, tomorrow a day on, this weekend the coming Saturday at this time of day (now on a
// weekend), next week seven days on; nothing for allUpcoming and chooseADate (the member picks
// that one).
std::optional<platform::store::DateTime> timeFilterDate(TimeFilter filter, const QDateTime& now);

// What the member narrows Explore by. The defaults show everything.
struct ExploreFilters {
  static constexpr int kNoDistanceLimit = 101;
  static constexpr double kMinAge = 18;
  static constexpr double kMaxAge = 80;
  static inline const QStringList kAllAudiences{"0", "1", "2"};

  int distance = kNoDistanceLimit;  // miles
  std::optional<models::Gender> gender;
  double ageMin = kMinAge;
  double ageMax = kMaxAge;
  QStringList languages;
  TimeFilter timeLimit = TimeFilter::allUpcoming;
  std::optional<platform::store::DateTime> timeLimitIn;
  QStringList interests;
  QList<models::Venue> venues;               // saved for the venue filter
  QStringList activeVenueIds;                // of `venues`, whose filter is on
  QStringList activityShow = kAllAudiences;  // "0" friends, "1" their friends, "2" strangers

  // How many of the badge's conditions hold (0: no badge); the virtual location counts too.
  int activeCount(bool virtualLocation) const;

  // Whether an activity at `miles` (nothing: unknown, which passes the distance limit) passes
  // every filter but the audience.
  bool admits(const models::Activity& activity, std::optional<double> miles,
              const platform::store::DateTime& now) const;

  friend bool operator==(const ExploreFilters&, const ExploreFilters&) = default;
};

// The audiences a saved selection stands for: its entries 0 to 2, or all when none is.
QList<int> audiencesOf(const QStringList& activityShow);

}  // namespace mrv
