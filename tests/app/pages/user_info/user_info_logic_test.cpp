/*
 * Tests the controller behind a member's profile page against a backend with access rules, as seen
 * by the host, a friend, a follower, a friend's friend, a stranger and a signed-out visitor. Most
 * tests change stored documents, call open() to sign a viewer in and start a controller, then
 * compare its state, the toasts or what was written back. open() returns once the first reads have
 * answered, so anything that settles later is awaited separately. Timed behaviour is driven by
 * advancing the fixture's clock; a short real wait precedes checks that something did not happen.
 */
#include <gtest/gtest.h>

#include "../../services/fake_device_position.h"
#include "app/services/location_service.h"
#include "app/services/pending_web_activity_login_join_service.h"
#include "app/services/share_entries.h"
#include "engine/error_sink.h"
#include "user_info_fixture.h"

namespace mrv::test {
namespace {

using platform::store::DateTime;
using platform::store::MapValue;
using platform::store::Value;

// The host's activities, one per audience, published a second apart in this order.
class UserInfoLogicTest : public UserInfoTest {
 protected:
  // The base set-up creates the accounts, friendships and the groups gBob and gNobody that these
  // activities refer to, so it runs first.
  void SetUp() override {
    UserInfoTest::SetUp();
    publish("pub");
    publish("friends", [](models::Activity& a) { a.allowStrangersToSee = false; });
    publish("grpBob", [](models::Activity& a) {
      a.allowStrangersToSee = false;
      a.groups = {"gBob"};
    });
    publish("grpNobody", [](models::Activity& a) {
      a.allowStrangersToSee = false;
      a.groups = {"gNobody"};
    });
    publish("fof", [](models::Activity& a) {
      a.allowStrangersToSee = false;
      a.allowGroupsFriendToSee = true;
    });
    publish("draft", [](models::Activity& a) { a.state = models::ActivityState::notScheduled; });
    publish("unseen", [](models::Activity& a) { a.invisible = true; });
  }
  // Hides the base publish for the tests here. The clock moves a second before each one, which
  // keeps "newest first" unambiguous. The friends' friends audience is switched off before the
  // change runs, so a change can switch it on again, as "fof" does.
  models::Activity publish(const QString& id,
                           const std::function<void(models::Activity&)>& change = {}) {
    m_clock.advance(std::chrono::seconds(1));
    return UserInfoTest::publish(id, [&](models::Activity& a) {
      a.allowGroupsFriendToSee = false;
      // The default argument is an empty function, and calling one would throw.
      if (change) change(a);
    });
  }
};

// Who looks decides what the invitations tab lists; every list is a query the backend's rules let
// that viewer make, so nothing a viewer may not see is ever sent to its copy of the app.
TEST_F(UserInfoLogicTest, TheInvitationsTabListsWhatEachViewerMaySee) {
  // Order counts in the host's row only; the others are compared as sets. Dan's row lacks "pub"
  // although eve, a plain stranger, gets it: a friend in common leads to a different list, not a
  // longer one.
  const struct {
    const char* viewer;
    QStringList expected;
    const char* why;
  } rows[] = {
      {"host",
       {"draft", "fof", "grpNobody", "grpBob", "friends", "pub"},
       "own: unpublished too, newest first, never the invisible one"},
      {"bob", {"pub", "friends", "grpBob", "fof"}, "a friend: all friends and his own group"},
      {"carol", {"pub"}, "a follower is a stranger"},
      {"dan", {"fof"}, "a stranger with a friend in common: what friends' friends may see"},
      {"eve", {"pub"}, "a stranger: what the host opened to strangers"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    UserInfoLogic& logic = open(row.viewer, "host");
    const bool own = QLatin1String(row.viewer) == QLatin1String("host");
    QStringList expected = row.expected;
    if (!own) expected.sort();
    const auto listed = [&] {
      QStringList ids = invitationIds(logic);
      if (!own) ids.sort();
      return ids;
    };
    // A friend's list widens once the groups that hold the friend are known.
    waitFor([&] { return listed() == expected; });
    // The result of the wait above is not checked; on a timeout this comparison fails and prints
    // both lists.
    EXPECT_EQ(listed(), expected);
    EXPECT_EQ(logic.invitationsStatus(), "list");
    if (QLatin1String(row.viewer) == QLatin1String("bob")) {
      // Only a friend's list marks what it showed as seen.
      const auto viewed = [&] {
        QStringList ids;
        for (const Value& v : stored("users/" + uid("bob")).value("viewed_activities").toArray())
          ids << v.toString();
        ids.sort();
        return ids;
      };
      // The seen marks are written to bob's own member document after the list shows, so they are
      // awaited too. All four listed activities must be there.
      waitFor([&] { return viewed() == expected; });
      EXPECT_EQ(viewed(), expected);
    }
  }
  // Checked after every row has run, so any mark written while these three were looking would have
  // had the later rows' time to arrive.
  for (const char* stranger : {"eve", "dan", "carol"})
    EXPECT_TRUE(stored("users/" + uid(stranger)).value("viewed_activities").toArray().isEmpty())
        << stranger;
}

TEST_F(UserInfoLogicTest, AScanLeadsToTheAboutTabAndAsksForNoInvitations) {
  UserInfoLogic& friendView = open("bob", "host", {.fromScanner = true});
  EXPECT_EQ(friendView.invitationsStatus(), "scanHint");
  EXPECT_TRUE(friendView.invitations().isEmpty());
  // The friend's page reaches the second tab without this test moving the clock; the stranger's
  // page below is given the scanner delay first.
  ASSERT_TRUE(waitFor([&] { return friendView.tabIndex() == 1; }));

  // A stranger's page turns once more when the edge answers "not connected", and only once.
  UserInfoLogic& strangerView = open("eve", "host", {.fromScanner = true});
  m_clock.advance(UserInfoLogic::kScannerAboutDelay);
  ASSERT_TRUE(waitFor([&] { return strangerView.tabIndex() == 1; }));
  // Going back to the first tab makes another turn visible. The edge then changes from none to
  // follow and the delay passes again, yet the tab must stay where the viewer put it.
  strangerView.setTabIndex(0);
  follow("eve", "host");
  ASSERT_TRUE(waitFor([&] { return strangerView.edge() == "follow"; }));
  m_clock.advance(UserInfoLogic::kScannerAboutDelay);
  // A turn that should not happen gets real time to run before the tab is read.
  QTest::qWait(50);
  EXPECT_EQ(strangerView.tabIndex(), 0);

  // One's own profile stays on the first tab.
  UserInfoLogic& own = open("host", "host", {.fromScanner = true});
  m_clock.advance(UserInfoLogic::kScannerAboutDelay);
  QTest::qWait(50);
  EXPECT_EQ(own.invitationsStatus(), "scanHint");
  EXPECT_EQ(own.tabIndex(), 0);
}

TEST_F(UserInfoLogicTest, AnOpenedForActivityTheViewerMayNotSeeIsClosedWithItsReason) {
  // The same activity, "friends", is closed for eve and stays for bob, so the edge between viewer
  // and host decides. The host keeps even the activity shared with an empty group.
  const struct {
    const char* viewer;
    const char* activity;
    const char* toast;  // "" for none
    bool stays;
  } rows[] = {
      {"eve", "friends", "activityShareFriendsOnlyHint", false},
      {"bob", "friends", "", true},
      {"host", "grpNobody", "", true},
      {"eve", "pub", "", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.viewer) + " " + row.activity);
    // Toasts outlive a page, so those of the row before are cleared before the next page opens.
    OverlayService::instance().clear();
    UserInfoLogic& logic = open(row.viewer, "host", {.invitationId = QString(row.activity)});
    ASSERT_TRUE(waitFor([&] { return logic.idle(); }));
    EXPECT_EQ(logic.state()->selectedActivityId(), row.stays ? QString(row.activity) : QString());
    // Tests the first character: an empty string means that no toast at all may appear.
    if (*row.toast) {
      EXPECT_TRUE(toastTexts().contains(tr(row.toast)));
    } else {
      EXPECT_TRUE(toastTexts().isEmpty()) << toastTexts().join("|").toStdString();
    }
    if (row.stays) {
      ASSERT_TRUE(logic.sharedActivity().has_value());
      EXPECT_EQ(logic.sharedActivity()->id, QString(row.activity));
    }
  }
  // A deleted activity: said once, and no card stays open.
  run(backendStore.doc("activities/pub").update({{"deleted_at", DateTime::now(true)}}));
  // The document stays in the store with a deletion time. Bob could open "pub" a moment ago, so
  // its closing now comes from that mark alone; the exact list also rules out a second toast.
  OverlayService::instance().clear();
  UserInfoLogic& logic = open("bob", "host", {.invitationId = QStringLiteral("pub")});
  EXPECT_EQ(logic.state()->selectedActivityId(), QString());
  EXPECT_EQ(toastTexts(), QStringList{tr("activityNotExists")});
}

TEST_F(UserInfoLogicTest, TheLastOnlineTimeHidesUntilTheLatestBoughtHidingEnds) {
  run(backendStore.doc("users/" + uid("host")).update({{"onlined_at", DateTime::now(true)}}));
  // Adds one bought hiding to the host's store list, ending the given number of seconds from now;
  // a negative number means it has already ended.
  const auto hideUntil = [&](const QString& id, qint64 seconds) {
    run(backendStore.doc(QStringLiteral("users/%1/store_list/%2").arg(uid("host"), id))
            .set({{"type", "hideOnlineTime"}, {"end_at", DateTime::now(true).addSecs(seconds)}}));
  };
  // Two hours and one minute ago: the spare minute keeps the text at "2 hours ago" whatever small
  // time passes before it is read.
  run(backendStore.doc("users/" + uid("host"))
          .update({{"onlined_at", DateTime::now(true).addSecs(-2 * 3600 - 60)}}));
  EXPECT_TRUE(open("bob", "host").lastOnlineVisible()) << "nothing bought";
  EXPECT_EQ(open("bob", "host").lastOnlineText(), "2 hours ago");
  hideUntil("old", -3600);
  EXPECT_TRUE(open("eve", "host").lastOnlineVisible()) << "the hiding has ended";
  // The ended item stays in the list beside this one, so the later of the two end times has to
  // decide.
  hideUntil("running", 3600);
  UserInfoLogic& hidden = open("eve", "host");
  EXPECT_FALSE(hidden.lastOnlineVisible()) << "the latest end lies ahead";
  EXPECT_TRUE(hidden.lastOnlineText().isEmpty());
  // A member who never went online reads so, when shown.
  EXPECT_EQ(open("host", "eve").lastOnlineText(), tr("neverOnline"));
}

// A member without a document is missing, unless the page was opened for an activity: then the
// host fields of the activity's public copy stand in for it.
TEST_F(UserInfoLogicTest, AMissingMemberFallsBackToThePublicCopyOfTheOpenedForActivity) {
  // Only the member document goes; dan's account and friendships remain.
  run(backendStore.doc("users/" + uid("dan")).remove());
  EXPECT_EQ(open("bob", "dan").status(), "missing");
  const struct {
    const char* id;
    const char* gender;
    const char* expected;
  } rows[] = {{"w1", "Female", "secret"}, {"w2", " female ", "female"}, {"w3", "male", "male"}};
  // Gender is trimmed but its case is kept: " female " is recognised, while "Female" is not and
  // turns into "secret".
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    run(backendStore.doc(QStringLiteral("activities_web/") + row.id)
            .set({{"uid", uid("dan")},
                  {"username", " Dana "},
                  {"usergender", row.gender},
                  {"userphoto", "https://img.example/dana.jpg"}}));
    // The tag includes the activity id, so each row opens a page of its own and not the one
    // before.
    UserInfoLogic& logic = open("bob", "dan", {.invitationId = QString(row.id)});
    ASSERT_TRUE(waitFor([&] { return logic.status() == "ready"; }));
    EXPECT_EQ(logic.username(), "Dana");
    EXPECT_EQ(logic.gender(), row.expected);
    EXPECT_EQ(logic.photos(), QStringList{"https://img.example/dana.jpg"});
  }
}

// The join sheet of an activity a visitor marked before signing in opens by itself, once, a moment
// after the page shows.
TEST_F(UserInfoLogicTest, TheJoinSheetOpensOnceAfterALoginMadeToJoin) {
  const auto sheetOpen = [] {
    return OverlayService::instance().topLayer(OverlayService::LayerKind::Sheet) >= 0;
  };
  // The mark is set before the page opens, as it would be by a visitor who chose to join and then
  // signed in.
  PendingWebActivityLoginJoinService::markAutoOpenJoinForm(QStringLiteral("pub"));
  open("eve", "host", {.invitationId = QStringLiteral("pub")});
  QTest::qWait(50);
  EXPECT_FALSE(sheetOpen()) << "not before the delay";
  m_clock.advance(UserInfoLogic::kJoinSheetDelay);
  ASSERT_TRUE(waitFor(sheetOpen));
  // The sheet has to be gone before the second opening, or the last check would find this one.
  OverlayService::instance().clear();

  // open() removes the earlier controller and starts a new one under the same tag. The mark is not
  // set again, so a sheet here would mean that the first opening had not used it up.
  open("eve", "host", {.invitationId = QStringLiteral("pub")});
  m_clock.advance(UserInfoLogic::kJoinSheetDelay);
  QTest::qWait(100);
  EXPECT_FALSE(sheetOpen()) << "reopening the page does not open it again";
}

// A visitor's list holds the opened-for activity (its public copy) once it is read.
TEST_F(UserInfoLogicTest, AVisitorsListIsTheOpenedForActivityOnceRead) {
  // A signed-out visitor is served from the public copy, so the stored activity is copied there
  // under the same id.
  run(backendStore.doc("activities_web/pub").set(stored("activities/pub")));
  UserInfoLogic& logic = open(nullptr, "host", {.invitationId = QStringLiteral("pub")});
  EXPECT_EQ(logic.invitationsStatus(), "list");
  EXPECT_EQ(invitationIds(logic), QStringList{"pub"});
}

TEST_F(UserInfoLogicTest, APositionThatCannotBeHadGoesToTheErrorSink) {
  QStringList sunk;
  // The sink holds a reference to the local list, so it has to be replaced before the test
  // returns; the last line does that.
  setErrorSink(
      [&](std::exception_ptr error, const QString&) { sunk.append(describeException(error)); });
  auto device = std::make_shared<FakeDevicePosition>();
  device->enabled = false;
  LocationService location(device);
  // Built by hand instead of through open(), because the location service has to be swapped before
  // the controller starts. Recording the tag lets the fixture's tear-down remove the controller.
  viewAs("bob");
  auto deps = UserInfoLogic::Dependencies::fromApp();
  deps.location = &location;
  const QString tag = UserInfoLogic::tagFor(uid("host"), std::nullopt, std::nullopt, std::nullopt);
  tags.append(tag);
  UserInfoLogic& logic = ServiceRegistry::instance().put(
      std::make_shared<UserInfoLogic>(uid("host"), std::nullopt, std::nullopt, std::nullopt, deps),
      PutOptions{.tag = tag});
  // Exactly one error must arrive, and the viewer's position stays invalid instead of taking some
  // default.
  EXPECT_TRUE(waitFor([&] { return sunk.size() == 1; }));
  EXPECT_FALSE(logic.state()->viewerPosition().isValid());
  setErrorSink({});
}

// eve is befriended with both the host and bob, carol with bob: what a viewer shares with the
// host depends on the edge between them.
TEST_F(UserInfoLogicTest, MutualFriendsAreThoseOfBothFriendListsAndNoneAcrossAFollow) {
  run(backendStore.doc("users/" + uid("bob"))
          .update({{"photos", Value::array({"https://img.example/bob.jpg"})}}));
  // The host's friends are now bob and eve, and bob's are the host, dan, eve and carol. Dan's only
  // friend is bob, so he shares bob with the host, while bob shares eve. Carol has bob in common
  // as well, but her follow leaves the list empty.
  befriend("eve", "host");
  befriend("eve", "bob");
  befriend("carol", "bob");
  // Photos run parallel to the uids: eve has none, so her place holds an empty string and the two
  // lists keep the same length.
  const struct {
    const char* viewer;
    QStringList mutual;
    QStringList photos;
    const char* why;
  } rows[] = {
      {"dan", {uid("bob")}, {"https://img.example/bob.jpg"}, "a stranger with a friend in common"},
      {"bob", {uid("eve")}, {""}, "a friend sees what the two share"},
      {"carol", {}, {}, "carol follows the host"},
  };
  for (const auto& row : rows) {
    UserInfoLogic& logic = open(row.viewer, "host");
    // The mutual friends load apart from what open() waits for, so they are awaited on their own.
    ASSERT_TRUE(waitFor([&] { return logic.mutualLoaded(); })) << row.why;
    EXPECT_EQ(logic.mutualFriendUids(), row.mutual) << row.why;
    EXPECT_EQ(logic.mutualFriendPhotos(), row.photos) << row.why;
  }
}

// dan otherwise sees the host's invitation for friends' friends and their friend bob in common;
// a block either way leaves him nothing of the host's.
TEST_F(UserInfoLogicTest, MembersWhoBlockEachOtherGetNeitherInvitationsNorMutualFriends) {
  const struct {
    const char* blocker;
    const char* blocked;
  } rows[] = {{"host", "dan"}, {"dan", "host"}};
  for (const auto& row : rows) {
    run(backendStore.doc("users/" + uid(row.blocker))
            .update({{"hidden_from_search_uids", Value::array({uid(row.blocked)})}}));
    // Emptying the other side's list undoes the row before, so each row tests a block in one
    // direction only.
    run(backendStore.doc("users/" + uid(row.blocked))
            .update({{"hidden_from_search_uids", Value::array({})}}));
    UserInfoLogic& logic = open("dan", "host");
    // An empty list also describes a page still loading; waiting for the loaded flag makes the
    // empty results below real answers.
    ASSERT_TRUE(waitFor([&] { return logic.mutualLoaded(); })) << row.blocker;
    EXPECT_EQ(logic.mutualFriendUids(), QStringList()) << row.blocker << " blocks";
    EXPECT_EQ(invitationIds(logic), QStringList()) << row.blocker << " blocks";
  }
}

TEST_F(UserInfoLogicTest, ProfilesStackUnderTheirOwnTagsAndShareOneForTheSameArguments) {
  // Absent arguments still take their place in the tag: no activity is an empty part and an absent
  // flag reads "false". The second case shows that the scanner flag, though passed second, comes
  // last.
  EXPECT_EQ(UserInfoLogic::tagFor("abc", std::nullopt, std::nullopt, std::nullopt),
            "UserInfoLogic|abc||false|false");
  EXPECT_EQ(UserInfoLogic::tagFor("abc", true, false, QStringLiteral("a1")),
            "UserInfoLogic|abc|a1|false|true");
  QStringList forty;
  for (int i = 0; i < 40; ++i) forty << QStringLiteral("g%1").arg(i);
  // Of the 42 entries the empty one is dropped and "all" is kept in front, which leaves room for
  // 29 of the forty groups, g0 to g28.
  const QStringList ids =
      UserInfoLogic::groupIdsForActivityGroupsQuery(QStringList{"", "all", "g0"} + forty.mid(1));
  ASSERT_EQ(ids.size(), 30);
  EXPECT_EQ(ids.first(), "all");
  EXPECT_EQ(ids.mid(1), forty.mid(0, 29));
}

// The direct room of a pair is warmed up when a profile opens, so its chat opens at once.
TEST_F(UserInfoLogicTest, AProfileWarmsUpTheDirectRoomItsChatOpens) {
  viewAs("bob");
  std::optional<models::Room> opened;
  DirectChatService::Dependencies deps = RoomOpenerDependencies::fromApp();
  // Replaces the app's navigation, so the room that would be opened is caught here.
  deps.openRoom = [&](models::Room room) { opened = room; };
  DirectChatService& chats =
      ServiceRegistry::instance().put(std::make_shared<DirectChatService>(deps));
  const models::Room existing = run(chats.ensureRoom(uid("host")));
  // Creating the room also made it known to the service. Forgetting it again means that only
  // opening the profile can make the later check true.
  chats.invalidatePeer(uid("host"));
  // No peer, oneself and a blank uid have no direct room, so a prefetch must leave nothing behind
  // for them.
  for (const QString& nobody : {QString(), uid("bob"), QStringLiteral("  ")}) {
    chats.prefetchPeer(nobody);
    EXPECT_FALSE(chats.knows(nobody));
  }
  open("bob", "host");
  ASSERT_TRUE(waitFor([&] { return chats.knows(uid("host")); }));
  run(chats.openFromProfile(uid("host")));
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->id, existing.id) << "the room found, not a second one";
  // Counts every room in the store: the warm-up and the chat must both have found the first one.
  EXPECT_EQ(run(backendStore.collection("rooms").get()).size(), 1);
}

TEST_F(UserInfoLogicTest, AMemberReachedThroughAShareLinkIsAskedWithoutTheSheet) {
  UserInfoLogic& logic = open("eve", "host");
  // The mark names the host and is set before connecting, since connecting takes the share link
  // into account.
  ProfileShareEntry::mark(uid("host"));
  run(logic.connectFromProfileShare());
  // The link carries no token of the host's: the host decides, and is asked.
  EXPECT_EQ(toastTexts().last(), tr("connectHasSent"));
  // Asking must not create the friendship yet; the host gets exactly one notification instead.
  EXPECT_FALSE(
      run(backendStore.doc("friends/" + models::Friend::mutualFriendDocId(uid("eve"), uid("host")))
              .get())
          .exists());
  const auto letters =
      run(backendStore.collection("notifications").whereEqualTo("receiver_uid", uid("host")).get());
  EXPECT_EQ(letters.size(), 1);
}

}  // namespace
}  // namespace mrv::test
