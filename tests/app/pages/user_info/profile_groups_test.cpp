/*
 * Checks how a member files another member into their own groups from that member's profile. The
 * fixture writes people, friend edges and groups straight into the backend and signs in as the
 * host; the tests then open a profile through its route, or make the sheet's controller directly,
 * and compare what is shown with what is stored. The groups button depends on an edge between the
 * two members, and the sheet follows the stored groups live. Results arrive later than the taps
 * that cause them, so the tests wait for a condition before reading the store.
 */
#include <gtest/gtest.h>

#include <QQmlContext>

#include "app/components/group_list/group_list_bottom_sheet.h"
#include "app/i18n/translator.h"
#include "app/models/friend.h"
#include "app/models/group.h"
#include "app/navigation/routes.h"
#include "app/pages/invitation_detail/invitation_detail_fixture.h"
#include "app/pages/router/page_map.h"
#include "app/pages/user_info/user_info_fixture.h"
#include "app/services/user_service.h"
#include "backend/steps/explore_steps.h"

namespace mrv::test {
namespace {

using platform::store::DateTime;
using platform::store::Value;

// The host, signed in for real, looks at other members' profiles: bob is a friend, carol follows
// the host, and nobody links the host to the stranger "dan". The host has two groups, one of which
// holds bob already; bob has a group of his own.
class ProfileGroupsTest : public InvitationDetailTest {
 protected:
  void SetUp() override {
    InvitationDetailTest::SetUp();
    // The profile lists a friend's invitations by the groups the backend says hold the viewer.
    backend::registerExploreSteps(*functionHost);
    // dan gets an account and a person record but no edge. His uid is kept in a field of its own,
    // and the tests use that instead of uid().
    dan = run(auth->createUserWithEmailAndPassword("dan@example.com", kPassword)).user.uid;
    run(backendStore.doc("users/" + dan)
            .set(models::toFirestore(models::Person{.uid = dan, .username = "dan"})));
    const QString host = uid("host"), bob = uid("bob"), carol = uid("carol");
    const DateTime now = DateTime::now(true);
    // A friendship belongs to both sides, so the two uids are stored in ascending order and come
    // out the same whoever is named first.
    run(backendStore.doc("friends/" + models::Friend::mutualFriendDocId(host, bob))
            .set(models::toFirestore(models::Friend{
                .users = {std::min(host, bob), std::max(host, bob)}, .createdAt = now})));
    // A follow has a direction, so its uids are not sorted: carol, who follows, comes first.
    run(backendStore.doc("friends/" + models::Friend::followDocId(carol, host))
            .set(models::toFirestore(
                models::Friend{.users = {carol, host},
                               .createdAt = now,
                               .friendshipKind = models::FriendshipKind::follow})));
    // The ages set the order in the sheet: "work" is 30 seconds old and "close" 60, so newest
    // first puts "work" on top.
    addGroup("close", host, "Climbing crew 🧗", {bob}, now.addSecs(-60));
    addGroup("work", host, "同事", {}, now.addSecs(-30));
    // Holds nobody and belongs to bob. It is there to be left out of the host's sheet and to
    // refuse the host's write.
    addGroup("bobs", bob, "Bob's own", {}, now);
    signInAs("host");
    users = std::make_shared<UserService>(auth);
    ServiceRegistry::instance().put(users);
  }
  // The page goes before the user service is taken out of the registry, so no open page is left
  // without it.
  void TearDown() override {
    harness.reset();
    OverlayService::instance().clear();
    ServiceRegistry::instance().remove<UserService>(QString(), true);
    InvitationDetailTest::TearDown();
  }

  // `id` is the document's id, which also names the row in the sheet: "work" is shown as
  // "group_work".
  void addGroup(const QString& id, const QString& owner, const QString& name,
                const QStringList& members, const DateTime& created) {
    run(backendStore.doc("groups/" + id)
            .set(models::toFirestore(models::Group{
                .uid = owner, .name = name, .users = members, .createdAt = created})));
  }
  // Reads the stored group and not the sheet, so a check mark that was never saved does not pass.
  QStringList members(const QString& group) {
    QStringList found;
    for (const Value& v : stored("groups/" + group).value("users").toArray()) found << v.toString();
    return found;
  }
  // A member's profile as the route builds it, with the overlay host over it.
  void openProfile(const QString& member) {
    // The previous page and its overlays go first; otherwise a button left from the last profile
    // could be found in place of the new one.
    harness.reset();
    OverlayService::instance().clear();
    harness = routePageHarness(UserInfoRoute(member), nullptr);
  }
  bool shown(const QString& name) {
    QQuickItem* item = find(name);
    return item && item->isVisible();
  }
  // A row that is missing counts as unchecked too, so a false result says something only when the
  // row is known to be there.
  bool checked(const QString& group) {
    QQuickItem* row = find("group_" + group);
    return row && findItem(row, "groupChecked")->isVisible();
  }

