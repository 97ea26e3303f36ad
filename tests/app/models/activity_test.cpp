/*
 * Checks the Activity record: how it is read from stored data, when a weekly activity takes place
 * next, what state and texts it shows, and how it is written and queried in the document store.
 * The early groups work on plain values made by two helpers, one giving a stored document and the
 * other the matching record. Tests that depend on the present moment or the time zone set them
 * with scoped objects, which must live as long as the checks do. The last group goes through the
 * store and compares the raw documents with the records read back.
 */
#include <QList>
#include <optional>

#include "app/i18n/translator.h"
#include "app/models/activity.h"
#include "app/models/listing_kind.h"
#include "app/utils/date_pattern.h"
#include "models_fixture.h"
#include "time_zone.h"

namespace mrv::models::test {
namespace {

// Holds just the keys without which reading fails. Tests add or take away one key at a time, so
// another entry here would hide a default that they check.
MapValue minimalDocument() {
  return {{"uid", "host"}, {"name", "Walk"},     {"created_at", Timestamp{1'700'000'000, 0}},
          {"age", 30},     {"gender", "female"}, {"languages", Value::array({"English"})}};
}

// The record counterpart of the minimal document, with the host already among the participants;
// tests that count participants must allow for that one.
Activity hostedActivity() {
  Activity a{.uid = "host",
             .name = "Walk",
             .createdAt = utcAt(2023, 12, 1),
             .age = 30,
             .gender = Gender::female};
  a.languages = {"English"};
  a.participants = {"host"};
  return a;
}

// ---- Reading ----

TEST(ActivityReaderTest, StateAndIconsNeverFailOnWhatTheyDoNotExpect) {
  struct StateRow {
    const char* what;
    MapValue json;
    ActivityState expected;
  };
  // Reading falls back to `incomplete` for a state that is missing, null, of another type or not
  // spelled exactly, so a stored "Finished" doesn't count as finished.
  const QList<StateRow> states = {
      {"absent", minimalDocument(), ActivityState::incomplete},
      {"null", with(minimalDocument(), "state", Value()), ActivityState::incomplete},
      {"wrong case", with(minimalDocument(), "state", "Finished"), ActivityState::incomplete},
      {"unknown", with(minimalDocument(), "state", "paused"), ActivityState::incomplete},
      {"a number", with(minimalDocument(), "state", 3), ActivityState::incomplete},
      {"known", with(minimalDocument(), "state", "ongoing"), ActivityState::ongoing},
  };
  for (const StateRow& row : states)
    EXPECT_EQ(Activity::fromJson(row.json).state, row.expected) << row.what;

  struct IconRow {
    const char* what;
    MapValue json;
    QStringList expected;
  };
  // The older layout: a main icon and a separate list, joined with the main icon first. The number
  // 3 is there to show that this path turns it into the text "3".
  const MapValue older = with(with(minimalDocument(), "main_icon", "Music"), "secondary_icons",
                              Value::array({"Arts", 3}));
  // What decides is whether the key "icons" is there, not whether it is usable: null or a plain
  // text under it gives an empty list, and the older keys aren't consulted.
  const QList<IconRow> icons = {
      {"no icons at all", minimalDocument(), {}},
      {"the older keys", older, {"Music", "Arts", "3"}},
      {"older keys without a main icon",
       with(minimalDocument(), "secondary_icons", Value::array({"Arts"})),
       {"Arts"}},
      {"icons null beside the older keys", with(older, "icons", Value()), {}},
      {"icons not a list", with(older, "icons", "Music"), {}},
      {"icons win over the older keys",
       with(older, "icons", Value::array({"Coffee", "Games"})),
       {"Coffee", "Games"}},
  };
  for (const IconRow& row : icons)
    EXPECT_EQ(Activity::fromJson(row.json).icons, row.expected) << row.what;

  // Unlike the older list, "icons" doesn't convert its elements: a number in it makes the whole
  // read fail, and the error names the key.
  const MapValue nonTextIcon = with(minimalDocument(), "icons", Value::array({"Coffee", 1}));
  EXPECT_EQ(readFailure<Activity>(nonTextIcon).path(), "icons");
}

TEST(ActivityReaderTest, DefaultsNumbersAndRequiredKeys) {
  const Activity a = Activity::fromJson(minimalDocument());
  // The one flag here that is true by default; a document without the key lets friends of the
  // groups see the activity.
  EXPECT_TRUE(a.allowGroupsFriendToSee);
  EXPECT_FALSE(a.allowStrangersToSee || a.invisible || a.weeklyRepeat || a.skipJoinApproval);
  // The joined text is empty only if all three parts are.
  EXPECT_EQ(a.country + a.province + a.city, "");
  EXPECT_TRUE(a.groups.isEmpty() && a.participants.isEmpty() && a.presenceIds.isEmpty() &&
              a.repeatOnWeekdays.isEmpty());
  EXPECT_EQ(a.cardColor, std::nullopt);
  EXPECT_EQ(a.listingKind, std::nullopt);

  // Fractions are cut off and not rounded: 5400.9 gives 5400, and a weekday stored as 1.0 reads as
  // 1.
  MapValue numbers = with(minimalDocument(), "duration", 5400.9);
  numbers.insert("repeat_on_weekdays", Value::array({1.0, 5}));
  const Activity n = Activity::fromJson(numbers);
  EXPECT_EQ(n.duration, 5400);
  EXPECT_EQ(n.repeatOnWeekdays, (QList<qint64>{1, 5}));

  // For a required key, null is refused just as a missing key is.
  for (const char* key : {"uid", "name", "created_at", "age", "languages"}) {
    EXPECT_THROW(Activity::fromJson(without(minimalDocument(), key)), RecordReadError) << key;
    EXPECT_THROW(Activity::fromJson(with(minimalDocument(), key, Value())), RecordReadError) << key;
  }
  // Gender is left out of the loop above because its error has a message of its own, listing the
  // accepted values.
  EXPECT_EQ(readFailure<Activity>(without(minimalDocument(), "gender")).message(),
            "A value must be provided. Supported values: male, female, secret");
  const MapValue json = hostedActivity().toJson();
  // Unset fields are written too, as null, so the number of keys doesn't depend on what the
  // activity holds. A new field changes this number.
  EXPECT_EQ(json.size(), 36);
  EXPECT_EQ(json.keys().first(), "id");
  EXPECT_EQ(json.keys().last(), "listing_details");
  EXPECT_TRUE(json.value("card_color").isNull());
  EXPECT_TRUE(hostedActivity().toString().startsWith(
      "Activity(id: null, uid: host, name: Walk, icons: [], "));
}

TEST(ListingKindTest, MatchesTheStoredValueExactly) {
  Activity a = hostedActivity();
  EXPECT_FALSE(isListing(a));
  a.listingKind = "stay";
  EXPECT_TRUE(matches(ListingKind::stay, a));
  EXPECT_FALSE(matches(ListingKind::flea, a));
  EXPECT_TRUE(isListing(a));
  a.listingKind = "flea";
  EXPECT_TRUE(matches(ListingKind::flea, a));
  // With a capital letter the value matches no kind, so the activity isn't a listing at all,
  // though the field is set.
  a.listingKind = "Stay";
  EXPECT_FALSE(isListing(a)) << "the comparison is exact";
  EXPECT_EQ(storedValue(ListingKind::stay), "stay");
}

// ---- Schedule ----

struct OccurrenceRow {
  const char* what;
  // Weekdays count from 1 for Monday to 7 for Sunday, in any order.
  QList<qint64> weekdays;
  DateTime reference;  // UTC
  DateTime expected;   // UTC
};

TEST(ActivityScheduleTest, WeeklyOccurrenceWorksOnUtcWeekdaysInEveryZone) {
  // 1 January 2024 is a Monday. The rows use the 3rd, a Wednesday, and the 7th, a Sunday.
  const DateTime mondayStart = utcAt(2024, 1, 1, 18, 30, 15);
  // For days {3, 1}: at 10:00 on Wednesday the 3rd the start at 18:30:15 is still ahead, so it is
  // that day. At 19:00 it has passed and the next listed day is Monday the 8th. With no days
  // listed the result is seven days after the reference's date, at the start's time of day.
  const QList<OccurrenceRow> rows = {
      {"listed today, later today", {3, 1}, utcAt(2024, 1, 3, 10), utcAt(2024, 1, 3, 18, 30, 15)},
      {"listed today, already past", {3, 1}, utcAt(2024, 1, 3, 19), utcAt(2024, 1, 8, 18, 30, 15)},
      {"exactly the start: 30 s later",
       {3, 1},
       utcAt(2024, 1, 3, 18, 30, 15),
       utcAt(2024, 1, 3, 18, 30, 45)},
      {"a microsecond past the start",
       {3, 1},
       utcAt(2024, 1, 3, 18, 30, 15).addMicros(1),
       utcAt(2024, 1, 8, 18, 30, 15)},
      {"duplicates are harmless",
       {3, 3, 1, 1},
       utcAt(2024, 1, 3, 19),
       utcAt(2024, 1, 8, 18, 30, 15)},
      {"no weekdays: a week on", {}, utcAt(2024, 1, 3, 10), utcAt(2024, 1, 10, 18, 30, 15)},
      {"Sunday only, from Sunday evening",
       {7},
       utcAt(2024, 1, 7, 20),
       utcAt(2024, 1, 14, 18, 30, 15)},
      {"wraps to the first listed day",
       {5, 2},
       utcAt(2024, 1, 7, 20),
       utcAt(2024, 1, 9, 18, 30, 15)},
      {"the last second of a UTC Wednesday",
       {3},
       utcAt(2024, 1, 3, 23, 59, 59),
       utcAt(2024, 1, 10, 18, 30, 15)},
      {"the first second of a UTC Thursday",
       {3},
       utcAt(2024, 1, 4),
       utcAt(2024, 1, 10, 18, 30, 15)},
      {"Thursday just after UTC midnight",
       {4},
       utcAt(2024, 1, 4, 0, 0, 1),
       utcAt(2024, 1, 4, 18, 30, 15)},
      {"Wednesday night, Thursday listed",
       {4},
       utcAt(2024, 1, 3, 23, 59, 59),
       utcAt(2024, 1, 4, 18, 30, 15)},
  };
  // The same instants must come out in each zone. If weekdays were taken from local time, the rows
  // next to UTC midnight would change with the zone.
  for (const char* zone : kTestZones) {
    const ScopedTimeZone tz(zone);
    for (const OccurrenceRow& row : rows) {
      // Gives the same instant once as UTC and once as local time; the kind of the reference must
      // not affect the result.
      for (const DateTime& reference : {row.reference, row.reference.toLocal()}) {
        EXPECT_EQ(
            Activity::nextOccurrenceAfter(reference, mondayStart.toLocal(), true, row.weekdays),
            row.expected)
            << zone << ": " << row.what
            << (reference.isUtc() ? " (UTC reference)" : " (local reference)");
      }
    }
  }
  // Without weekly repeat, or without a start to take the time of day from, there is no next
  // occurrence, even if weekdays are listed.
  EXPECT_EQ(Activity::nextOccurrenceAfter(utcAt(2024, 1, 3), mondayStart, false, {3}),
            std::nullopt);
  EXPECT_EQ(Activity::nextOccurrenceAfter(utcAt(2024, 1, 3), std::nullopt, true, {3}),
            std::nullopt);
  EXPECT_EQ(
      Activity::nextOccurrenceAfter(utcAt(2024, 1, 3), mondayStart.addMicros(999'999), true, {3}),
      utcAt(2024, 1, 3, 18, 30, 15))
      << "the start's fraction of a second is dropped";
}

TEST(ActivityScheduleTest, NextUpcomingStartIsMovedWhenItIsExactlyNow) {
  Activity a = hostedActivity();
  a.startedAt = utcAt(2024, 1, 1, 18, 30, 15);
  a.weeklyRepeat = true;
  a.repeatOnWeekdays = {3, 1};
  for (const char* zone : kTestZones) {
    const ScopedTimeZone tz(zone);
    // Sets the app's clock to the very second of Wednesday's occurrence, the case in which the
    // result is moved by 30 seconds.
    const ClockAt now(utcAt(2024, 1, 3, 18, 30, 15));
    EXPECT_EQ(a.nextUpcomingStart(), utcAt(2024, 1, 3, 18, 30, 45)) << zone;
    // The moved time is calculated in UTC but shown in the zone of the current round.
    EXPECT_EQ(a.displayStartTime(),
              formatDatePattern(utcAt(2024, 1, 3, 18, 30, 45).toLocal(), u"hh:mm a"))
        << zone;
  }
  const ClockAt now(utcAt(2024, 1, 3, 18, 30, 15));
  a.weeklyRepeat = false;
  // The start and the weekdays are still set; turning off the weekly repeat alone is enough to
  // leave no upcoming start.
  EXPECT_EQ(a.nextUpcomingStart(), std::nullopt);
}

// ---- Status and publish checks ----

TEST(ActivityStatusTest, EnabledAndStatusByState) {
  const ClockAt now(utcAt(2024, 1, 3, 12));
  struct EnabledRow {
    ActivityState state;
    bool weekly;
    bool hasStart;
    bool expected;
  };
  // In these rows a scheduled activity is enabled without further conditions, and an ongoing one
  // only if it repeats. A finished one must both repeat and have a start. Incomplete and
  // unscheduled ones stay disabled even with both.
  const QList<EnabledRow> enabledRows = {
      {ActivityState::scheduled, false, false, true},
      {ActivityState::ongoing, false, true, false},
      {ActivityState::ongoing, true, false, true},
      {ActivityState::rescheduled, true, false, true},
      {ActivityState::finished, true, true, true},
      {ActivityState::finished, true, false, false},
      {ActivityState::finished, false, true, false},
      {ActivityState::incomplete, true, true, false},
      {ActivityState::notScheduled, true, true, false},
  };
  for (const EnabledRow& row : enabledRows) {
    Activity a = hostedActivity();
    a.state = row.state;
    a.weeklyRepeat = row.weekly;
    // Lies before the clock's present moment, so a finished weekly activity is enabled although
    // its first start has passed.
    if (row.hasStart) a.startedAt = utcAt(2023, 12, 1, 9);
    // The label uses the state's number as an index, which relies on names() being in the order of
    // the enum's values.
    EXPECT_EQ(a.enabled(), row.expected)
        << enumDescriptor(row.state).names().at(int(row.state)).toStdString() << " weekly "
        << row.weekly << " start " << row.hasStart;
  }

  struct StatusRow {
    ActivityState state;
    bool inherited;
    bool invisible;
    std::optional<qint64> max;
    int participants;
    const char* key;
  };
  // The "full" text needs an invisible activity and a participant count equal to the maximum: 5 of
  // 5 gives it, 6 of 5 doesn't, and a visible activity with 5 of 5 shows plain "scheduled".
  const QList<StatusRow> statusRows = {
      {ActivityState::incomplete, false, false, {}, 1, "notCompleted"},
      {ActivityState::incomplete, true, false, {}, 1, "notCompletedReschedule"},
      {ActivityState::notScheduled, true, false, {}, 1, "notScheduled"},
      {ActivityState::scheduled, false, true, 5, 5, "scheduledInvisibleFull"},
      {ActivityState::scheduled, false, false, 5, 5, "scheduled"},
      {ActivityState::scheduled, false, true, 5, 6, "scheduledInvisible"},
      {ActivityState::scheduled, false, true, {}, 5, "scheduledInvisible"},
      {ActivityState::rescheduled, false, false, {}, 1, "activityStateRescheduled"},
      {ActivityState::ongoing, false, false, {}, 1, "ongoing"},
      {ActivityState::finished, false, false, {}, 1, "finished"},
  };
  for (const StatusRow& row : statusRows) {
    Activity a = hostedActivity();
    a.state = row.state;
    // Only an incomplete activity has a different text when it was taken over from an older one;
    // the unscheduled row sets this too and keeps its usual text.
    if (row.inherited) a.inheritedFrom = "older";
    a.invisible = row.invisible;
    a.maxParticipants = row.max;
    // Removes the host that the helper put in, so that the count is exactly the row's.
    a.participants.clear();
    for (int i = 0; i < row.participants; ++i) a.participants.append(QString::number(i));
    EXPECT_EQ(a.status(), tr(QString::fromLatin1(row.key))) << row.key;
  }
  // The host alone fills the single place. The text is spelled out here because a key missing from
  // the table would come back as itself on both sides of the comparison above and go unnoticed.
  Activity full = hostedActivity();
  full.state = ActivityState::scheduled;
  full.invisible = true;
  full.maxParticipants = 1;
  EXPECT_EQ(full.status(), "Scheduled: full, invisible") << "through the translation table";
}

TEST(ActivityStatusTest, PublishChecksAndPlaces) {
  const ClockAt now(utcAt(2024, 1, 3, 12));
  // A weekly activity with everything that publishing asks for. The cases below copy it and change
  // what they test, so it must stay ready.
  Activity weekly = hostedActivity();
  weekly.weeklyRepeat = true;
  weekly.repeatOnWeekdays = {1};
  weekly.startedAt = utcAt(2024, 1, 1, 9);
  weekly.duration = 3600;
  weekly.address = "Park";
  weekly.groups = {"all"};
  EXPECT_TRUE(weekly.isReadyToPublish()) << "a weekly start may lie in the past";
  EXPECT_FALSE(weekly.isFulfilled());
  EXPECT_EQ(weekly.missingFieldsForPublish(), QStringList());

  Activity noDays = weekly;
  noDays.repeatOnWeekdays.clear();
  EXPECT_FALSE(noDays.isReadyToPublish());
  EXPECT_EQ(noDays.missingFieldsForPublish(), QStringList{"weekdays"});

  // Drops the repeat and starts one microsecond after the clock's present moment, the smallest
  // step that still counts as the future.
  Activity single = weekly;
  single.weeklyRepeat = false;
  single.startedAt = utcAt(2024, 1, 3, 12).addMicros(1);
  EXPECT_TRUE(single.isFulfilled());
  EXPECT_TRUE(single.isReadyToPublish());
  EXPECT_TRUE(single.isStartedInFuture());
  EXPECT_EQ(single.missingFieldsForPublish(), QStringList())
      << "only a weekly activity lists what it lacks";
  single.startedAt = utcAt(2024, 1, 3, 12);
  EXPECT_FALSE(single.isFulfilled()) << "a start of exactly now is not ahead";
  EXPECT_FALSE(single.isStartedInFuture());

  struct Breaks {
    const char* what;
    std::function<void(Activity&)> change;
  };
  // Each row spoils one field of a fresh copy, so a failure points to that field's check. An empty
  // text and a zero count as missing, like an unset value.
  const QList<Breaks> breaks = {
      {"empty name", [](Activity& a) { a.name.clear(); }},
      {"no start", [](Activity& a) { a.startedAt.reset(); }},
      {"zero duration", [](Activity& a) { a.duration = 0; }},
      {"no duration", [](Activity& a) { a.duration.reset(); }},
      {"empty address", [](Activity& a) { a.address = ""; }},
      {"no groups", [](Activity& a) { a.groups.clear(); }},
  };
  for (const Breaks& row : breaks) {
    Activity a = weekly;
    row.change(a);
    EXPECT_FALSE(a.isReadyToPublish()) << row.what;
  }

  Activity empty = hostedActivity();
  empty.name.clear();
  empty.weeklyRepeat = true;
  // The list has a fixed order. The name is empty here as well but isn't reported, so this list
  // can't replace isReadyToPublish().
  EXPECT_EQ(empty.missingFieldsForPublish(),
            (QStringList{"startedAt", "duration", "address", "groups", "weekdays"}));
  // A single blank satisfies the address, while a duration of 0 is still reported as missing.
  empty.address = " ";
  empty.duration = 0;
  EXPECT_EQ(empty.missingFieldsForPublish(),
            (QStringList{"startedAt", "duration", "groups", "weekdays"}))
      << "a blank address counts as present";

  Activity places = hostedActivity();
  places.participants = {"a", "b", "c"};
  EXPECT_TRUE(places.hasOpenJoinSlots()) << "no maximum";
  // The helper values give three participants: a maximum of 3 leaves no place, 4 leaves one, and
  // an unset maximum sets no limit.
  places.maxParticipants = 3;
  EXPECT_FALSE(places.hasOpenJoinSlots());
  places.maxParticipants = 4;
  EXPECT_TRUE(places.hasOpenJoinSlots());
}

// ---- Display texts ----

TEST(ActivityDisplayTest, StartTextsInLocalTimeWithEnglishNames) {
  for (const char* zone : kTestZones) {
    const ScopedTimeZone tz(zone);
    // Not const, unlike the other clocks here, because the test moves it forward further down.
    ClockAt now(localAt(2024, 1, 1, 9));
    Activity a = hostedActivity();
    // Kept in UTC while the expected texts are local: 19:05 must come back as "07:05" with "PM" as
    // the separate end part.
    a.startedAt = localAt(2024, 1, 5, 19, 5).toUtc();
    EXPECT_EQ(a.formatedStartedAtStart(), "Fri, Jan 5, 07:05") << zone;
    EXPECT_EQ(a.formatedStartedAtEnd(), "PM");
    EXPECT_EQ(a.formatedStartTime(), "07:05 PM");
    EXPECT_EQ(a.formatedStartDate(), "Fri, Jan 5, 2024");
    EXPECT_EQ(a.displayStartDate(), "Fri, Jan 5, 2024") << "not weekly: the start";
    EXPECT_EQ(a.displayStartedAtStart(), "Fri, Jan 5, 07:05");
    EXPECT_EQ(a.formatedNextUpcoming(), std::nullopt);

    // Weekly on the start's own UTC weekday: the next occurrence is the start itself at first...
    a.weeklyRepeat = true;
    // Can't be a fixed 5 for Friday: in a zone eight hours behind UTC, Friday 19:05 is Saturday
    // 03:05 in UTC, so the listed day must be 6.
    a.repeatOnWeekdays = {a.startedAt->toQDateTime().date().dayOfWeek()};
    // A weekly activity's date has " . " before the year where a single one has a comma.
    EXPECT_EQ(a.displayStartDate(), "Fri, Jan 5 . 2024") << zone;
    EXPECT_EQ(a.formatedNextUpcoming(), "Fri, Jan 5, 07:05 PM");
    // ...and a week later once it has passed, while the formatted start stays.
    now.clock().advance(std::chrono::days(5));
    // The clock now stands at 9:00 on 6 January, after the start on the 5th, so the next
    // occurrence is the 12th.
    EXPECT_EQ(a.displayStartDate(), "Fri, Jan 12 . 2024") << zone;
    EXPECT_EQ(a.displayStartedAtStart(), "Fri, Jan 12, 07:05");
    EXPECT_EQ(a.displayStartedAtEnd(), "PM");
    EXPECT_EQ(a.displayStartTime(), "07:05 PM");
    EXPECT_EQ(a.formatedStartDate(), "Fri, Jan 5, 2024");

    // Ten minutes past midnight shows that hour 0 reads as 12 with AM. The start is local this
    // time, and the texts have the same form.
    a.startedAt = localAt(2024, 1, 5, 0, 10);
    a.weeklyRepeat = false;
    EXPECT_EQ(a.formatedStartTime(), "12:10 AM") << zone;
    EXPECT_EQ(a.formatedStartedAtStart(), "Fri, Jan 5, 12:10");
    EXPECT_EQ(a.formatedStartedAtEnd(), "AM");
  }
  Activity none = hostedActivity();
  // Without a start the texts are absent rather than empty, so a caller can tell that there is
  // nothing to show.
  EXPECT_EQ(none.formatedStartedAtStart(), std::nullopt);
  EXPECT_EQ(none.displayStartDate(), std::nullopt);
  EXPECT_EQ(none.displayStartTime(), std::nullopt);
}

TEST(ActivityDisplayTest, DurationAndIcons) {
  // Units that are zero are left out and spare seconds are dropped: 97260 is 86400 + 3 * 3600 +
  // 60, hence "1d 3h 1m". With 59 seconds no unit remains and the text is empty, whereas an unset
  // duration gives no text at all.
  const QList<std::pair<std::optional<qint64>, std::optional<QString>>> durations = {
      {5400, "1h 30m"}, {90000, "1d 1h"}, {97260, "1d 3h 1m"},          {86400, "1d"},
      {59, ""},         {60, "1m"},       {std::nullopt, std::nullopt},
  };
  for (const auto& [seconds, text] : durations) {
    Activity a = hostedActivity();
    a.duration = seconds;
    EXPECT_EQ(a.formatedDuration(), text) << seconds.value_or(-1);
  }

  Activity a = hostedActivity();
  // With no icons the main one falls back to "Outdoor", though the list itself stays empty.
  EXPECT_EQ(a.mainIcon(), "Outdoor");
  EXPECT_EQ(a.secondaryIcons(), QStringList());
  a.icons = {"Music"};
  EXPECT_EQ(a.mainIcon(), "Music");
  EXPECT_EQ(a.secondaryIcons(), QStringList());
  a.icons = {"Music", "Arts", "Food"};
  // The first icon is the main one and the rest are secondary, in their order.
  EXPECT_EQ(a.secondaryIcons(), (QStringList{"Arts", "Food"}));
}

// ---- Through the store ----

class ActivityStoreTest : public ModelsTest {};

TEST_F(ActivityStoreTest, AddReadsBackAsLocalAndNeverStoresTheId) {
  // In this POSIX notation the sign is reversed: "JST-9" is nine hours ahead of UTC, so 10:05 UTC
  // reads as 19:05.
  const ScopedTimeZone tz("JST-9");
  const ClockAt now(utcAt(2024, 1, 1));
  Activity a = hostedActivity();
  a.id = "ignored";
  a.startedAt = utcAt(2024, 1, 5, 10, 5);  // as the editor leaves it after moving the start
  const ActivityDocumentReference ref = run(activitiesRef().add(a));
  // Looks at the raw document, because the record read back has an id in either case.
  EXPECT_FALSE(stored(ref.reference().path()).contains("id"));
  const Activity read = *run(ref.get()).data();
  // The document has no id field, so the record takes the reference's id and not the "ignored" set
  // before adding.
  EXPECT_EQ(read.id, ref.id());
  EXPECT_FALSE(read.startedAt->isUtc());
  EXPECT_TRUE(read.startedAt->isSameInstant(*a.startedAt));
  EXPECT_EQ(read.formatedStartedAtStart(), a.formatedStartedAtStart())
      << "the same local texts either way";
  EXPECT_EQ(read.formatedStartedAtStart(), "Fri, Jan 5, 07:05");
  // Naming a field with nullopt clears it, which differs from leaving it out of the call.
  EXPECT_EQ(read.copyWith({.startedAt = std::nullopt}).startedAt, std::nullopt);

  // Written directly to the store, since adding through the typed reference leaves the id out.
  run(store.doc("activities/a1").set(with(minimalDocument(), "id", "stored")));
  EXPECT_EQ(run(activitiesRef().doc("a1").get()).data()->id, "stored") << "a stored id wins";
}

TEST_F(ActivityStoreTest, UpdateWritesOnlyTheGivenKeys) {
  const ActivityDocumentReference ref = activitiesRef().doc("u1");
  run(store.doc("activities/u1")
          .set(with(with(minimalDocument(), "groups", Value::array({"g1"})), "started_at",
                    Timestamp{1'700'000'000, 0})));
  EXPECT_EQ((Activity::Update{.name = "N", .state = ActivityState::scheduled}.toMap()),
            (MapValue{{"name", "N"}, {"state", "scheduled"}}));

  // An explicit nullopt stores null under the key. The key stays in the document, as the next two
  // checks show.
  run(ref.update({.startedAt = std::nullopt}));
  ASSERT_TRUE(stored("activities/u1").contains("started_at"));
  EXPECT_TRUE(stored("activities/u1").value("started_at").isNull());

  // Gives the same key both a plain list and a server-side change. The change wins: "g2" joins the
  // stored "g1", and "x" isn't written.
  const Activity::Update both{.groups = QStringList{"x"},
                              .groupsFieldValue = FieldValue::arrayUnion({"g2"})};
  EXPECT_EQ(both.toMap().keys(), QStringList{"groups"}) << "one key, the server value";
  run(ref.update(both));
  EXPECT_EQ(run(ref.get()).data()->groups, (QStringList{"g1", "g2"}));

  run(ref.update({.groupsFieldValue = FieldValue::arrayRemove({"g1"})}));
  EXPECT_EQ(run(ref.get()).data()->groups, QStringList{"g2"});

  run(store.runTransaction([&](Transaction& tx) -> QCoro::Task<> {
    // The values are given by position: first the participants, then the state.
    ref.transactionUpdate(tx, {{"host", "guest"}, ActivityState::scheduled});
    co_return;
  }));
  const Activity after = *run(ref.get()).data();
  EXPECT_EQ(after.participants, (QStringList{"host", "guest"}));
  EXPECT_EQ(after.state, ActivityState::scheduled);
  // An update doesn't create a document; on a missing one it fails with "not-found".
  EXPECT_EQ(failureOf(activitiesRef().doc("missing").update({.name = "x"})).code(), "not-found");
}

TEST_F(ActivityStoreTest, FiltersAndNewestFirst) {
  // Stores an activity under an id of the test's choice, starting from the common record, so that
  // each call below shows only what sets its document apart.
  const auto put = [this](const QString& id, const std::function<void(Activity&)>& change) {
    Activity a = hostedActivity();
    change(a);
    run(store.doc("activities/" + id).set(toFirestore(a)));
  };
  // The three documents are a day apart in creation, and only "gone" is deleted. The queries below
  // tell them apart by these few fields.
  put("old", [](Activity& a) {
    a.createdAt = utcAt(2024, 1, 1);
    a.groups = {"all"};
    a.state = ActivityState::scheduled;
  });
  put("stay", [](Activity& a) {
    a.createdAt = utcAt(2024, 1, 2);
    a.listingKind = "stay";
    a.presenceIds = {"v1"};
    a.state = ActivityState::ongoing;
  });
  put("gone", [](Activity& a) {
    a.createdAt = utcAt(2024, 1, 3);
    a.deletedAt = utcAt(2024, 1, 4);
    a.groups = {"g1"};
    a.participants = {"host", "guest"};
    a.state = ActivityState::finished;
  });
  // Returns ids in the order the query yields them, so the comparisons check sorting as well as
  // filtering.
  const auto ids = [](const ActivityQuery& q) {
    QStringList out;
    const ActivityQuerySnapshot snapshot = run(q.get());
    for (const auto& doc : snapshot.docs()) out.append(doc.id());
    return out;
  };
  EXPECT_EQ(ids(activitiesRef().orderByCreatedAt(true)), (QStringList{"gone", "stay", "old"}));
  // "stay" and "old" never had a deletion time set, and the null filter finds them.
  EXPECT_EQ(ids(activitiesRef().whereDeletedAt({.isNull = true}).orderByCreatedAt(true)),
            (QStringList{"stay", "old"}));
  // The result follows the creation time and not the order of the states in the filter.
  EXPECT_EQ(ids(activitiesRef()
                    .whereState({.whereIn = QList<ActivityState>{ActivityState::scheduled,
                                                                 ActivityState::finished}})
                    .orderByCreatedAt(true)),
            (QStringList{"gone", "old"}));
  EXPECT_EQ(ids(activitiesRef().whereState({.isEqualTo = ActivityState::ongoing})),
            QStringList{"stay"});
  // One shared element is enough: "old" matches through "all" and "gone" through "g1".
  EXPECT_EQ(ids(activitiesRef()
                    .whereGroups({.arrayContainsAny = QStringList{"all", "g1"}})
                    .orderByCreatedAt(true)),
            (QStringList{"gone", "old"}));
  EXPECT_EQ(ids(activitiesRef().whereListingKind({.isEqualTo = storedValue(ListingKind::stay)})),
            QStringList{"stay"});
  EXPECT_EQ(ids(activitiesRef().wherePresenceIds({.arrayContains = "v1"})), QStringList{"stay"});
  // Chained filters must both hold. Each document has this uid, so it is the participant "guest"
  // that leaves only "gone".
  EXPECT_EQ(ids(activitiesRef()
                    .whereParticipants({.arrayContains = "guest"})
                    .whereUid({.isEqualTo = "host"})),
            QStringList{"gone"});
  // None of the three is open to strangers, as that is off by default, so the second filter
  // empties the result.
  EXPECT_EQ(ids(activitiesRef()
                    .whereInvisible({.isEqualTo = false})
                    .whereAllowStrangersToSee({.isEqualTo = true})),
            QStringList());
  // Counts on the flag's default of true, which none of the documents changes.
  EXPECT_EQ(
      run(activitiesRef().whereAllowGroupsFriendToSee({.isEqualTo = true}).reference().count()), 3);
  // The limit applies after sorting, so the one document left is the newest.
  EXPECT_EQ(ids(activitiesRef().orderByCreatedAt(true).limit(1)), QStringList{"gone"});
}

}  // namespace
}  // namespace mrv::models::test
