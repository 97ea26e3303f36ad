/*
 * Tests the logic behind the invitation card's editors and the sheet that creates an invitation,
 * without drawing either. Most tests put an activity into the fixture's store, build an editor on
 * the copy they get back, act on the editor and read the stored document again, so a refused or
 * postponed change shows as an unchanged field. Questions and pickers suspend the editor's task:
 * the task is started first, the overlay is answered, and then the result is awaited. Delays run
 * on the fixture's clock, while work nobody awaits is given the event loop through short waits.
 * Services are placed in the registry before the editor that needs them is used.
 */
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSignalSpy>

#include "app/components/group_list/group_list_bottom_sheet.h"
#include "app/components/invitation_card/address_editor.h"
#include "app/components/invitation_card/card_start_editor.h"
#include "app/components/invitation_card/card_text_editor.h"
#include "app/components/invitation_card/describe_icon_matrix.h"
#include "app/components/invitation_card/duration_picker.h"
#include "app/components/invitation_card/icons_editor.h"
#include "app/components/invitation_card/max_participants_editor.h"
#include "app/components/invitation_card/saved_venues.h"
#include "app/components/venue_map/map_picker_logic.h"
#include "app/i18n/translator.h"
#include "app/pages/fake_guard_session.h"
#include "app/pages/root/children/invitations/create_invitation_sheet_logic.h"
#include "app/pages/root/children/invitations/invitations_logic.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/fake_device_position.h"
#include "app/services/location_service.h"
#include "card_fixture.h"
#include "engine/error_sink.h"
#include "platform/functions/callable_functions.h"

