/*
 * Exercises the staff dashboard, which shows an admin's activities and friends within a date
 * window, and the backend rules behind it. The fixture writes the members and their relations,
 * then moves dates and sets flags by direct updates. Tests open the dashboard through openAs() or
 * the real page, and wait for the lists to fill because they load in steps. AdminLogic sits in the
 * shared registry, so it is removed before another one is opened and in TearDown.
 */
#include <gtest/gtest.h>

#include "app/pages/expert/admin_logic.h"
#include "side_pages_fixture.h"

namespace mrv::test {
namespace {

// g is the admin (flag only, its role set where a test needs it), s has a staff role, me is an
// ordinary member. g befriended f1 (verified) and f2
// (not verified) five days ago and u follows g; g and f1 created activities in the window, g one
// long before it.
class ExpertTest : public SidePagesTest {
 protected:
  void SetUp() override {
    SidePagesTest::SetUp();
    for (const char* name : {"me", "f2", "u", "s"}) population->member(name, false);
    for (const char* name : {"g", "f1"}) population->member(name, true);
    population->friends("g", "f1");
    population->friends("g", "f2");
    population->follows("u", "g");
    population->invitation("g_recent", "g", created(4));
    population->invitation("g_old", "g", created(90));
    population->invitation("f1_recent", "f1", created(2));
    population->commit();
    // A friendship's document id is the two uids joined by a hyphen, the smaller first, so both
    // sides lead to the same document. The updates come after commit(), which writes the documents
    // they change.
    for (const char* other : {"f1", "f2"}) {
      const QString x = population->uid("g"), y = population->uid(other);
      run(population->store()
              .doc("friends/" + (x < y ? x + "-" + y : y + "-" + x))
              .update({{"created_at", daysAgo(5)}}));
    }
    // A follow's id has a direction, follower before followed, so the uids are not sorted here.
    run(population->store()
            .doc("friends/follow_" + population->uid("u") + "_" + population->uid("g"))
            .update({{"created_at", daysAgo(5)}}));
    setField("g", "is_admin", true);
    setField("s", "internal_role", "support");
  }
  void TearDown() override {
    ServiceRegistry::instance().remove<AdminLogic>();
    SidePagesTest::TearDown();
  }

