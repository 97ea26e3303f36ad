/*
 * Checks the rules that decide whether an invitation passes a member's explore filters, with no
 * backend, feed or controller involved. Tables of cases change one filter or one invitation field
 * against a baseline and compare the verdict of admits, which gets the distance and the current
 * time as arguments, so no row depends on the real clock. The other tests look at the pieces
 * around that verdict: language names in their different spellings, the earliest start a time
 * filter allows, the keys filters are saved under, and the count shown on the badge.
 */
#include <gtest/gtest.h>

#include "app/i18n/member_languages.h"
#include "app/models/activity.h"
#include "app/pages/basic_information/basic_information_logic.h"
#include "app/pages/root/children/explore/explore_filters.h"

namespace mrv::test {
namespace {

using models::Activity;
using platform::store::DateTime;

// QTime(h, mi) leaves seconds at zero, so bounds built here can be compared to the microsecond.
DateTime utc(int y, int mo, int d, int h, int mi) {
  return DateTime::fromQDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC)).toUtc();
}

TEST(ExploreFiltersTest, EachFilterAdmitsWhatItSays) {
  // Late evening on purpose: 900 seconds later is 23:45 on the same day, which a filter for
  // tomorrow must still leave out, while 300 seconds later is still within today.
  const DateTime now = utc(2025, 3, 5, 23, 30);  // a Wednesday
  // The baseline passes the default filters: a host aged 30 who speaks English, starting three
  // days ahead. The row's change runs last, so it can overwrite or reset a field set here.
  const auto activity = [&](const std::function<void(Activity&)>& change) {
    Activity a{.uid = "h", .age = 30, .gender = models::Gender::female};
    a.languages = {"English"};
    a.icons = {"Music"};
    a.presenceIds = {"v1"};
    a.startedAt = now.addSecs(3 * 86400);
    if (change) change(a);
    return a;
  };
  const struct {
    const char* name;
    std::function<void(ExploreFilters&)> filter;
    std::function<void(Activity&)> change;
    // Handed to admits next to the invitation instead of being computed from it; an empty value
    // stands for an unknown distance.
    std::optional<double> miles;
    bool admitted;
  } cases[] = {
      {"the defaults admit everything", {}, {}, 500, true},
      {"an age at the range's end",
       [](auto& f) { f.ageMax = 45; },
       [](auto& a) { a.age = 45; },
       {},
       true},
      {"one beyond it", [](auto& f) { f.ageMax = 45; }, [](auto& a) { a.age = 46; }, {}, false},
      {"a distance at the limit", [](auto& f) { f.distance = 10; }, {}, 10.0, true},
      {"a hundredth beyond it", [](auto& f) { f.distance = 10; }, {}, 10.01, false},
      {"an unknown distance passes any limit", [](auto& f) { f.distance = 2; }, {}, {}, true},
      {"today: starting in five minutes",
       [](auto& f) { f.timeLimit = TimeFilter::today; },
       [&](auto& a) { a.startedAt = now.addSecs(300); },
       {},
       true},
      {"today: started five minutes ago",
       [](auto& f) { f.timeLimit = TimeFilter::today; },
       [&](auto& a) { a.startedAt = now.addSecs(-300); },
       {},
       false},
      {"tomorrow at 23:30 leaves out 23:45 of today",
       [](auto& f) { f.timeLimit = TimeFilter::tomorrow; },
       [&](auto& a) { a.startedAt = now.addSecs(900); },
       {},
       false},
      {"a chosen date without a date bounds at now",
       [](auto& f) { f.timeLimit = TimeFilter::chooseADate; },
       [&](auto& a) { a.startedAt = now.addSecs(-1); },
       {},
       false},
      {"no start while a time filter is on",
       [](auto& f) { f.timeLimit = TimeFilter::today; },
       [](auto& a) { a.startedAt.reset(); },
       {},
       false},
      {"another language", [](auto& f) { f.languages = {"Français"}; }, {}, {}, false},
      {"the host's language by the name profiles store",
       [](auto& f) {
         // The host speaks English alone, so one match in the list is enough.
         f.languages = {"中文(普通话/國語)", "English"};
       },
       {},
       {},
       true},
      {"another gender", [](auto& f) { f.gender = models::Gender::male; }, {}, {}, false},
      {"a shared tag",
       [](auto& f) {
         // Tags work like languages: Music is shared and Food is not, and the invitation still
         // passes.
         f.interests = {"Food", "Music"};
       },
       {},
       {},
       true},
      {"no shared tag", [](auto& f) { f.interests = {"Food"}; }, {}, {}, false},
      {"a venue whose filter is on", [](auto& f) { f.activeVenueIds = {"v1"}; }, {}, {}, true},
      {"another venue", [](auto& f) { f.activeVenueIds = {"v2"}; }, {}, {}, false},
  };
  for (const auto& c : cases) {
    // New filters for each row, so no setting carries over from the row before.
    ExploreFilters filters;
    if (c.filter) c.filter(filters);
    EXPECT_EQ(filters.admits(activity(c.change), c.miles, now), c.admitted) << c.name;
  }
}