namespace mrv {
namespace {

using models::Activity;
using models::ActivityState;
using namespace platform::store;

// Adds readers for what has reached the store. They fetch the document anew at each call, so they
// show what was written and not what an editor holds in memory.
class CardEditorsTest : public test::CardTest {
 protected:
  Value stored(const QString& id, const QString& key) { return doc("activities/" + id).value(key); }
  DateTime storedStart(const QString& id) {
    return DateTime::fromTimestamp(stored(id, "started_at").toTimestamp(), true);
  }
  // The notices of change that reached `uid`.
  QStringList noticesTo(const QString& uid) {
    QStringList texts;
    // Finds the notices by receiver, whatever activity they are about, so a test that counts them
    // should cause only the changes it means to count.
    const auto found =
        run(store.collection("notifications").whereEqualTo("receiver_uid", uid).get());
    for (const auto& n : found.docs()) texts.append(n.data().value("message").toString());
    return texts;
  }
};

// The picker works in whole minutes and its minute wheel in quarters. 20 minutes rest on wheel
// position 1, as 20 / 15 rounds down, but seconds() still gives 20 minutes until the wheel is
// turned. Seconds below a minute are dropped: 90 becomes 60. The next editor to use the picker
// relies on opening it changing nothing.
TEST_F(CardEditorsTest, DurationSplitsIntoWheelsAndComposesBack) {
  struct Row {
    qint64 seconds;
    int days, hours, minutes, wheel;
  } rows[] = {
      {86400 + 2 * 3600 + 30 * 60, 1, 2, 30, 2},
      {3600 + 20 * 60, 0, 1, 20, 1},  // not a quarter: kept until the wheel turns
      {90, 0, 0, 1, 0},
      {0, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.seconds);
    DurationPicker picker(row.seconds);
    EXPECT_EQ(picker.days(), row.days);
    EXPECT_EQ(picker.hours(), row.hours);
    EXPECT_EQ(picker.minutes(), row.minutes);
    EXPECT_EQ(picker.minutesWheel(), row.wheel);
    EXPECT_EQ(picker.seconds(), row.seconds - row.seconds % 60);
  }
  DurationPicker picker(3600 + 20 * 60);
  // Turning the wheel replaces the odd minutes with a quarter: position 3 is 45 minutes, so the
  // earlier 20 are gone.
  picker.turnMinutes(3);
  EXPECT_EQ(picker.seconds(), 3600 + 45 * 60);
  picker.turnDays(99);
  picker.turnHours(23);
  EXPECT_EQ(picker.seconds(), 99 * 86400 + 23 * 3600 + 45 * 60) << "the longest";
}

TEST_F(CardEditorsTest, DurationZeroIsRefusedAndAChangeIsWrittenAndAnnounced) {
  run(store.doc("users/bob").set({{"uid", "bob"}}));
  run(store.doc("users/quiet")
          .set({{"uid", "quiet"}, {"settings", MapValue{{"changesInJoinedActivities", false}}}}));
  // The four participants cover the choices made for a notice: the host, a member with default
  // settings, one who switched these notices off, and one without a document, for whom the missing
  // setting counts as on.
  const Activity a = put("a", [this](Activity& a) {
    a.participants = {host, "bob", "quiet", "nodoc"};
  });
  // A duration of zero is turned down before anything is written, so the stored duration is still
  // the fixture's 3600.
  DurationPicker zero(0, a);
  EXPECT_FALSE(run(zero.confirm()));
  EXPECT_EQ(test::toastTexts().last(), "Duration cannot set to 0!");
  EXPECT_EQ(stored("a", "duration"), Value(3600));

  DurationPicker picker(7200, a);
  EXPECT_TRUE(run(picker.confirm()));
  EXPECT_EQ(stored("a", "duration"), Value(7200));
  const QString notice = "Activity [Picnic] duration has been changed!";
  EXPECT_EQ(noticesTo("bob"), QStringList{notice});
  EXPECT_EQ(noticesTo("nodoc"), QStringList{notice}) << "no member document: told";
  EXPECT_TRUE(noticesTo("quiet").isEmpty()) << "switched off";
  EXPECT_TRUE(noticesTo(host).isEmpty()) << "never the host";
}

// The card writes nothing for other members itself: the room's system message and the notices
// are the messaging service's, with its time stamps and the activity named for the inbox row.
TEST_F(CardEditorsTest, AChangeIsAnnouncedOnlyThroughTheMessagingService) {
  run(store.doc("users/bob").set({{"uid", "bob"}}));
  for (const char* room : {"ra", "rb"})
    run(store.doc(QStringLiteral("rooms/") + room)
            .set({{"activity_id", "a"}, {"participants", Value::array({host, "bob"})}}));
  const Activity a = put("a", [this](Activity& a) { a.participants = {host, "bob"}; });
  const auto written = [&](const char* collection) {
    return run(store.collection(QString::fromLatin1(collection)).get()).docs();
  };

  // Without the service the duration is still saved and confirm still succeeds: announcing is an
  // extra that may be absent, not a condition for the change.
  ASSERT_TRUE(ServiceRegistry::instance().remove<MessagingService>());
  EXPECT_TRUE(run(DurationPicker(7200, a).confirm()));
  EXPECT_EQ(stored("a", "duration"), Value(7200));
  EXPECT_TRUE(written("messages").isEmpty() && written("notifications").isEmpty())
      << "nothing written past the service";

  // The service is put back with the same store and the signed-in member as sender. The next
  // duration, 5400, differs from both the original 3600 and the stored 7200, so it counts as a
  // change and is announced.
  ServiceRegistry::instance().put(std::make_shared<MessagingService>(MessagingDependencies{
      .store = PluginRegistry::instance().get<platform::store::DocumentStore>(),
      .uid = [this] { return signedIn; }}));
  EXPECT_TRUE(run(DurationPicker(5400, a).confirm()));
  QStringList rooms;
  for (const auto& message : written("messages")) {
    const MapValue data = message.data();
    rooms.append(data.value("roomId").toString());
    EXPECT_EQ(data.value("type"), Value("system"));
    EXPECT_EQ(data.value("senderId"), Value(host));
    EXPECT_EQ(data.value("body"), Value("Activity duration has been changed!"));
    EXPECT_TRUE(data.value("createdAt").isTimestamp()) << "stamped by the server";
  }
  // The query asks for no order, so the rooms are sorted before they are compared.
  rooms.sort();
  EXPECT_EQ(rooms, QStringList({"ra", "rb"})) << "each of the activity's rooms";
  const auto notices = written("notifications");
  // One notice for two rooms: messages go out per room, notices per participant other than the
  // host.
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices.front().data().value("receiver_uid"), Value("bob"));
  EXPECT_EQ(notices.front().data().value("sender_uid"), Value(host));
  EXPECT_EQ(notices.front().data().value("activity_id"), Value("a"));
}

TEST_F(CardEditorsTest, NameAndDescriptionSheets) {
  const Activity a = put("a");
  CardTextEditor name(CardTextEditor::Field::name, a);
  // The name is trimmed only to see whether anything is left of it. What is stored is the
  // untrimmed text, as the next submit shows.
  EXPECT_FALSE(run(name.submit("   ")));
  EXPECT_EQ(name.error(), tr("titleValidationRule"));
  EXPECT_EQ(stored("a", "name"), Value("Picnic"));
  EXPECT_TRUE(run(name.submit(" Beach day ")));
  EXPECT_EQ(stored("a", "name"), Value(" Beach day ")) << "stored as typed";
  // Cut at twenty characters as a reader counts them, never inside an emoji or a flag.
  const QString twenty =
      QStringLiteral("Picnic 東京مرحبا👍🏽👨‍👩‍👧🇯🇵!!!");
  // The string holds twenty characters as a reader sees them: 7 for the word and its space, 2 and
  // 5 for the two other scripts, 3 for the emoji and the flag, and 3 exclamation marks. Its
  // QString length is larger, since the emoji take several units each. The flag added here is the
  // twenty-first and is dropped whole.
  EXPECT_TRUE(run(name.submit(twenty + QStringLiteral("🇯🇵"))));
  EXPECT_EQ(stored("a", "name"), Value(twenty));

  CardTextEditor description(CardTextEditor::Field::description, a);
  // Only a truly empty description is replaced by the prefilled text. Two spaces are content and
  // are stored as they are, unlike in the name, where blanks are refused.
  EXPECT_TRUE(run(description.submit("")));
  EXPECT_EQ(stored("a", "description"), Value(tr("detailsPrefill")));
  EXPECT_TRUE(run(description.submit("  ")));
  EXPECT_EQ(stored("a", "description"), Value("  "));
}

TEST_F(CardEditorsTest, BothStartEditorsRefuseAStartAlreadyPast) {
  m_clock.advance(std::chrono::hours(12));
  QDateTime nowLocal = DateTime::now().toLocal().toQDateTime();
  // Two hours before now has to fall on the same local day, or "today at that time" would lie in
  // the future and be accepted. Shortly after midnight the clock is moved on: 01:30 becomes 04:30,
  // and two hours earlier is 02:30 of the same day.
  if (nowLocal.time().hour() < 2) {
    m_clock.advance(std::chrono::hours(3));
    nowLocal = DateTime::now().toLocal().toQDateTime();
  }
  // Yesterday at two hours before the present time of day.
  const QDateTime earlier = nowLocal.addSecs(-2 * 3600).addDays(-1);
  const DateTime start = DateTime::fromQDateTime(earlier).toUtc();
  CardStartEditor editor(put("a", [&](Activity& a) { a.startedAt = start; }));
  // Each editor changes one half of the start and keeps the other, and the combined moment is what
  // gets checked. The date alone gives today two hours ago, the time alone gives yesterday, and
  // both are past.
  EXPECT_FALSE(run(editor.applyDate(nowLocal.date()))) << "today at a time already past";
  EXPECT_EQ(test::toastTexts().last(), "Starting time cannot be before now!");
  EXPECT_FALSE(run(editor.applyTime(earlier.time().hour(), earlier.time().minute())));
  EXPECT_EQ(storedStart("a"), start) << "nothing written";
  // Tomorrow with the kept time of day is in the future and is written. The expected start is
  // built from the hour and minute only, so it carries no seconds.
  EXPECT_TRUE(run(editor.applyDate(nowLocal.date().addDays(1))));
  EXPECT_EQ(
      storedStart("a").toLocal().toQDateTime(),
      QDateTime(nowLocal.date().addDays(1), QTime(earlier.time().hour(), earlier.time().minute())));
}

TEST_F(CardEditorsTest, AnOverlapWithAOneTimeActivityIsRefusedEvenWhenWeeklyOnesOverlapToo) {
  // Two days ahead keeps every start in this test in the future, so a refusal can only come from
  // the overlap. With the fixture's hour-long activities, 14:50 and 15:10 both overlap a start at
  // 15:00, while 09:00 is free.
  const QDate day = DateTime::now().toLocal().toQDateTime().date().addDays(2);
  const DateTime target = DateTime::fromQDateTime(QDateTime(day, QTime(15, 0))).toUtc();
  put("once", [&](Activity& a) {
    a.startedAt = target.addSecs(-600);
    a.state = ActivityState::scheduled;
  });
  put("weekly", [&](Activity& a) {
    a.startedAt = target.addSecs(600);
    a.weeklyRepeat = true;
    a.repeatOnWeekdays = {1, 2, 3, 4, 5, 6, 7};
    a.state = ActivityState::scheduled;
  });
  const DateTime morning = DateTime::fromQDateTime(QDateTime(day, QTime(9, 0))).toUtc();
  CardStartEditor editor(put("c", [&](Activity& a) { a.startedAt = morning; }));
  int asked = 0;
  bool answer = true;
  // Stands in for the dialog and counts how often it is asked. The answer is captured by
  // reference, so the test can change it between two attempts on the same editor.
  editor.setConflictQuestion([&]() -> QCoro::Task<bool> {
    ++asked;
    co_return answer;
  });
  EXPECT_FALSE(run(editor.applyTime(15, 0)));
  EXPECT_EQ(test::toastTexts().last(),
            "This time overlaps another of your invitations. Please choose another time.");
  EXPECT_EQ(asked, 0) << "nothing to ask: a one-time activity cannot move aside";
  EXPECT_EQ(storedStart("weekly"), target.addSecs(600)) << "nothing moved";
  EXPECT_EQ(storedStart("c"), morning);

  // An activity that is not scheduled no longer blocks the time. Only the weekly one is left in
  // the way, and now the question is asked.
  run(store.doc("activities/once").update({{"state", "notScheduled"}}));
  answer = false;
  EXPECT_FALSE(run(editor.applyTime(15, 0)));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(storedStart("c"), morning) << "back to edit";
  answer = true;
  EXPECT_TRUE(run(editor.applyTime(15, 0)));
  EXPECT_EQ(asked, 2);
  // The edited activity runs from 15:00 to 16:00, so the weekly one has to start after 16:00. Both
  // documents change on a yes, and on a no neither does.
  EXPECT_TRUE(storedStart("weekly").isAfter(target.addSecs(3600))) << "moved past the new end";
  EXPECT_EQ(storedStart("c"), target);
}

TEST_F(CardEditorsTest, AWeeklyActivityOffersItsOwnWeekdaysOnly) {
  const Activity a = put("a", [](Activity& a) {
    a.weeklyRepeat = true;
    a.repeatOnWeekdays = {1, 4};
  });
  CardStartEditor editor(a);
  // The conversion takes the start along with the weekdays, because a moment near midnight can
  // fall on a different weekday in local time. The expectation is therefore computed and holds in
  // any time zone the test runs in.
  const QList<qint64> local = InvitationService::localWeekdays(a.repeatOnWeekdays, *a.startedAt);
  const QDate today = DateTime::now().toLocal().toQDateTime().date();
  // Seven days in a row cover each weekday once, so the offered and the refused ones are both met,
  // whatever day it is today.
  for (int i = 0; i < 7; ++i) {
    const QDate day = today.addDays(i);
    EXPECT_EQ(editor.selectable(day), local.contains(day.dayOfWeek()))
        << day.toString().toStdString();
  }
  EXPECT_FALSE(editor.selectable(today.addDays(-1)));
  EXPECT_TRUE(local.contains(editor.initialQDate().dayOfWeek()));
  CardStartEditor once(put("b"));
  // An activity that does not repeat may start on any weekday here, up to a last date: the first
  // day of 2100 is in and the next day is out.
  EXPECT_TRUE(once.selectable(QDate(2100, 1, 1)));
  EXPECT_FALSE(once.selectable(QDate(2100, 1, 2)));
}

// The wheel reports its value when it opens as well as when it is turned, so a report equal to the
// opening value must not count as a change. For an activity without a maximum the opening value is
// 10. A change to 3 with three participants fills the activity and hides it, a change from 5 to 6
// makes a hidden one visible again, and 2 is below the participants and is ignored.
TEST_F(CardEditorsTest, MaxParticipantsWritesOnlyAChange) {
  struct Row {
    const char* name;
    std::optional<qint64> max;
    bool invisible;
    QList<int> reports;
    std::optional<qint64> storedMax;
    bool storedInvisible;
  } rows[] = {
      {"opened without a maximum", std::nullopt, false, {10}, std::nullopt, false},
      {"opened over a hidden activity", 5, true, {5}, 5, true},
      {"changed", 5, true, {5, 6}, 6, false},
      {"down to the participants", 6, false, {3}, 3, true},
      {"below the participants", 6, false, {2}, 6, false},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QString id = QStringLiteral("m%1").arg(n++);
    const Activity a = put(id, [&](Activity& a) {
      a.maxParticipants = row.max;
      a.invisible = row.invisible;
      a.participants = {host, "b", "c"};
    });
    MaxParticipantsEditor editor(a);
    EXPECT_EQ(editor.lowest(), 3);
    for (const int v : row.reports) editor.report(v);
    // A report starts its write without handing back a task, so the event loop gets a moment to
    // finish it. The wait also serves the rows where nothing may be written, which have no event
    // to wait for.
    QTest::qWait(30);
    const MapValue after = doc("activities/" + id);
    const Value max = after.value("max_participants");
    // A missing maximum and a maximum of zero are different things, so null is kept apart before
    // the value is read as a number.
    EXPECT_EQ(max.isNull() ? std::nullopt : std::optional<qint64>(max.toInt()), row.storedMax);
    EXPECT_EQ(after.value("invisible").toBool(), row.storedInvisible);
  }
}

// A tap toggles its entry, and adding one kind removes the other: "g1" on {"all"} leaves {"g1"},
// and "all" on {"g1", "g2"} leaves {"all"}. The audience may become empty. A stored list that
// already holds both kinds comes back unchanged from a tap on "g1".
TEST_F(CardEditorsTest, AudienceAllAndNamedGroupsExcludeEachOther) {
  struct Row {
    QStringList before;
    const char* tapped;
    QStringList after;
  } rows[] = {
      {{"all"}, "g1", {"g1"}},      {{"g1", "g2"}, "all", {"all"}},
      {{"all"}, "all", {}},         {{"g1", "g2"}, "g1", {"g2"}},
      {{"g1"}, "g2", {"g1", "g2"}}, {{"all", "g1"}, "g1", {"all", "g1"}},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tapped);
    const QString id = QStringLiteral("g%1").arg(n++);
    GroupListBottomSheetLogic sheet(put(id, [&](Activity& a) { a.groups = row.before; }), host);
    run(sheet.toggle(row.tapped));
    EXPECT_EQ(sheet.audience(), row.after);
    EXPECT_EQ(stored(id, "groups"), Value(row.after));
  }
}

