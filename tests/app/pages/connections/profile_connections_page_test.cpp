/*
 * Checks the page that shows one member's friends, followers and followed venues in three tabs
 * under a shared search field. The fixture builds ann's connections once, and most tests open her
 * page as eve or as a visitor. `open` waits for the load and returns the page's logic, so tests
 * can compare its models with what the QML items show. Follows are also checked in the store
 * through `admin`, as the screen alone would not prove that a write happened.
 */
#include "app/i18n/translator.h"
#include "app/pages/profile_connections/profile_connections_registration.h"

#include "connections_fixture.h"

namespace mrv::test {
namespace {

using platform::store::Value;

// Ann's connections: friends Bob (public ID "climber") and 陈 (who has no birthday), followers Cid
// and Dan, and three followed venues (one gone). Eve only looks on.
class ProfileConnectionsPageTest : public ConnectionsTest {
 protected:
  void SetUp() override {
    ConnectionsTest::SetUp();
    // "gone" never gets a document, so the places list must come out with three rows from four
    // ids.
    join("ann", {{"followed_commercial_presence_ids", Value::array({"v1", "v2", "v3", "gone"})}});
    join("bob", {{"public_id", "Climber"},
                 {"hometown", Value::array({"Berlin, Germany"})},
                 {"birthday", platform::store::Timestamp{631152000, 0}},
                 {"gender", "male"},
                 {"mbti", "INTJ"}});
    // The given username replaces the default one, while "chen" remains the key for `uid` and
    // `edge`.
    join("chen", {{"username", "陈小明 🚀"}, {"country_code", "cn"}});
    join("cid");
    join("dan", {{"username", "مريم"}});
    join("eve");
    edge("ann", "bob", false);
    // Ann is named second here and first in the line above; both must count as her friends.
    edge("chen", "ann", false);
    edge("cid", "ann", true);
    edge("dan", "ann", true);
    // Gives the viewer one existing follow, so the followers tab holds a row already followed next
    // to one that is not.
    edge("eve", "cid", true);
    // The blank address calls for the headquarters as subtitle, and the single chatter makes the
    // count show even though the venue has no followers.
    run(admin->doc("commercial_presences/v1")
            .set({{"display_name", "Zephyr Café"},
                  {"address", " "},
                  {"headquarters", "Tallinn"},
                  {"follower_count", 0},
                  {"chatting_count", 1},
                  {"iso_country_code", "EE"}}));
    run(admin->doc("commercial_presences/v2")
            .set({{"display_name", "alpine hut"},
                  {"address", "1 Ridge Road"},
                  {"follower_count", 0},
                  {"chatting_count", 0}}));
    run(admin->doc("commercial_presences/v3")
            .set({{"display_name", "Bakery"}, {"address", "2 Main St"}, {"follower_count", 12}}));
  }

  // Opens ann's page at `tab` and returns once it has loaded. The uid is wrapped in blanks, so
  // each test that uses this also relies on the page trimming it.
  ProfileConnectionsLogic* open(int tab) {
    show(QStringLiteral("ProfileConnectionsPage { width: 430; height: 880; profileUid: \" %1 \"; "
                        "initialTab: %2 }")
             .arg(uid("ann"))
             .arg(tab)
             .toUtf8());
    auto* registration = harness->root()->findChild<ProfileConnectionsRegistration*>();
    ProfileConnectionsLogic* logic = registration ? registration->logic() : nullptr;
    // EXPECT with a separate null check, because ASSERT can only be used in functions that return
    // void. Callers assert the result themselves.
    EXPECT_TRUE(logic);
    if (logic) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return !logic->loading(); }, 10000));
    }
    harness->waitForFrame();
    QQuickItem* pager = item("connectionPager");
    // The pages lie side by side, so tab 2 starts two pager widths in. Only an exact match passes:
    // the pager must open there and not be on its way.
    EXPECT_EQ(pager->property("contentX").toDouble(), pager->width() * tab) << "opened at its tab";
    return logic;
  }
  QStringList names(ConnectionPersonListModel* model) {
    QStringList out;
    for (int i = 0; i < model->rowCount(); ++i)
      out.append(model->data(model->index(i), ConnectionPersonListModel::PersonRole)
                     .toMap()
                     .value("username")
                     .toString());
    return out;
  }
};