  QString dan;
  std::shared_ptr<UserService> users;
};

TEST_F(ProfileGroupsTest, AFriendIsFiledIntoAndOutOfTheViewersGroupsFromTheProfile) {
  openProfile(uid("bob"));
  ASSERT_TRUE(waitFor([&] { return shown("profileGroupsButton"); }));
  grabLightAndDark(*harness, "user_info", "groups_button");
  harness->click(find("profileGroupsButton"));
  // The sheet can open before its groups arrive, so the wait is for a row as well as for the
  // sheet.
  ASSERT_TRUE(waitFor([&] { return shown("friendGroupsSheet") && find("group_work"); }));
  // The viewer's own groups only, newest first, without "all" or the activity's switches.
  EXPECT_EQ(find("group_all"), nullptr);
  EXPECT_EQ(find("group_bobs"), nullptr);
  EXPECT_FALSE(shown("strangers"));
  EXPECT_FALSE(shown("groupsFriends"));
  EXPECT_FALSE(shown("groupListLoading"));
  // Scene coordinates make the two rows comparable whatever their parents are; a smaller y is
  // higher up.
  EXPECT_LT(find("group_work")->mapToScene({}).y(), find("group_close")->mapToScene({}).y());
  EXPECT_TRUE(checked("close"));
  EXPECT_FALSE(checked("work"));
  grabLightAndDark(*harness, "user_info", "friend_groups");

  harness->click(find("group_work"));
  ASSERT_TRUE(waitFor([&] { return checked("work"); })) << "the live list shows the new check";
  EXPECT_EQ(members("work"), QStringList{uid("bob")});
  // The same tap works both ways: bob was in "close", so this takes him out and leaves the group
  // empty.
  harness->click(find("group_close"));
  ASSERT_TRUE(waitFor([&] { return !checked("close"); }));
  EXPECT_EQ(members("close"), QStringList{});
  EXPECT_EQ(members("work"), QStringList{uid("bob")}) << "only the tapped group changes";
}

TEST_F(ProfileGroupsTest, OnlyAMemberLinkedToTheViewerByAnEdgeOffersTheGroups) {
  // carol follows the host and not the other way round, and that is enough. dan has no edge, and
  // the host's own profile offers nothing to file.
  const struct {
    const char* who;
    bool offered;
  } rows[] = {{"carol", true}, {"dan", false}, {"host", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.who);
    const QString member = row.who == QLatin1String("dan") ? dan : uid(row.who);
    openProfile(member);
    if (row.offered) {
      // EXPECT and not ASSERT, so a failure here still lets the remaining rows run.
      EXPECT_TRUE(waitFor([&] { return shown("profileGroupsButton"); }));
    } else {
      QTest::qWait(200);  // the edge query has answered by now
      EXPECT_FALSE(shown("profileGroupsButton"));
    }
  }
  // An edge made while the profile is open brings the button at once.
  openProfile(dan);
  // This edge runs the other way from carol's, from the viewer to the profile's member, and counts
  // just the same.
  run(backendStore.doc("friends/" + models::Friend::followDocId(uid("host"), dan))
          .set(models::toFirestore(
              models::Friend{.users = {uid("host"), dan},
                             .createdAt = DateTime::now(true),
                             .friendshipKind = models::FriendshipKind::follow})));
  EXPECT_TRUE(waitFor([&] { return shown("profileGroupsButton"); }));
}

TEST_F(ProfileGroupsTest, ANewGroupIsStoredTrimmedAndTheGroupsOfAnotherMemberAreRefused) {
  // The first uid is the member being filed, the second the owner of the groups. The caller owns
  // the controller it gets back.
  std::unique_ptr<GroupListBottomSheetLogic> sheet(
      GroupListBottomSheetLogic::forFriend(uid("bob"), uid("host")));
  EXPECT_TRUE(sheet->loading()) << "the progress indicator shows until the list arrives";
  ASSERT_TRUE(waitFor([&] { return !sheet->loading(); }));
  // "close" and "work"; bob's own group is not counted, although bob is the member being filed.
  EXPECT_EQ(sheet->groups().size(), 2);
  // Nothing is left of this name after trimming, so it is refused with a toast and no group is
  // made. That is why the next name brings the count from 2 to 3.
  run(sheet->addGroup("   "));
  EXPECT_EQ(toastTexts().last(), mrv::tr("groupNameIsRequired"));
  run(sheet->addGroup("  Book club  "));
  ASSERT_TRUE(waitFor([&] { return sheet->groups().size() == 3; }));
  // The list is newest first, so the group just made is at the front.
  const QVariantMap newest = sheet->groups().first().toMap();
  EXPECT_EQ(newest.value("name"), "Book club");
  // Making a group from the sheet does not put bob into it; that takes a tap of its own.
  EXPECT_FALSE(newest.value("checked").toBool());
  EXPECT_EQ(stored("groups/" + newest.value("id").toString()).value("uid"), Value(uid("host")));

  // Signed in as the host, nobody reads or writes bob's groups through the sheet.
  std::unique_ptr<GroupListBottomSheetLogic> others(
      GroupListBottomSheetLogic::forFriend(uid("carol"), uid("bob")));
  // Loading ends on a refused read too, with an error text and an empty list.
  ASSERT_TRUE(waitFor([&] { return !others->loading(); }));
  EXPECT_FALSE(others->errorText().isEmpty());
  EXPECT_TRUE(others->groups().isEmpty());
  // This write goes round the sheet, so the refusal does not rest on anything the sheet checks.
  EXPECT_THROW(run(models::groupsRef().doc("bobs").update(
                   {.usersFieldValue = platform::store::FieldValue::arrayUnion({uid("carol")})})),
               Error);
  // Read from the backend, this shows that the refused write left nothing behind.
  EXPECT_EQ(members("bobs"), QStringList{});
}

}  // namespace
}  // namespace mrv::test