TEST_F(CardEditorsTest, ASheetClosedWhileItsAudienceIsWrittenLetsTheWriteLand) {
  auto* sheet =
      new GroupListBottomSheetLogic(put("closing", [](Activity& a) { a.groups = {}; }), host);
  // The request returns at once with the write still running. That write must not depend on the
  // sheet, which is deleted on the next line.
  sheet->requestToggle(QStringLiteral("all"));
  delete sheet;  // the member dismisses the sheet before the backend answers
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return stored("closing", "groups") == Value::array({"all"}); }));
  // Runs what is still queued after the write, so a continuation that touched the deleted sheet
  // would do so inside this test.
  QCoreApplication::processEvents();
}

// Verification is worked out by looking for the member's shown picture among verified_images. The
// first photo is the one that counts, and photoUrl serves when there are no photos. Flags in the
// member's document are not consulted, even when set to true.
TEST_F(CardEditorsTest, StrangersNeedAPhotoTheBackendVerified) {
  struct Row {
    const char* name;
    MapValue member;
    bool verified;
  } rows[] = {
      {"a flag the member could write", {{"is_verified", true}, {"isVerified", true}}, false},
      {"first photo verified",
       {{"photos", Value::array({"https://p/1"})},
        {"verified_images", Value::array({"https://p/1"})}},
       true},
      {"another photo verified",
       {{"photos", Value::array({"https://p/1"})},
        {"verified_images", Value::array({"https://p/2"})}},
       false},
      {"photoUrl verified",
       {{"photoUrl", "https://p/3"}, {"verified_images", Value::array({"https://p/3"})}},
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(GroupListBottomSheetLogic::isVerified(row.member), row.verified);
  }
  run(store.doc("users/" + host).set({{"uid", host}, {"is_verified", true}}));
  GroupListBottomSheetLogic sheet(put("a"), host);
  // The task stops at the question, so it is kept, the alert is answered, and only then is it
  // awaited. Either answer leaves the switch off: cancel just closes, and confirm leads to the
  // verification page without turning anything on.
  auto turning = sheet.setStrangers(true);
  answerAlert("cancel");
  EXPECT_FALSE(test::await(std::move(turning)));
  EXPECT_EQ(stored("a", "allow_strangers_to_see"), Value(false));

  // "Go to verify" opens the face-verification page.
  auto session = std::make_shared<test::FakeGuardSession>();
  session->signInComplete(host);
  auto& router = ServiceRegistry::instance().put(std::make_shared<MarovineRouter>(session));
  auto again = sheet.setStrangers(true);
  answerAlert("confirm");
  EXPECT_FALSE(test::await(std::move(again)));
  EXPECT_EQ(router.topRouteName(), "FaceVerificationRoute");
  EXPECT_EQ(stored("a", "allow_strangers_to_see"), Value(false));
}

TEST_F(CardEditorsTest, IconsAreWrittenTogetherOnOkAndNeedAMainIcon) {
  // A tap moves an icon through three states. One not chosen goes to the end, a chosen one that is
  // not first moves to the front and becomes the main icon, and the main icon is taken out. toggle
  // has only two states: in or out.
  EXPECT_EQ(DescribeIconMatrix::applyTap({}, "Music"), QStringList{"Music"});
  EXPECT_EQ(DescribeIconMatrix::applyTap({"Music"}, "Food"), (QStringList{"Music", "Food"}));
  EXPECT_EQ(DescribeIconMatrix::applyTap({"Music", "Food"}, "Food"),
            (QStringList{"Food", "Music"}));
  EXPECT_EQ(DescribeIconMatrix::applyTap({"Food", "Music"}, "Food"), QStringList{"Music"});
  EXPECT_EQ(DescribeIconMatrix::toggle({"Music", "Food"}, "Music"), QStringList{"Food"});
  EXPECT_DOUBLE_EQ(DescribeIconMatrix::cellSize(300), 50.4);
  EXPECT_DOUBLE_EQ(DescribeIconMatrix::cellSize(200), 44);

  IconsEditor editor(put("a", [](Activity& a) {
    a.icons = {"Food"};
    a.presenceIds = {"v1"};
  }));
  // Food is the only icon, so this tap on the main icon removes it and leaves none. The refusal
  // covers the whole sheet, and the stored icon stays.
  editor.tapIcon("Food");
  EXPECT_FALSE(run(editor.confirm())) << "no icon, nothing written";
  EXPECT_EQ(stored("a", "icons"), Value::array({"Food"}));
  // From the empty list these taps give Music and then Music, Arts; removing Music moves Arts up
  // to main. The tap on v1 takes out the only venue. None of it is stored until confirm writes
  // icons and venues together.
  editor.tapIcon("Music");
  editor.tapIcon("Arts");
  editor.tapVenue("v1");
  editor.removeTag("Music");
  EXPECT_EQ(editor.mainTag(), "Arts");
  EXPECT_TRUE(run(editor.confirm()));
  EXPECT_EQ(stored("a", "icons"), Value::array({"Arts"}));
  EXPECT_EQ(stored("a", "presence_ids"), Value::array({}));
}

TEST_F(CardEditorsTest, AVenueFoundInTheIconsSheetIsChosenAndJoinsTheMembersSavedVenuesOnOk) {
  // This saved venue is not one of the activity's, which shows that the editor offers its own list
  // and that confirm adds to the member's list without replacing it.
  run(store.doc("users/" + host).update({{SavedVenues::kSavedKey, Value::array({"s1"})}}));
  auto& tab = ServiceRegistry::instance().put(
      std::make_shared<InvitationsLogic>(InvitationsLogic::Dependencies{.member = [this] {
        return std::optional<models::Person>(models::Person{.uid = host});
      }}));
  // The tab's logic loads the member's saved venues on its own. Waiting for it here makes sure s1
  // is known before the editor adds to the list.
  run(tab.settled());
  IconsEditor editor(put("a", [](Activity& a) { a.presenceIds = {"v1"}; }));
  // addVenue opens a picker sheet and waits for it. The answer is the chosen venue's id, given
  // while the task is suspended.
  auto adding = editor.addVenue();
  answerSheet("v1");
  run(std::move(adding));
  EXPECT_EQ(editor.venues(), QStringList{"v1"}) << "already there: nothing changes";
  adding = editor.addVenue();
  answerSheet("v2");
  run(std::move(adding));
  EXPECT_EQ(editor.savedVenues(), QStringList({"v1", "v2"}));
  EXPECT_EQ(editor.venues(), QStringList({"v1", "v2"}));
  EXPECT_EQ(stored("a", "presence_ids"), Value::array({"v1"})) << "nothing before ok";
  // One confirm updates three places: the activity's venues, the saved list in the member's
  // document and the copy the tab holds. v1 was offered by the editor but not yet saved by the
  // member, so it is added as well, after s1.
  EXPECT_TRUE(run(editor.confirm()));
  EXPECT_EQ(stored("a", "presence_ids"), Value::array({"v1", "v2"}));
  EXPECT_EQ(doc("users/" + host).value(SavedVenues::kSavedKey), Value::array({"s1", "v1", "v2"}));
  EXPECT_EQ(tab.savedVenues()->savedIds(), QStringList({"s1", "v1", "v2"}));
}

TEST_F(CardEditorsTest, ATapOnAChosenVenueTakesItOutOfTheChoiceButLeavesItOffered) {
  IconsEditor editor(put("a", [](Activity& a) { a.presenceIds = {"v1", "v2", "gone"}; }));
  // The offered and the chosen venues are two lists. A tap changes only the chosen one, so the
  // offered order stays put while the chosen order follows the taps.
  editor.tapVenue("v1");
  EXPECT_EQ(editor.venues(), QStringList({"v2", "gone"}));
  EXPECT_EQ(editor.savedVenues(), QStringList({"v1", "v2", "gone"})) << "still offered";
  // Chosen again, it goes last.
  editor.tapVenue("v1");
  EXPECT_EQ(editor.venues(), QStringList({"v2", "gone", "v1"}));
  EXPECT_EQ(stored("a", "presence_ids"), Value::array({"v1", "v2", "gone"})) << "nothing before ok";
}

TEST_F(CardEditorsTest, ALongPressedVenueChipLeavesTheIconsSheetsListsOnlyAfterAsking) {
  IconsEditor editor(put("a", [](Activity& a) { a.presenceIds = {"v1", "v2", "v3"}; }));
  editor.tapVenue("v1");  // saved but not chosen
  editor.requestForgetVenue("v1");
  answerAlert("cancel");
  // A no has no visible result to wait for. The pause gives a wrong removal the time to show
  // itself before the lists are compared.
  QTest::qWait(50);
  EXPECT_EQ(editor.savedVenues(), QStringList({"v1", "v2", "v3"}));
  editor.requestForgetVenue("v1");
  OverlayService::instance().dismissTop();  // dismissed: no
  QTest::qWait(50);
  EXPECT_EQ(editor.savedVenues(), QStringList({"v1", "v2", "v3"}));
  editor.requestForgetVenue("v1");
  answerAlert("confirm");
  ASSERT_TRUE(waitFor([&] { return editor.savedVenues() == QStringList({"v2", "v3"}); }));
  EXPECT_EQ(editor.venues(), QStringList({"v2", "v3"}));
  // The second argument is the answer to the question, so this call skips the dialog. v2 is chosen
  // as well as offered, unlike v1 above.
  run(editor.forgetVenue("v2", true));  // a chosen one leaves both lists
  EXPECT_EQ(editor.savedVenues(), QStringList{"v3"});
  EXPECT_EQ(editor.venues(), QStringList{"v3"});
  EXPECT_EQ(stored("a", "presence_ids"), Value::array({"v1", "v2", "v3"})) << "nothing before ok";
  // Confirm also needs a main icon, which the fixture's activity brings along, so only the venues
  // matter here.
  EXPECT_TRUE(run(editor.confirm()));
  EXPECT_EQ(stored("a", "presence_ids"), Value::array({"v3"}));
}

// The places steps, as the backend's steps answer them (and refuse a call without its argument).
class FakePlaces : public platform::functions::FunctionsBackend {
 public:
  // Set by a test to make every later step fail as unavailable.
  bool down = false;
  // The data of the latest search, so a test can see around which point the editor looked.
  QVariantMap lastSearch;
  // Unwraps the data object of the payload and answers in the same envelope. Both throws happen
  // inside the coroutine, so the caller meets them when it awaits the task, as it would a failed
  // remote call. Only "p1" has details, and the search answers with that one place whatever the
  // words are.
  QCoro::Task<QByteArray> invoke(platform::Caller, QString name, QByteArray payload) override {
    if (down) throw Error(errc::kUnavailable, QStringLiteral("places are down"));
    const QVariantMap data =
        QJsonDocument::fromJson(payload).object().toVariantMap().value("data").toMap();
    if (name == QLatin1String("placesSearch")) {
      lastSearch = data;
      co_return R"({"data":{"places":[{"place_id":"p1","description":"Pier 3, Harbour"}]}})";
    }
    if (data.value("place_id").toString() != "p1")
      throw Error(errc::kInvalidArgument, QStringLiteral("\"place_id\" is empty"));
    co_return R"({"data":{"formatted_address":"Pier 3, Harbour Road 1","geometry":{"location":{"lat":60.5,"lng":24.5}},"address_components":[]}})";
  }
};

TEST_F(CardEditorsTest, AnAddressIsAChosenPlaceWithItsPointOrTheTypedWordsWithoutOne) {
  auto places = std::make_shared<FakePlaces>();
  // The editor reaches the places steps through the registry, so the fake has to be registered
  // before the first search.
  PluginRegistry::instance()
      .registrar(QStringLiteral("functions"))
      .provide(std::make_shared<platform::functions::CallableFunctions>(
          places, std::make_shared<platform::FixedCallerIdentity>(platform::Caller{})));
  QStringList sunk;
  // Collects the codes of errors that reach the sink instead of a caller. An exception_ptr can
  // only be inspected by throwing it again, hence the try block. Errors of other types are not
  // caught here.
  setErrorSink([&](std::exception_ptr error, const QString&) {
    try {
      std::rethrow_exception(error);
    } catch (const Error& e) {
      sunk.append(e.code());
    }
  });
  AddressEditor editor(put("a", [](Activity& a) {
    a.address = "Old place";
    a.geo = GeoPoint{1, 2};
  }));
  // Remembered so that the failed city step further down can be shown to have left the field
  // alone.
  const Value cityBefore = doc("activities/a").value("city");
  run(editor.search("pier"));
  EXPECT_EQ(places->lastSearch.value("lat").toDouble(), 1) << "looked for around the old point";
  ASSERT_EQ(editor.suggestions().size(), 1);
  // A found place goes to the map first: nothing is written and the sheet stays open until the
  // address card's Save answers with it.
  MapPickerLogic picker;
  // This connection takes the place of the page that joins the sheet to the map. choose hands the
  // found place over through the signal, and its false tells the sheet to stay open.
  QObject::connect(&editor, &AddressEditor::placeFound, &picker, &MapPickerLogic::showPlace);
  EXPECT_FALSE(run(editor.choose(0)));
  EXPECT_EQ(stored("a", "address"), Value("Old place"));
  EXPECT_EQ(stored("a", "geo"), Value(GeoPoint{1, 2}));
  EXPECT_EQ(picker.addressText(), "Pier 3, Harbour Road 1");
  EXPECT_EQ(QPointF(picker.latitude(), picker.longitude()), QPointF(60.5, 24.5)) << "the marker";
  // Only this step writes the address and the point, both from the picker's answer. The text is
  // the formatted address from the details, not the shorter description in the suggestion.
  run(editor.usePicked(picker.save().toMap()));
  EXPECT_EQ(stored("a", "address"), Value("Pier 3, Harbour Road 1"));
  EXPECT_EQ(stored("a", "geo"), Value(GeoPoint{60.5, 24.5}));
  // Naming the city needs a reverse geocoder, which this desktop lacks: the step fails on its
  // own, uncaught by the card, and writes nothing.
  ASSERT_TRUE(waitFor([&] { return !sunk.isEmpty(); }));
  EXPECT_EQ(sunk, QStringList{errc::kUnimplemented});
  EXPECT_EQ(doc("activities/a").value("city"), cityBefore);

  // What the map picker answers with: a tapped point stands as its own address.
  run(editor.usePicked(MapPickerLogic::pointResult(QPointF(59.437, 24.745))));
  // A bare point is written out with five decimals as its own address: 59.437 becomes 59.43700.
  // The stored point keeps the numbers it was given.
  EXPECT_EQ(stored("a", "address"), Value("59.43700, 24.74500"));
  EXPECT_EQ(stored("a", "geo"), Value(GeoPoint{59.437, 24.745}));
  // A result without a usable point writes nothing.
  run(editor.usePicked({{"formatted_address", "Nowhere"},
                        {"geometry", QVariantMap{{"location", QVariantMap{{"lat", 91}}}}}}));
  // Latitude 91 is beyond the pole at 90 and the longitude is missing, so the whole result is
  // dropped. The address "Nowhere" is not kept without its point.
  EXPECT_EQ(stored("a", "address"), Value("59.43700, 24.74500"));

  // A place whose details cannot be read: its words are written without a point, and the sheet
  // closes.
  places->down = true;
  // The suggestions from the first search are still there, so index 0 is valid. With the details
  // out of reach, the suggestion's description becomes the address, and the old point is removed
  // so that it does not stand beside another place's words.
  EXPECT_TRUE(run(editor.choose(0)));
  EXPECT_EQ(stored("a", "address"), Value("Pier 3, Harbour"));
  EXPECT_FALSE(doc("activities/a").contains("geo"));

  run(editor.search("market"));
  EXPECT_TRUE(editor.searchFailed());
  EXPECT_TRUE(editor.suggestions().isEmpty());
  // Typed words are trimmed before they are stored, and like a place without details they leave
  // the activity with no point.
  run(editor.useTyped(" Market square "));
  EXPECT_EQ(stored("a", "address"), Value("Market square"));
  EXPECT_FALSE(doc("activities/a").contains("geo")) << "never the point of another place";
  // The sink captures a local list by reference, so it has to be taken out before this test
  // returns.
  setErrorSink({});
}

TEST_F(CardEditorsTest, MyLocationCentresTheSheetOnTheDeviceOnlyWhenAskedAndAFailureSaysSo) {
  auto device = std::make_shared<test::FakeDevicePosition>();
  ServiceRegistry::instance().put(std::make_shared<LocationService>(device));
  AddressEditor editor(put("a", [](Activity& a) { a.geo = GeoPoint{1, 2}; }));
  EXPECT_EQ(editor.point().toMap().value("latitude").toDouble(), 1) << "the activity's own point";
  EXPECT_EQ(device->fixes, 0) << "nobody asked yet";
  run(editor.useDevicePosition());
  // The sheet's centre moves to the device, but the activity's stored point does not: the position
  // only helps the member to look around.
  EXPECT_EQ(editor.point().toMap().value("latitude").toDouble(), 48.85);
  EXPECT_FALSE(editor.locating());
  EXPECT_TRUE(doc("activities/a").value("geo") == Value(GeoPoint{1, 2})) << "nothing written";

  // Without a point of its own, the editor has an invalid variant for its centre and no default
  // coordinates.
  AddressEditor fresh(put("b", [](Activity& a) { a.geo.reset(); }));
  EXPECT_FALSE(fresh.point().isValid());
  // A new service replaces the one that has already had a position, so the second editor starts
  // with a service that has never had a fix. The device is switched off before that service is
  // used.
  ServiceRegistry::instance().remove<LocationService>();
  device->enabled = false;
  ServiceRegistry::instance().put(std::make_shared<LocationService>(device));
  run(fresh.useDevicePosition());
  EXPECT_FALSE(fresh.point().isValid());
  EXPECT_EQ(test::toastTexts().last(), "Unable to get current location");
}

TEST_F(CardEditorsTest, CreateSheetOrdersItsCarouselAndNeedsANameAndAnIcon) {
  auto tab = std::make_shared<InvitationsLogic>(InvitationsLogic::Dependencies{
      .member = [this] { return std::optional<models::Person>(models::Person{.uid = host}); }});
  // The name being typed belongs to the tab's logic, not to the sheet, so two sheets given the
  // same logic share it.
  auto& logic = ServiceRegistry::instance().put(tab);
  CreateInvitationSheetLogic sheet;
  sheet.setTabLogic(&logic);
  // The identity is the tag of an icon or the id of a venue, which lets one list show the order of
  // both kinds.
  const auto identities = [&] {
    QStringList out;
    for (const QVariant& item : sheet.playlist())
      out.append(item.toMap().value("identity").toString());
    return out;
  };
  // The result of a tap tells whether the entry is chosen afterwards: true here, false when Music
  // is tapped again below.
  EXPECT_TRUE(sheet.tapIcon("Music"));
  sheet.tapIcon("Food");
  EXPECT_TRUE(sheet.tapVenue("v1"));
  EXPECT_EQ(identities(), (QStringList{"Music", "Food", "v1"}));
  EXPECT_EQ(sheet.playlist().first().toMap().value("slot"), "main");
  EXPECT_EQ(sheet.playlist().last().toMap().value("slot"), "place");
  // Catalogue icons play over their bundled scene picture; an alias has none.
  const QString picture = sheet.playlist().first().toMap().value("image").toString();
  EXPECT_EQ(picture, "qrc:/marovine/describe_icon_scenes/music.jpg");
  EXPECT_TRUE(QFile::exists(picture.mid(3))) << "bundled with the app";
  sheet.tapIcon("Travel");
  // Travel borrows its glyph and texts from another entry, but the scenes cover only the choosable
  // tags, so it has no picture and its own tag serves as the title.
  EXPECT_EQ(sheet.playlist().last().toMap().value("image"), QString());
  EXPECT_EQ(sheet.playlist().last().toMap().value("title"), "Travel");
  // In this sheet a second tap removes an icon even when it is not the main one. In the icons
  // editor the same tap would have made it the main icon.
  sheet.tapIcon("Travel");
  EXPECT_FALSE(sheet.tapIcon("Music"));
  // The main icon is the first chosen one that is left, so Food moves up when Music goes. When
  // Music returns it is placed after the venue: the carousel follows the order of choosing and
  // does not group icons and venues.
  EXPECT_EQ(sheet.mainTag(), "Food");
  sheet.tapIcon("Music");
  EXPECT_EQ(identities(), (QStringList{"Food", "v1", "Music"})) << "chosen again: at the end";

  // Swipes over the matrix.
  sheet.matrixDragMoved(-20);
  EXPECT_EQ(sheet.tab(), 0);
  sheet.matrixDragMoved(-20);
  EXPECT_EQ(sheet.tab(), 1);
  sheet.matrixDragMoved(-50);
  EXPECT_EQ(sheet.tab(), 1);
  sheet.matrixDragEnded(400);
  EXPECT_EQ(sheet.tab(), 0) << "a fast fling back";

  EXPECT_FALSE(run(sheet.create()));
  EXPECT_EQ(sheet.nameError(), tr("invitationNameIsRequired"));
  logic.setName("Picnic");
  // The name is now set, so this sheet gets past the first check and fails on the second. A venue
  // alone does not count as a main icon.
  CreateInvitationSheetLogic venuesOnly;
  venuesOnly.setTabLogic(&logic);
  venuesOnly.tapVenue("v1");
  EXPECT_FALSE(run(venuesOnly.create()));
  EXPECT_EQ(test::toastTexts().last(), tr("mainIconIsRequired"));
  EXPECT_TRUE(run(sheet.create())) << test::toastTexts().join(" | ").toStdString();
  const auto made = run(store.collection("activities").get());
  ASSERT_EQ(made.size(), 1);
  // The mixed carousel order is split when it is stored: icons and venues go into separate fields,
  // each in the order of choosing, so Food is the main icon.
  EXPECT_EQ(made.docs().first().data().value("icons"), Value::array({"Food", "Music"}));
  EXPECT_EQ(made.docs().first().data().value("presence_ids"), Value::array({"v1"}));
  run(logic.settled());
}

TEST_F(CardEditorsTest, CreateSheetOffersTheSavedVenuesWithTheirDetailsAndSavesItsEdits) {
  run(store.doc("commercial_presences/v1")
          .set({{"display_name", "Lumen"},
                {"address", " Quay 2 "},
                {"logo_url", "http://cdn.example/lumen.png"},
                {"gallery_urls", Value::array({"//cdn.example/hall.jpg"})}}));
  run(store.doc("commercial_presences/v2").set({{"public_bio", "Jazz cellar"}}));
  run(store.doc("commercial_presences/v3").set({{"display_name", "Not saved"}}));
  auto tab = std::make_shared<InvitationsLogic>(InvitationsLogic::Dependencies{
      .member = [this] { return std::optional<models::Person>(models::Person{.uid = host}); }});
  auto& logic = ServiceRegistry::instance().put(tab);
  run(logic.settled());
  // Sets the saved venues directly. "gone" has no document in the store, which lets the sheet show
  // what it does for a venue without details.
  logic.savedVenues()->setLists({"v1", "v2", "gone"}, {});
  CreateInvitationSheetLogic sheet;
  sheet.setTabLogic(&logic);
  EXPECT_EQ(sheet.savedVenues(), QStringList({"v1", "v2", "gone"}));
  const auto item = [&](int at) { return sheet.playlist().at(at).toMap(); };
  sheet.tapVenue("v1");
  sheet.tapVenue("v2");
  sheet.tapVenue("gone");
  // The details arrive after the taps, each venue on its own, so the wait names one field from
  // each of the two venues that have a document.
  ASSERT_TRUE(waitFor([&] {
    return item(0).value("title") == "Lumen" && item(1).value("subtitle") == "Jazz cellar";
  }));
  EXPECT_EQ(item(0).value("title"), "Lumen");
  // The address is trimmed and comes before the bio, which v2 shows only because it has no address
  // yet. A venue without a document falls back to the general venue label.
  EXPECT_EQ(item(0).value("subtitle"), "Quay 2");
  // The picture address in the gallery has no scheme and is given https.
  EXPECT_EQ(item(0).value("image"), "https://cdn.example/hall.jpg") << "the gallery comes first";
  // A venue without a display name is titled with its id.
  EXPECT_EQ(item(1).value("title"), "v2");
  EXPECT_EQ(item(1).value("subtitle"), "Jazz cellar");
  EXPECT_EQ(item(2).value("subtitle"), tr("venuesTab"));
  // A venue that gains its address later shows it at the next result.
  run(store.doc("commercial_presences/v2").update({{"address", "Cellar 1"}}));
  EXPECT_TRUE(waitFor([&] { return item(1).value("subtitle") == "Cellar 1"; }));

  // A venue found with the add button is saved and chosen; one already saved is left as it is.
  auto adding = sheet.addVenue();
  answerSheet("v1");
  run(std::move(adding));
  adding = sheet.addVenue();
  answerSheet("v9");
  run(std::move(adding));
  EXPECT_EQ(sheet.savedVenues(), QStringList({"v1", "v2", "gone", "v9"}));
  EXPECT_EQ(sheet.selectedVenues(), QStringList({"v1", "v2", "gone", "v9"}));

  // The taps are saved once the edits pause; a removal asks first and then leaves both lists.
  run(sheet.removeSavedVenue("v2", false));
  EXPECT_EQ(sheet.savedVenues(), QStringList({"v1", "v2", "gone", "v9"})) << "answered no";
  run(sheet.removeSavedVenue("v2", true));
  EXPECT_EQ(sheet.savedVenues(), QStringList({"v1", "gone", "v9"}));
  EXPECT_EQ(sheet.selectedVenues(), QStringList({"v1", "gone", "v9"}));
  // Saving waits for a pause in the edits, measured on the fixture's clock. Moving the clock by
  // the delay sets the write off, but the write itself still needs the event loop, hence the wait
  // that follows.
  m_clock.advance(SavedVenues::kPersistDelay);
  ASSERT_TRUE(waitFor([&] {
    return doc("users/" + host).value(SavedVenues::kSavedKey) == Value::array({"v1", "gone", "v9"});
  }));
  run(logic.settled());
}

TEST_F(CardEditorsTest, TheTabThumbFollowsADragAndSettlesOnTheNearerHalf) {
  // A switch 300 wide: halves of 150, a thumb 144 wide whose left edge stays within [3, 153].
  struct Case {
    double pointer;
    double left;
    int shown;
  };
  // The thumb is centred on the pointer, so its left edge is the pointer minus 72, held within the
  // limits. 149 gives 77 and 150 gives 78; 0 would give -72 and stops at 3; 400 would give 328 and
  // stops at 153. Past the middle at 150 the second half is shown.
  for (const Case& c : {Case{0, 3, 0}, Case{149, 77, 0}, Case{150, 78, 1}, Case{400, 153, 1}}) {
    CreateInvitationSheetLogic sheet;
    sheet.dragThumb(c.pointer, 300);
    EXPECT_DOUBLE_EQ(sheet.thumbDragLeft(), c.left) << c.pointer;
    EXPECT_EQ(sheet.shownTab(), c.shown) << "the bold half changes at half way: " << c.pointer;
    EXPECT_EQ(sheet.tab(), 0) << "chosen only when the drag ends";
    sheet.endThumbDrag();
    EXPECT_EQ(sheet.tab(), c.shown) << c.pointer;
    EXPECT_EQ(sheet.thumbDragLeft(), -1) << "back to rest";
  }
  CreateInvitationSheetLogic sheet;
  sheet.setTab(1);
  // A pointer at 100 puts the thumb's left edge at 100 - 72 = 28, on the first half, while the
  // second tab is still the chosen one.
  sheet.dragThumb(100, 300);
  EXPECT_EQ(sheet.shownTab(), 0);
  sheet.matrixDragEnded(-400);  // a swipe towards the venues, which are already shown
  EXPECT_EQ(sheet.thumbDragLeft(), 77 - 49) << "a swipe that switches nothing leaves the drag";
  sheet.matrixDragEnded(400);
  EXPECT_EQ(sheet.tab(), 0);
  EXPECT_EQ(sheet.thumbDragLeft(), -1) << "a swipe's switch clears the drag";
}

TEST_F(CardEditorsTest, TheIndicatorAdvancesEveryFourSecondsUnlessHeldOrAlone) {
  CreateInvitationSheetLogic sheet;
  QStringList shown;
  QObject::connect(&sheet, &CreateInvitationSheetLogic::showRequested,
                   [&](const QString& identity) { shown.append(identity); });
  sheet.tapIcon("Music");
  // This is longer than one full period, so a timer running with a single item would have fired.
  // The period begins only when there is a second item to go to.
  m_clock.advance(std::chrono::milliseconds(5000));
  EXPECT_TRUE(shown.isEmpty()) << "one item: nothing to advance to";
  sheet.tapIcon("Food");
  sheet.tapIcon("Arts");
  m_clock.advance(std::chrono::milliseconds(4200));
  EXPECT_EQ(sheet.indicatorIndex(), 1);
  EXPECT_EQ(shown, QStringList{"Food"});
  sheet.setHeld(true);
  m_clock.advance(std::chrono::milliseconds(10000));
  EXPECT_EQ(sheet.indicatorIndex(), 1) << "held";
  // Letting go starts a full new period and does not resume the old one. The two steps below, 4199
  // ms and then 1 ms, find the exact moment it ends.
  sheet.setHeld(false);
  m_clock.advance(std::chrono::milliseconds(4199));
  EXPECT_EQ(sheet.indicatorIndex(), 1) << "4.2 s after the lift, not before";
  m_clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(sheet.indicatorIndex(), 2);
  m_clock.advance(std::chrono::milliseconds(4200));
  EXPECT_EQ(sheet.indicatorIndex(), 0) << "round again";
  // Picking the current item does not move the index but still sends the signal, so the carousel
  // can be brought back to that item.
  sheet.pickIndicator(0);
  EXPECT_EQ(shown.last(), "Music") << "the current one is reported again";
  sheet.setIndicatorIndex(2);
  // Arts is the third item, and this tap removes it. Index 2 no longer exists in a list of two, so
  // the indicator returns to the start.
  sheet.tapIcon("Arts");
  EXPECT_EQ(sheet.indicatorIndex(), 0) << "past the end: the first";
}

TEST_F(CardEditorsTest, TheIndicatorStaysStillWhenTheDesktopReducesMotion) {
  CreateInvitationSheetLogic sheet;
  sheet.setReduceMotion(true);
  sheet.tapIcon("Music");
  sheet.tapIcon("Food");
  // 20 seconds would hold several periods. An unchanged index therefore means that no timer is
  // running, not that its moment has yet to come.
  m_clock.advance(std::chrono::milliseconds(20000));
  EXPECT_EQ(sheet.indicatorIndex(), 0) << "reduced motion: no advance";
  sheet.setReduceMotion(false);
  m_clock.advance(CreateInvitationSheetLogic::kAutoAdvance);
  EXPECT_EQ(sheet.indicatorIndex(), 1) << "the setting came back: the timer restarted";
  sheet.setReduceMotion(true);
  m_clock.advance(std::chrono::milliseconds(20000));
  EXPECT_EQ(sheet.indicatorIndex(), 1) << "a running timer stops too";

  // A dragged carousel scrubs the strip until it settles; a move that names no mode keeps it.
  sheet.setIndicatorIndex(0, true);
  EXPECT_TRUE(sheet.indicatorScrubbing());
  sheet.setIndicatorIndex(1);
  EXPECT_TRUE(sheet.indicatorScrubbing());
  // The spy is made after scrubbing began, so it counts only the change back. That change has to
  // be signalled even though the index stays at 1, and a repeat of the same call must stay silent.
  QSignalSpy settled(&sheet, &CreateInvitationSheetLogic::indicatorScrubbingChanged);
  sheet.setIndicatorIndex(1, false);
  EXPECT_EQ(settled.count(), 1) << "the same index, settled: the strip still slides into place";
  EXPECT_FALSE(sheet.indicatorScrubbing());
  sheet.setIndicatorIndex(1, false);
  EXPECT_EQ(settled.count(), 1) << "nothing changed";
}

}  // namespace
}  // namespace mrv