TEST_F(ProfileConnectionsPageTest, AStrangerSeesTheListsInUidOrderAndPlacesByName) {
  viewAs("eve");
  auto* logic = open(0);
  ASSERT_TRUE(logic);
  QStringList friends{uid("bob"), uid("chen")};
  // The expected order is computed, since uids are handed out at sign-up and need not follow the
  // names.
  std::sort(friends.begin(), friends.end());
  EXPECT_EQ(logic->friends()->shownUids(), friends);
  QStringList followers{uid("cid"), uid("dan")};
  std::sort(followers.begin(), followers.end());
  EXPECT_EQ(logic->followers()->shownUids(), followers);
  QStringList places;
  for (const QVariant& row : logic->places())
    places.append(row.toMap().value("displayName").toString());
  // The order ignores case: a plain comparison would put "alpine hut" last, because lowercase
  // letters come after uppercase ones.
  EXPECT_EQ(places, (QStringList{"alpine hut", "Bakery", "Zephyr Café"}));
  EXPECT_EQ(textOf("connectionSearchHint"), tr("profileConnectionsSearchHint"));
  grabLightAndDark(*harness, "profile_connections", "friends");
}

TEST_F(ProfileConnectionsPageTest, PlaceRowsShowAddressOrHeadquartersAndACountOrAChevron) {
  viewAs("eve");
  auto* logic = open(2);
  ASSERT_TRUE(logic);
  EXPECT_EQ(logic->searchHintKey(), "storeSearchHint");
  EXPECT_EQ(item("connectionPager")->property("currentIndex").toInt(), 2);
  const QVariantList rows = logic->places();
  // ASSERT, because the loop below indexes three rows.
  ASSERT_EQ(rows.size(), 3);
  struct Expect {
    const char* subtitle;
    bool showsCount;
    qint64 followers;
    const char* country;
  };
  // In the order of the places list: alpine hut, Bakery, Zephyr Café. A count shows as soon as
  // followers or chatters are above zero, so Bakery's 12 followers are enough although its
  // document has no chatting count.
  const Expect expected[] = {
      {"1 Ridge Road", false, 0, ""},  // nobody follows or chats: the chevron
      {"2 Main St", true, 12, ""},
      {"Tallinn", true, 0, "EE"},  // blank address: the headquarters; someone chatting
  };
  for (int i = 0; i < 3; ++i) {
    const QVariantMap row = rows[i].toMap();
    EXPECT_EQ(row.value("subtitle").toString(), expected[i].subtitle) << i;
    EXPECT_EQ(row.value("showsCount").toBool(), expected[i].showsCount) << i;
    EXPECT_EQ(row.value("followerCount").toLongLong(), expected[i].followers) << i;
    EXPECT_EQ(row.value("countryCode").toString(), expected[i].country) << i;
  }
  grabLightAndDark(*harness, "profile_connections", "places");
}

TEST_F(ProfileConnectionsPageTest, OneSearchFiltersEveryTabAndASettledTabChangeClearsIt) {
  viewAs("eve");
  auto* logic = open(0);
  ASSERT_TRUE(logic);
  struct Case {
    const char* query;
    int friends;
    int places;
  };
  // Names, public IDs (any case), and the venues' names, addresses and headquarters.
  const Case cases[] = {
      {"CLIMB", 1, 0}, {"陈", 1, 0}, {"tallinn", 0, 1}, {"  ", 2, 3}, {"zz", 0, 0}};
  // The queries run one after another on the same page, so each must replace the one before.
  // "CLIMB" finds Bob by his public ID, "tallinn" finds a venue by its headquarters, and a blank
  // query brings back both friends and all three places.
  for (const Case& c : cases) {
    logic->setSearchText(QString::fromUtf8(c.query));
    EXPECT_EQ(logic->friends()->count(), c.friends) << c.query;
    EXPECT_EQ(logic->places().size(), c.places) << c.query;
  }
  logic->setSearchText("");
  // From here the query is typed into the real input, which also covers the path from the field to
  // the logic.
  item("connectionSearchInput")->forceActiveFocus();
  harness->typeText("bob");
  EXPECT_EQ(logic->searchText(), "bob");
  EXPECT_EQ(logic->friends()->count(), 1);
  EXPECT_EQ(logic->followers()->count(), 0);
  grabLightAndDark(*harness, "profile_connections", "search");

  harness->click(item("connectionTab_1"));
  // The tab changes only after the click has been worked through, so it is awaited; the cleared
  // search is checked after that.
  ASSERT_TRUE(QTest::qWaitFor([&] { return logic->tab() == 1; }));
  EXPECT_EQ(logic->searchText(), "");
  // The logic and the field each hold the text, so both have to be empty, or the field would show
  // a query that no longer filters.
  EXPECT_EQ(item("connectionSearch")->property("text").toString(), "");
  EXPECT_EQ(logic->followers()->count(), 2);
  EXPECT_EQ(logic->searchHintKey(), "profileConnectionsSearchHint");
}

