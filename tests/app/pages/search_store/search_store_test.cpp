/*
 * Runs the venue search logic against a populated backend, mostly by direct calls and once through
 * the rendered QML view. SetUp stores the venues, connects as "me" and publishes that connection
 * through process-wide registries, which TearDown empties again. A test then fills `member`, which
 * the logic reads through a callback, and builds the logic with open() or by hand. A query takes
 * effect only when the test's clock has moved past the debounce, so tests advance m_clock and then
 * settle() before they look at shown().
 */
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

#include "../explore/explore_population.h"
#include "app/i18n/translator.h"
#include "app/look_and_feel_fixture.h"
#include "app/models/record/global_references.h"
#include "app/navigation/routes.h"
#include "app/pages/fake_guard_session.h"
#include "app/pages/root/children/explore/explore_logic.h"
#include "app/pages/router/marovine_router.h"
#include "app/pages/search_store/search_store_logic.h"
#include "app/services/fake_device_position.h"
#include "app/services/followed_venues_service.h"
#include "app/services/location_service.h"
#include "app/services/overlay/overlay_service.h"
#include "engine/plugin_registry.h"
#include "support/qml_harness.h"
#include "support/tasks.h"

namespace mrv::test {
namespace {

// "me" searching the published venues: three in Japan, one in Estonia, one not published.
class SearchStoreTest : public LookAndFeelTest, protected TaskHelpers {
 protected:
  void SetUp() override {
    LookAndFeelTest::SetUp();
    population = std::make_unique<ExplorePopulation>(workspace.backendFile());
    population->member("me", false);
    population->commit();
    // The caller's own `published` is kept, so "hidden" stays unpublished while the other four
    // venues get true.
    const auto venue = [&](const QString& id, const QString& name, const QString& country,
                           MapValue more = {}) {
      more.insert("display_name", name);
      more.insert("iso_country_code", country);
      if (!more.contains("published")) more.insert("published", true);
      run(population->store().doc("commercial_presences/" + id).set(more));
    };
    // Three names contain "caf" once accents are ignored: kissa in Japan, lumen in Estonia and the
    // unpublished hidden. One query therefore tests the country preference and the publication
    // rule together.
    venue("kissa", "Kissa Café", "JP", {{"chatting_count", 2}, {"address", "1-2 Shibuya, Tokyo"}});
    venue("sushi", "Sushi Bar 寿司", "JP", {{"headquarters", "Osaka"}});
    venue("mado", "Mado مقهى", "JP");
    venue("lumen", "Cafe Lumen", "EE", {{"address", "Vana-Posti 8, Tallinn"}});
    venue("hidden", "Hidden Cafe", "JP", {{"published", false}});
    me = population->as("me");
    // The registry is shared by the whole process, so it is emptied before this test's store and
    // functions go in.
    auto& plugins = PluginRegistry::instance();
    plugins.clear();
    plugins.registrar(QStringLiteral("document_store")).provide(me.store);
    plugins.registrar(QStringLiteral("callable_functions")).provide(me.functions);
    models::resetGlobalReferences();
    followed = std::make_unique<FollowedStoresService>(
        FollowedStoresService::Dependencies{.store = me.store,
                                            .signedInUid = [this] { return population->uid("me"); },
                                            .functions = me.functions});
    session->signInComplete(population->uid("me"));
    router = &ServiceRegistry::instance().put(std::make_shared<MarovineRouter>(session));
  }
  // The order follows the raw pointers: the view's QML context points to the logic, and the logic
  // points to `followed`, so each user goes before what it uses.
  void TearDown() override {
    harness.reset();
    logic.reset();
    followed.reset();
    OverlayService::instance().clear();
    LookAndFeelTest::TearDown();
    models::resetGlobalReferences();
    PluginRegistry::instance().clear();
  }

  // Builds a new Person each time, so a virtual country set earlier is dropped. The logic sees the
  // change when it next calls its member callback.
  void memberIn(const QString& country) {
    member = models::Person();
    member->uid = population->uid("me");
    member->country = country;
  }