  // Returns an edit for the population to apply to the activity's document: 4 and 2 days fall
  // inside the window, 90 well before it.
  static std::function<void(MapValue&)> created(int days) {
    return [days](MapValue& doc) { doc.insert("created_at", daysAgo(days)); };
  }
  void setField(const char* name, const char* field, const Value& value) {
    run(population->store()
            .doc("users/" + population->uid(QLatin1String(name)))
            .update({{QLatin1String(field), value}}));
  }
  // The dashboard opened by `name`, once its chain has settled.
  AdminLogic& openAs(const char* name) {
    signInAs(name);
    AdminLogic& logic = ServiceRegistry::instance().put(std::make_shared<AdminLogic>());
    // Covers only the first steps of loading. Activities and friends arrive later, so a test must
    // also wait for the list it reads.
    EXPECT_TRUE(waitFor([&] { return logic.memberCount() > 0 && !logic.admins().isEmpty(); }));
    return logic;
  }
};

TEST_F(ExpertTest, StaffSeeTheAdminsWindowAndAnOrdinaryMemberIsRefusedTheOthersData) {
  AdminLogic& staff = openAs("s");
  // The checks below read the other lists without waiting, so they rely on the friends' activities
  // arriving last.
  ASSERT_TRUE(waitFor([&] { return !staff.friendsActivityNames().isEmpty(); }));
  EXPECT_FALSE(staff.isAdmin());
  EXPECT_EQ(staff.adminUid(), population->uid("g"));
  // me, f2, u, s, g and f1.
  EXPECT_EQ(staff.memberCount(), 6);
  EXPECT_EQ(staff.activityNames(), QStringList{"g_recent"});
  // The unverified friend and the follower are left out.
  EXPECT_EQ(staff.friendNames(), QStringList{"f1"});
  EXPECT_EQ(staff.friendsActivityNames(), QStringList{"f1_recent"});
  ServiceRegistry::instance().remove<AdminLogic>();

  // The page's own check is not what keeps an ordinary member out: the backend refuses the reads.
  run(auth->signOut());
  AdminLogic& member = openAs("me");
  // Lists that must stay empty give nothing to wait for, so a fixed pause lets a wrong answer
  // arrive.
  QTest::qWait(200);
  EXPECT_TRUE(member.activityNames().isEmpty());
  EXPECT_TRUE(member.friendNames().isEmpty());
  const auto me = population->as("me");
  EXPECT_EQ(errorOf(me.store->collection("friends")
                        .whereArrayContains(FieldPath("users"), population->uid("g"))
                        .get()),
            "permission-denied");
  EXPECT_EQ(errorOf(me.store->collection("activities")
                        .whereEqualTo(FieldPath("uid"), population->uid("g"))
                        .get()),
            "permission-denied");
  const auto staffConnection = population->as("s");
  // Friendships and follows share this collection: g's two friends and u's follow make three
  // documents, of which the dashboard shows only f1.
  EXPECT_EQ(run(staffConnection.store->collection("friends")
                    .whereArrayContains(FieldPath("users"), population->uid("g"))
                    .get())
                .size(),
            3);
}

TEST_F(ExpertTest, TheWindowRunsBetweenWholeDaysAndAPickedDateReloads) {
  const QDate today(2026, 1, 1);
  struct Case {
    QDateTime at;
    QDateTime bound;
  };
  // Only the day of the month is compared with today's, so 1 December is also moved to the next
  // midnight, though it is a month earlier.
  const Case cases[] = {
      // Today's day of the month: the midnight that begins the next day.
      {QDateTime(QDate(2026, 1, 1), QTime(15, 30)), QDate(2026, 1, 2).startOfDay()},
      {QDateTime(QDate(2025, 12, 1), QTime(9, 0)), QDate(2025, 12, 2).startOfDay()},
      // Any other day: its own midnight.
      {QDateTime(QDate(2025, 12, 2), QTime(23, 59)), QDate(2025, 12, 2).startOfDay()},
  };
  for (const Case& c : cases) EXPECT_EQ(AdminLogic::windowBound(c.at, today), c.bound);

  AdminLogic& staff = openAs("s");
  ASSERT_TRUE(waitFor([&] { return !staff.activityNames().isEmpty(); }));
  // Both bounds are midnights, so an end of 2026-01-02 takes in the whole of 1 January.
  EXPECT_EQ(staff.startText(), QStringLiteral("2025-12-02"));
  EXPECT_EQ(staff.endText(), QStringLiteral("2026-01-02"));
  // A window that ends before the activities were made holds none of them.
  staff.pickEnd(QDate(2025, 12, 20));
  ASSERT_TRUE(waitFor([&] { return staff.activityNames().isEmpty(); }));
  // Friendships are filtered by their own date too: f1's, five days old, lies after the new end.
  EXPECT_TRUE(staff.friendNames().isEmpty());
}

TEST_F(ExpertTest, AnAdminSeesItselfAndTheListOfMembersWithPhotosMostRecentlyOnlineFirst) {
  // Of the six members only these two get photos, so the list holds just them: f2, online one day
  // ago, before f1 at three days.
  setField("f1", "photos", Value::array({"https://files.example/f1.jpg"}));
  setField("f1", "onlined_at", daysAgo(3));
  setField("f2", "photos", Value::array({"https://files.example/f2.jpg"}));
  setField("f2", "onlined_at", daysAgo(1));
  setField("g", "internal_role", "admin");
  signInAs("g");
  open("ExpertPage");
  auto* logic = logicOfPage<AdminLogic>();
  ASSERT_NE(logic, nullptr);
  ASSERT_TRUE(waitFor([&] { return !logic->friendsActivityNames().isEmpty(); }));
  EXPECT_TRUE(logic->isAdmin());
  ASSERT_EQ(logic->admins().size(), 1);
  EXPECT_EQ(logic->admins().first().uid, population->uid("g"));
  EXPECT_EQ(textOf("expertActivitiesTitle"), QStringLiteral("Activities(1)"));
  EXPECT_EQ(textOf("expertFriendsTitle"), QStringLiteral("Friends(1)"));
  EXPECT_FALSE(find("expertMembersTile")->isVisible());
  grabLightAndDark(*harness, "expert", "expert");

  run(logic->loadAllUsers());
  QStringList listed;
  for (const models::Person& member : logic->allUsers()) listed << member.username;
  EXPECT_EQ(listed, QStringList({"f2", "f1"}));
}

TEST_F(ExpertTest, WithTwoAdminsStaffGetTheMembersTileAndPickTheSecond) {
  setField("f1", "is_admin", true);
  signInAs("s");
  open("ExpertPage");
  auto* logic = logicOfPage<AdminLogic>();
  ASSERT_NE(logic, nullptr);
  // Flagging f1 as an admin changes the number of admins, not the member count.
  ASSERT_TRUE(waitFor([&] { return logic->admins().size() == 2 && logic->memberCount() == 6; }));
  ASSERT_TRUE(waitFor([&] { return find("expertMembersTile")->isVisible(); }));
  EXPECT_EQ(textOf("expertMemberCount"), QStringLiteral("6"));
  const QString second = logic->admins().at(1).uid;
  // Either g or f1 may come second, so the expected activity is chosen by uid instead of assuming
  // an order.
  const QStringList secondsActivities{second == population->uid("f1") ? "f1_recent" : "g_recent"};
  logic->selectAdmin(second);
  // Both conditions are needed: after the uid has changed, the list could still be the first
  // admin's.
  ASSERT_TRUE(waitFor(
      [&] { return logic->adminUid() == second && logic->activityNames() == secondsActivities; }));
  grabLightAndDark(*harness, "expert", "expert_two_admins");

  harness->click(find("expertMembersTile"));
  ASSERT_TRUE(waitFor([&] { return find("allUsersPage")->isVisible(); }));
  grabLightAndDark(*harness, "expert", "all_users");
}

}  // namespace
}  // namespace mrv::test