// The store gets the follow, the tapped row turns, and afterwards both rows must read as already
// followed.
TEST_F(ProfileConnectionsPageTest, AFollowShowsInItsRowAtOnceAndInTheOthersAfterTheReload) {
  viewAs("eve");
  auto* logic = open(1);
  ASSERT_TRUE(logic);
  // Eve already follows Cid; Dan's row offers the button.
  const int dan = logic->followers()->shownUids().indexOf(uid("dan"));
  const QModelIndex row = logic->followers()->index(dan);
  EXPECT_FALSE(logic->followers()->data(row, ConnectionPersonListModel::IsFollowingRole).toBool());
  EXPECT_TRUE(
      logic->followers()
          ->data(logic->followers()->index(1 - dan), ConnectionPersonListModel::IsFollowingRole)
          .toBool());

  QList<QQuickItem*> buttons;
  // A std::function, because the lambda has to call itself to walk the item tree. The rows share
  // one object name, so all matches are collected and hidden ones left out.
  std::function<void(QQuickItem*)> collect = [&](QQuickItem* at) {
    if (at->objectName() == "personFollow" && at->isVisible()) buttons.append(at);
    for (QQuickItem* child : at->childItems()) collect(child);
  };
  collect(item("followersList"));
  // Exactly one button: Cid is already followed, so the only one left must be Dan's.
  ASSERT_EQ(buttons.size(), 1);
  harness->click(buttons.first());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return logic->followers()->data(row, ConnectionPersonListModel::IsFollowingRole).toBool();
      },
      10000));
  // Read with the admin store under the same id that `edge` builds for a follow, follower first.
  EXPECT_TRUE(run(admin->doc("friends/follow_" + uid("eve") + "_" + uid("dan")).get()).exists());
  harness->waitForFrame();
  QStringList statuses;
  std::function<void(QQuickItem*)> read = [&](QQuickItem* at) {
    if (at->objectName() == "personStatus" && at->isVisible())
      statuses.append(at->property("text").toString());
    for (QQuickItem* child : at->childItems()) read(child);
  };
  read(item("followersList"));
  EXPECT_EQ(statuses, (QStringList{tr("alreadyFollowingSearch"), tr("alreadyFollowingSearch")}));
}

// A visitor may read the lists, but tapping follow must end in an alert and not in a write.
TEST_F(ProfileConnectionsPageTest, AVisitorIsAskedToSignInInsteadOfFollowing) {
  viewAs("");
  auto* logic = open(0);
  ASSERT_TRUE(logic);
  EXPECT_EQ(logic->friends()->count(), 2) << "the public lists reach visitors too";
  QQuickItem* button = nullptr;
  std::function<void(QQuickItem*)> find = [&](QQuickItem* at) {
    if (!button && at->objectName() == "personFollow" && at->isVisible()) button = at;
    for (QQuickItem* child : at->childItems()) find(child);
  };
  find(harness->root());
  ASSERT_TRUE(button);
  // Friendships and follows share this collection, so an unchanged size rules out a new edge of
  // either kind.
  const qsizetype edges = run(admin->collection("friends").get()).size();
  harness->click(button);
  QCoreApplication::processEvents();
  EXPECT_GE(OverlayService::instance().topLayer(OverlayService::LayerKind::Alert), 0);
  EXPECT_EQ(run(admin->collection("friends").get()).size(), edges);
}

TEST_F(ProfileConnectionsPageTest, AMemberWhoFollowsNoVenueGetsThePlacesNotice) {
  viewAs("eve");
  // Loaded directly, because `open` is tied to ann and this needs a member without venues; cid was
  // joined without a followed list.
  show(QStringLiteral("ProfileConnectionsPage { width: 430; height: 880; profileUid: \"%1\"; "
                      "initialTab: 2 }")
           .arg(uid("cid"))
           .toUtf8());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !item("connectionsLoading")->isVisible(); }, 10000));
  harness->waitForFrame();
  QStringList notices;
  // Every visible notice is gathered and the places one looked for among them: an item counts as
  // visible even when scrolled out of view, so the other tabs may add theirs.
  std::function<void(QQuickItem*)> read = [&](QQuickItem* at) {
    if (at->objectName() == "connectionEmptyNotice" && at->isVisible())
      notices.append(at->property("text").toString());
    for (QQuickItem* child : at->childItems()) read(child);
  };
  read(harness->root());
  EXPECT_TRUE(notices.contains(tr("profileConnectionsEmptyPlaces")))
      << notices.join('|').toStdString();
  grabLightAndDark(*harness, "profile_connections", "empty_places");
}

// Blanks alone count as no uid, so the page shows its notice in place of the lists.
TEST_F(ProfileConnectionsPageTest, ABlankUidShowsOnlyANotice) {
  viewAs("eve");
  show("ProfileConnectionsPage { width: 430; height: 880; profileUid: \"  \" }");
  EXPECT_TRUE(item("invalidProfileUid")->isVisible());
  EXPECT_EQ(textOf("invalidProfileUid"), "Invalid profile uid");
}

}  // namespace
}  // namespace mrv::test
