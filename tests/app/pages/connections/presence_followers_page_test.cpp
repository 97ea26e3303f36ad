/*
 * Checks the page listing the members who follow one venue: its title, its list, its search and
 * its answer to a blank id. The fixture gives the venue "cafe" two followers, while each test
 * decides whether the venue's own document exists and who is looking. `open` loads the page and
 * hands back the logic object behind it, whose `loading` flag has to clear before the lists are
 * read.
 */
#include "app/pages/presence_followers/presence_followers_registration.h"

#include "connections_fixture.h"

namespace mrv::test {
namespace {

using platform::store::Value;

class PresenceFollowersPageTest : public ConnectionsTest {
 protected:
  void SetUp() override {
    ConnectionsTest::SetUp();
    const auto follows = Value::array({"cafe"});
    join("ann", {{"followed_commercial_presence_ids", follows}, {"public_id", "Annie"}});
    join("bob", {{"followed_commercial_presence_ids", follows}});
    join("cid");
    // Cid follows no venue but is bob's friend, so as the viewer cid should see bob's row marked
    // as a friend.
    edge("cid", "bob", false);
  }
  // `presence` is inserted unquoted as a QML expression, whereas `id` becomes a string literal.
  // Returns null when the page has created no registration, as happens for a blank id.
  PresenceFollowersLogic* open(const QString& id, const QString& presence = "undefined") {
    show(QStringLiteral("PresenceFollowersPage { width: 430; height: 880; presenceId: \"%1\"; "
                        "presence: %2 }")
             .arg(id, presence)
             .toUtf8());
    auto* registration = harness->root()->findChild<PresenceFollowersRegistration*>();
    return registration ? registration->logic() : nullptr;
  }
};

TEST_F(PresenceFollowersPageTest, TheTitleNamesTheVenueOnceItsDocumentIsRead) {
  run(admin->doc("commercial_presences/cafe").set({{"display_name", "Café Lumen ☕"}}));
  viewAs("cid");
  // The blanks around the id must be trimmed, or neither the venue nor its followers would be
  // found.
  auto* logic = open(" cafe ");
  ASSERT_TRUE(logic);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !logic->loading(); }, 10000));
  harness->waitForFrame();
  EXPECT_EQ(textOf("followersTitleText"),
            QString::fromUtf8("Café Lumen ☕ • ") + tr("profileStatFollowers"));
  EXPECT_TRUE(item("followersTitleLogo")->isVisible());
  QStringList shown = logic->followers()->shownUids();
  // Uids are only known at run time, so both sides are sorted and the comparison covers who is
  // listed, not the order.
  shown.sort();
  QStringList uids{uid("ann"), uid("bob")};
  uids.sort();
  EXPECT_EQ(shown, uids);
  const int bob = logic->followers()->shownUids().indexOf(uid("bob"));
  EXPECT_TRUE(logic->followers()
                  ->data(logic->followers()->index(bob), ConnectionPersonListModel::IsFriendRole)
                  .toBool());
  grabLightAndDark(*harness, "presence_followers", "list");

  // The search keeps across a reload.
  logic->setSearchText("annie");
  // Only ann's public ID "Annie" contains the query, ignoring case; her username "ann" is too
  // short to match.
  EXPECT_EQ(logic->followers()->shownUids(), QStringList{uid("ann")});
  run(logic->load());
  EXPECT_EQ(logic->followers()->shownUids(), QStringList{uid("ann")});
}

// The followers come from the members' own records, so they load although no document describes
// the venue.
TEST_F(PresenceFollowersPageTest, WithoutAVenueDocumentThePlainTitleStaysAndFollowersStillLoad) {
  viewAs("cid");
  auto* logic = open("cafe");
  ASSERT_TRUE(logic);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !logic->loading(); }, 10000));
  EXPECT_FALSE(logic->hasVenue());
  EXPECT_EQ(textOf("followersTitleText"), tr("profileStatFollowers"));
  EXPECT_EQ(logic->followers()->count(), 2);
}

TEST_F(PresenceFollowersPageTest, ABlankIdShowsOnlyANotice) {
  viewAs("cid");
  EXPECT_EQ(open("   "), nullptr);
  EXPECT_TRUE(item("invalidPresenceId")->isVisible());
  EXPECT_EQ(textOf("invalidPresenceId"), "Invalid commercial presence id");
}

}  // namespace
}  // namespace mrv::test
