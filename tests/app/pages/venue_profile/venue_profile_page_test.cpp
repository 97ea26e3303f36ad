#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

#include "../explore/explore_population.h"
#include "app/look_and_feel_fixture.h"
#include "app/pages/venue_profile/venue_profile_logic.h"
#include "app/services/followed_venues_service.h"
#include "support/qml_harness.h"
#include "support/tasks.h"

namespace mrv::test {
namespace {

using namespace platform::store;

// "me" on its own connection, with a friend (f1), a verified stranger (s) and a stranger who is
// not verified (u), each hosting an invitation at the venue "cafe".
class VenueProfileTest : public LookAndFeelTest, protected TaskHelpers {
 protected:
  void SetUp() override {
    LookAndFeelTest::SetUp();
    population = std::make_unique<ExplorePopulation>(workspace.backendFile());
    for (const char* name : {"me", "f1", "u"}) population->member(name, false);
    population->member("s", true);
    population->friends("me", "f1");
    const auto atCafe = [](MapValue& d) { d.insert("presence_ids", Value::array({"cafe"})); };
    population->invitation("f1_at_cafe", "f1", atCafe);
    population->invitation("f1_elsewhere", "f1");
    population->invitation("u_friends_only", "u", atCafe);
    population->invitation("s_open", "s", [&](MapValue& d) {
      atCafe(d);
      d.insert("allow_strangers_to_see", true);
    });
    population->commit();
    run(population->store()
            .doc("commercial_presences/cafe")
            .set({{"display_name", "Cafe Lumen"},
                  {"published", true},
                  {"founded_year", 1998},
                  {"headquarters", "Tallinn"},
                  {"address", "Vana-Posti 8, Tallinn, Estonia"},
                  {"public_bio", "Coffee, cake and a long table for board games."},
                  {"gallery_urls",
                   Value::array({"file:///nowhere/1.jpg", "file:///nowhere/2.jpg"})}}));
    me = population->as("me");
    followed = std::make_unique<FollowedStoresService>(FollowedStoresService::Dependencies{
        .store = me.store, .signedInUid = [this] { return population->uid("me"); }});
  }
  void TearDown() override {
    harness.reset();
    logic.reset();
    followed.reset();
    LookAndFeelTest::TearDown();
  }

  VenueProfileLogic& open(const QString& id) {
    logic = std::make_unique<VenueProfileLogic>(
        id,
        VenueProfileLogic::Dependencies{.store = me.store,
                                        .functions = me.functions,
                                        .followed = followed.get(),
                                        .signedInUid = [this] { return population->uid("me"); }});
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return logic->idle() && logic->status() != "loading"; }, 10000));
    return *logic;
  }
  static QStringList invitationIds(const VenueProfileLogic& logic) {
    QStringList out;
    for (const QVariant& row : logic.invitations()) out.append(row.toMap().value("id").toString());
    out.sort();
    return out;
  }
  void show() {
    harness = std::make_unique<QmlHarness>(QSize(430, 880));
    harness->engine().rootContext()->setContextProperty("venueLogic", logic.get());
    ASSERT_TRUE(
        harness->loadData("import QtQuick\nimport Marovine\n"
                          "VenueProfileView { width: 430; height: 880; logic: venueLogic }\n"))
        << harness->errors().toStdString();
    harness->waitForFrame();
  }
  void grabBoth(const QString& name) { grabLightAndDark(*harness, "venue_profile", name); }

  TempWorkspace workspace;
  std::unique_ptr<ExplorePopulation> population;
  ExplorePopulation::Connection me;
  std::unique_ptr<FollowedStoresService> followed;
  std::unique_ptr<VenueProfileLogic> logic;
  std::unique_ptr<QmlHarness> harness;
};

// The page lists what the viewer may read; a friends-only invitation of a stranger is never sent
// to it, and the backend refuses the query that would have fetched it.
TEST_F(VenueProfileTest, ListsOnlyInvitationsTheViewerMaySee) {
  auto& page = open("  cafe ");
  EXPECT_EQ(page.status(), "ready");
  EXPECT_EQ(invitationIds(page), QStringList({"f1_at_cafe", "s_open"}));
  EXPECT_EQ(errorOf(me.store->collection("activities")
                        .whereArrayContains(FieldPath("presence_ids"), "cafe")
                        .get()),
            "permission-denied");
}

TEST_F(VenueProfileTest, TheFollowToggleChangesTheRealFollowerCount) {
  WriteBatch batch = population->store().batch();
  for (int i = 0; i < 3; ++i) {
    batch.set(population->store().doc(QStringLiteral("users/fan%1").arg(i)),
              {{"followed_commercial_presence_ids", Value::array({"cafe"})}});
  }
  run(batch.commit());
  auto& page = open("cafe");
  EXPECT_EQ(page.followerCount(), 3);
  run(page.toggleFollow());
  EXPECT_TRUE(page.following());
  EXPECT_EQ(page.followerCount(), 4);
  run(page.toggleFollow());
  EXPECT_FALSE(page.following());
  EXPECT_EQ(page.followerCount(), 3);
}

TEST_F(VenueProfileTest, TheHeroCarouselAdvancesEveryFourSecondsAndWraps) {
  auto& page = open("cafe");
  ASSERT_EQ(page.heroUrls().size(), 2);
  EXPECT_EQ(page.heroIndex(), 0);
  m_clock.advance(VenueProfileLogic::kHeroInterval);
  EXPECT_EQ(page.heroIndex(), 1);
  m_clock.advance(VenueProfileLogic::kHeroInterval);
  EXPECT_EQ(page.heroIndex(), 0);
}

TEST_F(VenueProfileTest, MissingUnpublishedAndBlankVenuesSayWhy) {
  run(population->store().doc("commercial_presences/draft").set({{"display_name", "Draft"}}));
  EXPECT_EQ(open("gone").status(), "notFound");
  EXPECT_EQ(open("draft").status(), "unpublished");
  EXPECT_EQ(open("  ").status(), "invalid");
  show();
  EXPECT_TRUE(harness->find("venueProfileStatus")->isVisible());
}

TEST_F(VenueProfileTest, TheViewFollowsOnTapAndIsGrabbedInBothModes) {
  open("cafe");
  show();
  auto* title = harness->find("venueTitle");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->property("text").toString(), "Cafe Lumen");
  ASSERT_NE(harness->find("venueInvitation_s_open"), nullptr);
  EXPECT_EQ(harness->find("venueInvitation_u_friends_only"), nullptr);
  grabBoth("venue");
  harness->click(harness->find("venueFollowButton"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return logic->following() && logic->idle(); }, 10000));
  EXPECT_EQ(harness->find("venueFollowerCount")->property("text").toString(), "1");
  grabBoth("venue_following");
}

}  // namespace
}  // namespace mrv::test