  // Explore, the startup login wait and the device country are all left out, so the scope can come
  // only from `member`. Set the member first, because building the logic already resolves the
  // scope and loads the recommendations.
  SearchStoreLogic& open() {
    logic = std::make_unique<SearchStoreLogic>(
        "messages-search-store-fab",
        SearchStoreLogic::Dependencies{.followed = followed.get(),
                                       .member = [this] { return member; },
                                       .explore = [] { return nullptr; },
                                       .awaitStartupLogin = {},
                                       .deviceCountry = {}});
    settle();
    return *logic;
  }
  // Waits in real time for up to ten seconds and never moves m_clock. A debounce still pending
  // must therefore count as idle: the typing test settles at 299 ms and expects no search. The
  // extra processEvents() delivers what was queued by the last step.
  void settle() {
    EXPECT_TRUE(QTest::qWaitFor([&] { return logic->idle(); }, 10000));
    QCoreApplication::processEvents();
  }
  // Passes the whole debounce at once, so each call ends with the search for `text` finished.
  // Tests of overlapping queries call onQueryChanged() themselves instead.
  void type(const QString& text) {
    logic->onQueryChanged(text);
    m_clock.advance(SearchStoreLogic::kDebounce);
    settle();
  }
  // Keeps the order of the logic's list, so comparisons with it check the ranking as well as the
  // matches.
  QStringList shown() const {
    QStringList ids;
    for (const models::Venue& venue : logic->venues()) ids.append(venue.id);
    return ids;
  }
  // Needs a logic from open(), since the raw pointer is handed over here. The context property is
  // set before the QML loads, because the view's `logic: storeLogic` binding is evaluated during
  // loading.
  void show() {
    harness = std::make_unique<QmlHarness>(QSize(430, 760));
    harness->engine().rootContext()->setContextProperty("storeLogic", logic.get());
    ASSERT_TRUE(
        harness->loadData("import QtQuick\nimport Marovine\n"
                          "SearchStoreView { width: 430; height: 760; logic: storeLogic }\n"))
        << harness->errors().toStdString();
    harness->waitForFrame();
  }