// A filter may hold the stored name or the English one, so filters saved in either form keep
// matching. Letter case and surrounding spaces do not matter: "english" finds "English" and "
// Français " finds "Français".
TEST(ExploreFiltersTest, AHostsLanguageIsFoundByTheNameItStoresAndByItsEnglishName) {
  const DateTime now = utc(2025, 3, 5, 23, 30);
  const struct {
    QStringList hostSpeaks;  // as the profile stores them
    QStringList filter;      // as the sheet offers them, or as an older filter saved them
    bool admitted;
  } rows[] = {
      {{"Français"}, {"Français"}, true},
      {{"Français"}, {"French"}, true},
      {{"Deutsch", "English"}, {"english"}, true},
      {{"中文(普通话/國語)"}, {"Chinese"}, true},
      {{"اللغة العربية"}, {"Arabic"}, true},
      {{"日本語"}, {"한국인"}, false},
      {{"Français"}, {"Deutsch", " Français "}, true},
      {{"Français"}, {"Italian"}, false},
  };
  for (const auto& row : rows) {
    Activity a{.uid = "h", .age = 30, .gender = models::Gender::female};
    a.languages = row.hostSpeaks;
    ExploreFilters filters;
    filters.languages = row.filter;
    EXPECT_EQ(filters.admits(a, std::nullopt, now), row.admitted)
        << row.hostSpeaks.join(',').toStdString() << " / " << row.filter.join(',').toStdString();
  }
  // The sheet offers what a profile can store, each by the name it is stored under.
  EXPECT_EQ(memberLanguageNames(), BasicInformationLogic::languageChoices());
  EXPECT_EQ(memberLanguageNames().size(), 12);
  // A stored name must map to itself, or looking up a name that is already in its stored form
  // would change it.
  for (const QString& name : memberLanguageNames()) EXPECT_EQ(memberLanguageName(name), name);
}

// Tomorrow starts at midnight, but the weekend and next week keep the time of day: from Wednesday
// 5 March at 10:00 they begin on Saturday 8 March and Monday 10 March, both at 10:00. On a
// Saturday the weekend has already begun, so the bound is the current moment. All upcoming has no
// bound.
TEST(ExploreFiltersTest, TimeFiltersBoundTheStartFromBelow) {
  const DateTime wednesday = utc(2025, 3, 5, 10, 0);
  const DateTime saturday = utc(2025, 3, 8, 10, 0);
  const struct {
    TimeFilter filter;
    DateTime now;
    std::optional<DateTime> bound;
  } cases[] = {
      {TimeFilter::today, wednesday, wednesday},
      {TimeFilter::tomorrow, wednesday, utc(2025, 3, 6, 0, 0)},
      {TimeFilter::thisWeekend, wednesday, saturday},
      {TimeFilter::thisWeekend, saturday, saturday},
      {TimeFilter::nextWeek, wednesday, utc(2025, 3, 10, 10, 0)},
      {TimeFilter::allUpcoming, wednesday, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto bound = timeFilterLowerBound(c.filter, std::nullopt, c.now);
    EXPECT_EQ(bound.has_value(), c.bound.has_value()) << timeFilterKey(c.filter).toStdString();
    // A mismatch in presence was reported just above; this keeps the comparison from reading an
    // empty value.
    if (bound && c.bound) {
      // Compares instants, not the way the two values are represented.
      EXPECT_EQ(bound->microsSinceEpoch(), c.bound->microsSinceEpoch())
          << timeFilterKey(c.filter).toStdString();
    }
  }
  for (const char* key :
       {"today", "tomorrow", "thisWeekend", "nextWeek", "allUpcoming", "chooseADate"}) {
    // The keys are what gets saved, so a key has to survive the way to the enum and back.
    EXPECT_EQ(timeFilterKey(*timeFilterFromKey(key)), key);
  }
  EXPECT_EQ(timeFilterFromKey("Today"), std::nullopt) << "a label is no key";
}

// The argument adds one to the count by itself, with the filters still at their defaults.
TEST(ExploreFiltersTest, TheBadgeCountsWhatDiffersFromShowingEverything) {
  ExploreFilters filters;
  EXPECT_EQ(filters.activeCount(false), 0);
  EXPECT_EQ(filters.activeCount(true), 1);
  filters.timeLimit = TimeFilter::chooseADate;
  filters.timeLimitIn = DateTime::now(true);
  filters.venues = {models::Venue{.id = "v"}};
  filters.interests = {"Music"};
  filters.activityShow = {"1"};
  // Five fields were changed but the count is 4, because interests and venues share one place.
  EXPECT_EQ(filters.activeCount(false), 4) << "time, its date, tags and venues as one, audience";
  // When no entry is a known audience the result is all three, not an empty selection.
  EXPECT_EQ(audiencesOf({"x", "7"}), (QList<int>{0, 1, 2}));
  // Order follows the first appearance and the repeated "2" is dropped.
  EXPECT_EQ(audiencesOf({"2", "0", "2"}), (QList<int>{2, 0}));
}

}  // namespace
}  // namespace mrv::test