  // Declared first and so destroyed last: the population's backend file lives in this workspace.
  TempWorkspace workspace;
  std::unique_ptr<ExplorePopulation> population;
  ExplorePopulation::Connection me;
  std::unique_ptr<FollowedStoresService> followed;
  std::shared_ptr<FakeGuardSession> session = std::make_shared<FakeGuardSession>();
  MarovineRouter* router = nullptr;
  std::optional<models::Person> member;
  std::unique_ptr<SearchStoreLogic> logic;
  std::unique_ptr<QmlHarness> harness;
};

// Blanks around the text are trimmed and case is ignored, and names and three-letter codes map to
// the two-letter code. Empty, absent and unknown text all give nullopt, not an empty string.
TEST(SearchStoreScopeTest, ReadsCodesAndCountryNames) {
  const std::pair<std::optional<QString>, std::optional<QString>> cases[] = {
      {"de", "DE"},       {" Deutschland ", "DE"},      {"USA", "US"},
      {"", std::nullopt}, {std::nullopt, std::nullopt}, {"Atlantis", std::nullopt},
  };
  for (const auto& [text, code] : cases) {
    EXPECT_EQ(SearchStoreLogic::normalizeIso(text), code) << text.value_or("(none)").toStdString();
  }
}

TEST_F(SearchStoreTest, TheScopeIsTheVirtualCountryBeforeTheMembersOwn) {
  memberIn("Estonia");
  member->virtualCountryCode = "jp";
  EXPECT_EQ(open().countryCode(), "JP");
  // Recommended: the scope's venues, chat first, then by name; the unpublished one never.
  EXPECT_EQ(shown(), QStringList({"kissa", "mado", "sushi"}));
  EXPECT_TRUE(logic->showingRecommendations());

  // Changing `member` notifies nobody, so the scope is resolved again by hand. Without the virtual
  // code "Estonia" gives EE; with no member and no device country the scope is an empty string.
  member->virtualCountryCode.reset();
  run(logic->resolveCountryCode());
  EXPECT_EQ(logic->countryCode(), "EE");
  member.reset();
  run(logic->resolveCountryCode());
  EXPECT_EQ(logic->countryCode(), "");
}

TEST_F(SearchStoreTest, SearchesAfterTheTypingStopsAndPrefersTheScope) {
  memberIn("Japan");
  open();
  // "caf" at 200 ms restarts the wait, moving the search from 300 to 500 ms. The next two steps
  // reach 499 and then 500; had "ca" kept its own timer, results would already show at 499.
  logic->onQueryChanged("ca");
  m_clock.advance(std::chrono::milliseconds(200));
  logic->onQueryChanged("caf");
  m_clock.advance(std::chrono::milliseconds(299));
  settle();
  EXPECT_TRUE(logic->showingRecommendations()) << "no search before 300 ms of quiet";
  m_clock.advance(std::chrono::milliseconds(1));
  settle();
  EXPECT_FALSE(logic->showingRecommendations());
  // "caf" also matches Cafe Lumen, but a match inside the scope keeps those from other countries
  // out.
  EXPECT_EQ(shown(), QStringList({"kissa"})) << "the scope's match only";

  // Nothing in the scope: matches from elsewhere. Blanks around the query do not matter.
  type(" lumen ");
  EXPECT_EQ(shown(), QStringList({"lumen"}));
  type("寿司");
  EXPECT_EQ(shown(), QStringList({"sushi"}));
  type("nowhere");
  EXPECT_TRUE(shown().isEmpty());

  // Emptied: the scope's recommendations are there at once, from memory.
  logic->onQueryChanged("");
  m_clock.advance(SearchStoreLogic::kDebounce);
  // Only events are processed here, without settle(), so the list has to be back before any wait
  // for the backend.
  QCoreApplication::processEvents();
  EXPECT_FALSE(logic->isLoading());
  EXPECT_EQ(shown(), QStringList({"kissa", "mado", "sushi"}));
  settle();
}

TEST_F(SearchStoreTest, ARowFollowsItsVenueAndOpensItsPage) {
  memberIn("Japan");
  open();
  show();
  grabLightAndDark(*harness, "search_store", "recommended");

  harness->click(harness->find("storeRowAction_mado"));
  settle();
  EXPECT_TRUE(followed->isFollowing("mado"));
  EXPECT_EQ(toastTexts(), QStringList{mrv::tr("storeFollowedToast")});
  harness->waitForFrame();
  QQuickItem* action = harness->find("storeRowAction_mado");
  // Reads the label as the action's first child, so reordering the children in the QML breaks this
  // check.
  EXPECT_EQ(action->childItems().first()->property("text").toString(),
            mrv::tr("storeAlreadyFollowing"));

  // Typed into the field, as the member does.
  harness->click(harness->find("searchStoreField"));
  harness->typeText("caf");
  EXPECT_EQ(logic->query(), "caf");
  // Typing in the field reaches the logic at once, but the search still waits for m_clock, which
  // real key events do not move.
  m_clock.advance(SearchStoreLogic::kDebounce);
  settle();
  harness->waitForFrame();
  grabLightAndDark(*harness, "search_store", "results");
  ASSERT_NE(harness->find("storeRow_kissa"), nullptr);
  harness->click(harness->find("storeRow_kissa"));
  ASSERT_EQ(router->topRouteName(), CommercialPresenceProfileRoute::kName);
  EXPECT_EQ(
      router->routeAt(router->depth() - 1).argsAs<CommercialPresenceProfileRouteArgs>()->presenceId,
      "kissa");
}

// A place chosen in Explore's roaming moves the page's scope and its recommendations with it.
TEST_F(SearchStoreTest, RoamingToAnotherCountryMovesTheScopeAndItsRecommendations) {
  memberIn("Japan");
  auto prefs = std::make_shared<MemoryPreferences>();
  auto device = std::make_shared<FakeDevicePosition>();
  LocationService location{device};
  // Made and settled before the search logic, whose explore callback hands out this controller.
  auto explore = std::make_shared<ExploreLogic>(ExploreLogic::Dependencies{
      .member = [this] { return member; },
      .store = me.store,
      .functions = me.functions,
      .preferences = prefs,
      .location = &location,
  });
  run(explore->settled());
  logic = std::make_unique<SearchStoreLogic>(
      "messages-search-store-fab",
      SearchStoreLogic::Dependencies{.followed = followed.get(),
                                     .member = [this] { return member; },
                                     .explore = [explore] { return explore.get(); },
                                     .awaitStartupLogin = {},
                                     .deviceCountry = {}});
  settle();
  EXPECT_EQ(logic->countryCode(), "JP");
  EXPECT_EQ(shown(), QStringList({"kissa", "mado", "sushi"}));

  run(explore->setVirtualLocation(PickedPlace{.formattedAddress = "Vana-Posti 8, Tallinn",
                                              .location = GeoPoint{59.4370, 24.7536},
                                              .countryCode = "EE",
                                              .countryName = "Estonia"}));
  // Nothing calls resolveCountryCode() here: the logic has to notice Explore's change itself, and
  // that may take some turns of the event loop.
  ASSERT_TRUE(QTest::qWaitFor([&] { return logic->countryCode() == "EE"; }, 5000));
  settle();
  EXPECT_EQ(shown(), QStringList({"lumen"}));
  EXPECT_TRUE(logic->showingRecommendations());
  // The logic's callback shares ownership of `explore`, which points to the local `location`. Left
  // to TearDown, the logic would keep the controller alive after `location` is gone.
  logic.reset();
  run(explore->settled());
}

// Answers that come late never overwrite a newer question: the scope's recommendations asked
// before the member typed, and a search of an earlier text, whichever answers last.
TEST_F(SearchStoreTest, ALateAnswerNeverOverwritesANewerQuestion) {
  memberIn("Japan");
  open();
  auto recommending = logic->loadDefaultRecommendations();
  logic->onQueryChanged("caf");
  m_clock.advance(SearchStoreLogic::kDebounce);
  // No settle() comes between the two searches, so the one for "caf" may still be running. The
  // outcomes differ: "caf" would leave kissa, the recommendations three Japanese venues, and only
  // the newest query leaves lumen alone.
  logic->onQueryChanged("lumen");
  m_clock.advance(SearchStoreLogic::kDebounce);
  run(std::move(recommending));
  settle();
  EXPECT_EQ(shown(), QStringList({"lumen"}));
  EXPECT_FALSE(logic->showingRecommendations());
  EXPECT_FALSE(logic->isLoading());

  // Emptied while a search still runs: the recommendations stay.
  logic->onQueryChanged("sushi");
  m_clock.advance(SearchStoreLogic::kDebounce);
  logic->onQueryChanged("");
  m_clock.advance(SearchStoreLogic::kDebounce);
  settle();
  EXPECT_EQ(shown(), QStringList({"kissa", "mado", "sushi"}));
  EXPECT_TRUE(logic->showingRecommendations());
}

// The roaming button works before the Explore tab was ever shown: the Explore controller is made
// and registered then, and its places sheet opens.
TEST_F(SearchStoreTest, RoamingMakesTheExploreControllerWhenTheTabNeverDid) {
  memberIn("Japan");
  ServiceRegistry& registry = ServiceRegistry::instance();
  // The registry outlives each test, so a controller left behind by another one would make this
  // test meaningless.
  ASSERT_EQ(registry.tryFind<ExploreLogic>(), nullptr);
  logic = std::make_unique<SearchStoreLogic>(
      "messages-search-store-fab",
      SearchStoreLogic::Dependencies{
          .followed = followed.get(),
          .member = [this] { return member; },
          .explore = [] { return ServiceRegistry::instance().tryFind<ExploreLogic>(); },
          .ensureExplore = [] { return &ExploreLogic::ensure(); },
          .awaitStartupLogin = {},
          .deviceCountry = {}});
  settle();
  // True although no controller was registered when the logic was built; ensureExplore can supply
  // one on demand.
  EXPECT_TRUE(logic->canRoam());
  logic->openRoaming();
  ExploreLogic* explore = registry.tryFind<ExploreLogic>();
  ASSERT_NE(explore, nullptr);
  EXPECT_TRUE(QTest::qWaitFor(
      [] { return OverlayService::instance().topLayer(OverlayService::LayerKind::Sheet) > 0; },
      5000))
      << "the places sheet is open";
  // The sheet is closed and the controller's work finished before it is removed, so that nothing
  // of it reaches the next test.
  OverlayService::instance().clear();
  run(explore->settled());
  registry.remove<ExploreLogic>(QString(), true);
}

}  // namespace
}  // namespace mrv::test
