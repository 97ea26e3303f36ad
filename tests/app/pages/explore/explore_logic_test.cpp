/*
 * Runs the Explore controller of one member against a backend file in a temporary workspace and
 * checks its feed, saved filters, location, live updates and recovery from failures. The fixture
 * seeds the population, provides the member's store to the plugin registry, and start() then
 * builds the controller and waits for its first load; a test that needs other preferences,
 * connections or documents sets them up before that call. Timers and time-outs move only when a
 * test advances the clock, whereas answers from live queries arrive through the event loop and are
 * waited for with QTest::qWaitFor. One test starts this same program again as a second process, to
 * write to the shared backend file from outside.
 */
#include <QAbstractItemModel>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

#include "app/i18n/translator.h"
#include "app/look_and_feel_fixture.h"
#include "app/models/activity.h"
#include "app/models/record/global_references.h"
#include "app/models/virtual_location_history.h"
#include "app/pages/root/children/explore/explore_feed_model.h"
#include "app/pages/root/children/explore/explore_logic.h"
#include "app/services/fake_device_position.h"
#include "app/services/location_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/performance_reporter_service.h"
#include "engine/plugin_registry.h"
#include "explore_population.h"
#include "platform/auth/auth.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv::test {
namespace {

using models::Activity;

// The Explore controller of the member "me" of the standard population, through its own
// connection, with preferences in memory and a device position the test sets.
class ExploreLogicTest : public LookAndFeelTest, protected TaskHelpers {
 protected:
  // The store is provided before the global references are reset, so that references used from
  // here on are resolved against this member's connection and not one left by an earlier test.
  void SetUp() override {
    LookAndFeelTest::SetUp();
    population.seedStandard();
    connection = population.as("me");
    PluginRegistry::instance().clear();
    PluginRegistry::instance()
        .registrar(QStringLiteral("document_store"))
        .provide(connection.store);
    models::resetGlobalReferences();
  }
  // Work still running uses the connection and the location service, so the controller is settled
  // before it is released. The registry entries and the base fixture go last, in the reverse of
  // the order they were set up.
  void TearDown() override {
    if (logic) run(logic->settled());
    logic.reset();
    ServiceRegistry::instance().remove<PerformanceReporterService>(QString(), true);
    models::resetGlobalReferences();
    PluginRegistry::instance().clear();
    LookAndFeelTest::TearDown();
  }

  // pageSize 0: the controller's own.
  ExploreLogic& start(int pageSize = 0) {
    // The member is passed as a callback reading memberRecord when it is called, so a test can
    // change the record before it builds a controller.
    ExploreLogic::Dependencies deps{
        .member = [this] { return me(); },
        .store = connection.store,
        .functions = connection.functions,
        .preferences = prefs,
        .location = &location,
    };
    // Zero leaves the default in Dependencies untouched.
    if (pageSize > 0) deps.pageSize = pageSize;
    logic = std::make_shared<ExploreLogic>(std::move(deps));
    ServiceRegistry::instance().put(logic);
    // Tests read the feed straight after start(), so the first load has to be finished here.
    run(logic->settled());
    return *logic;
  }
  std::optional<models::Person> me() const { return memberRecord; }
  // The app's performance reporter, with "me" signed in: its samples are written as "me".
  void reportLatencies() {
    // The session is restored and signed in before the auth object is provided, and the reporter
    // is created last, when the signed-in member can already be found. Tests that measure
    // latencies call this before start(), or the first load would go unrecorded.
    auth = std::make_shared<platform::auth::Auth>(
        std::make_shared<backend::EmbeddedAuth>(workspace.backendFile()),
        workspace.profileDir("me") + "/auth_session");
    run(auth->ready());
    run(auth->signInWithEmailAndPassword("me@example.com", "secret-1"));
    PluginRegistry::instance().registrar("auth").provide(auth);
    ServiceRegistry::instance().put(std::make_shared<PerformanceReporterService>());
  }
  // Flattens the host groups in feed order. Tests that care about the content and not the order
  // sort the result first.
  QStringList feedIds() const {
    QStringList out;
    for (const HostGroup& g : logic->activityGroups())
      for (const Activity& a : g) out.append(*a.id);
    return out;
  }
  // Reads through the population's own store, not the member's connection, so it shows what really
  // reached the backend.
  MapValue memberDoc() {
    return run(population.store().doc("users/" + population.uid("me")).get()).data();
  }

  // The declaration order matters: the population needs the workspace's file, memberRecord needs
  // the population's uids, and the location service needs the device. The controller is declared
  // after the location service it points to, so it is destroyed before it.
  TempWorkspace workspace;
  ExplorePopulation population{workspace.backendFile()};
  ExplorePopulation::Connection connection;
  models::Person memberRecord{.uid = population.uid("me")};
  std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
  std::shared_ptr<FakeDevicePosition> device = std::make_shared<FakeDevicePosition>();
  LocationService location{device};
  std::shared_ptr<ExploreLogic> logic;
  std::shared_ptr<platform::auth::Auth> auth;
};

TEST_F(ExploreLogicTest, AMemberWhoNeverTouchedTheFiltersSeesEveryHostAndNoBadge) {
  ExploreLogic& explore = start();
  EXPECT_EQ(explore.ageMax(), 80) << "no saved maximum is no limit";
  EXPECT_EQ(explore.filterCount(), 0);
  EXPECT_EQ(explore.selectedAudiences(), (QVariantList{0, 1, 2}));
  QStringList ids = feedIds();
  ids.sort();
  EXPECT_EQ(ids, (QStringList{"f1_all", "f1_close", "g_fof", "s_open"}));
  // The four invitations come from three hosts, as f1 has two of them.
  EXPECT_EQ(explore.feed()->rowCount(), 3) << "one page per host";
}

// Filters go to two places: the preferences, from which the next controller restores them, and the
// member's document under butler_preferences.
TEST_F(ExploreLogicTest, FiltersAreSavedByKeyAndComeBack) {
  ExploreLogic& explore = start();
  ExploreFilters filters = explore.filters();
  filters.distance = 20;
  filters.ageMin = 25;
  filters.ageMax = 40;
  filters.gender = models::Gender::female;
  filters.languages = {"English"};
  filters.timeLimit = TimeFilter::today;
  filters.activityShow = {"2"};
  explore.setFilters(filters);
  explore.saveState();
  EXPECT_EQ(prefs->getString("timeLimit"), "today") << "the key, not its translated label";
  EXPECT_EQ(prefs->getString("show"), "Female");
  // Read without waiting for a load: the changed filters are applied to the invitations already
  // held.
  EXPECT_EQ(feedIds(), QStringList{"s_open"}) << "strangers only; the rest passes";
  // The write to the member's document runs in the background, so it must have finished before the
  // document is read.
  run(explore.settled());
  const MapValue butler = memberDoc().value("butler_preferences").toMap();
  EXPECT_EQ(butler.value("timeLimit"), Value("today"));
  EXPECT_EQ(butler.value("activityShow"), Value(QStringList{"2"}));

  // Both owners, the registry and the fixture, let go of the old controller, so what the next one
  // shows can come only from the saved preferences.
  run(logic->settled());
  ServiceRegistry::instance().remove<ExploreLogic>();
  logic.reset();
  ExploreLogic& again = start();
  EXPECT_EQ(again.timeLimit(), "today");
  EXPECT_EQ(again.distance(), 20);
  EXPECT_EQ(again.ageMin(), 25);
  EXPECT_EQ(again.gender(), "female");
  EXPECT_EQ(again.selectedAudiences(), QVariantList{2});
  // distance, age, time, gender, audience, language
  EXPECT_EQ(again.filterCount(), 6);
  // Clearing also writes the defaults back, so the cleared state is what a later start finds.
  again.clear();
  EXPECT_EQ(again.filterCount(), 0);
  EXPECT_EQ(prefs->getDouble("ageMax"), 80.0);
}
TEST_F(ExploreLogicTest, ASavedVenueThatWasUnpublishedGoesAtTheNextStart) {
  // Two venues that differ in the published flag: v1 should stay with its current name and v2
  // should go.
  for (const auto& [id, published] : {std::pair{"v1", true}, std::pair{"v2", false}}) {
    run(population.store()
            .doc(QStringLiteral("commercial_presences/") + id)
            .set({{"display_name", QStringLiteral("Venue ") + id}, {"published", published}}));
  }
  // The saved copy is out of date: v1 carries an old name, and the last entry has no id to look it
  // up by, so it cannot be kept.
  prefs->setString(
      "commercial_presences_json",
      R"([{"id":"v1","display_name":"Old name"},{"id":"v2"},{"display_name":"no id"}])");
  // Neither id has a venue left after the start, "v2" because it is unpublished and "gone" because
  // it is not in the saved list, so the active ids end up empty.
  prefs->setStringList("commercial_presence_filter_active_ids", {"v2", "gone"});
  ExploreLogic& explore = start();
  ASSERT_EQ(explore.filters().venues.size(), 1);
  EXPECT_EQ(explore.filters().venues.first().displayName, "Venue v1") << "refreshed";
  EXPECT_EQ(explore.filters().activeVenueIds, QStringList()) << "v2 went, and its id with it";
  EXPECT_TRUE(prefs->getString("commercial_presences_json")->contains("Venue v1"))
      << "the result is saved";
}

// The place a member picks moves the feed and is stored in two ways, as fields of the member's
// document and as an entry in the location history. Distances on the cards still start from the
// device.
TEST_F(ExploreLogicTest, AVirtualLocationDrivesDistancesAndIsKeptOnTheMember) {
  ExploreLogic& explore = start();
  EXPECT_EQ(explore.distanceText(GeoPoint{48.85, 2.35}), "0.0") << "from the device";
  // The result has no formatted address, so the address has to be built from the country
  // component.
  run(explore.setVirtualLocation(PickedPlace::fromGeocodingResult(
      {{"geometry", QVariantMap{{"location", QVariantMap{{"lat", 51.5}, {"lng", -0.12}}}}},
       {"address_components",
        QVariantList{QVariantMap{{"types", QStringList{"country", "political"}},
                                 {"long_name", "United Kingdom"},
                                 {"short_name", "GB"}}}}})));
  EXPECT_TRUE(explore.virtualLocationEnabled());
  EXPECT_EQ(explore.address(), "United Kingdom") << "no formatted address: the country";
  EXPECT_EQ(explore.countryCode(), "GB");
  EXPECT_EQ(explore.filterCount(), 1) << "the virtual location counts";
  // The card measures from the device, not from the place that drives the feed.
  const double northDegrees = 1.049 * 1609.344 / 6'378'137 * 180 / 3.141592653589793;
  // Of the points here, the last tests rounding: 1.049 miles north is about 0.01517 degrees of
  // latitude. One rounding gives 1.0, while rounding to two decimals first would give 1.05 and
  // then 1.1.
  const struct {
    const char* what;
    std::optional<GeoPoint> point;
    const char* text;
  } distances[] = {
      {"at the device", GeoPoint{48.85, 2.35}, "0.0"},
      {"at the virtual place", GeoPoint{51.5, -0.12}, "213.4"},
      {"no point", std::nullopt, "-"},
      // Rounded once from the exact distance (not 1.05, then 1.1).
      {"1.049 miles north of the device", GeoPoint{48.85 + northDegrees, 2.35}, "1.0"},
  };
  for (const auto& row : distances)
    EXPECT_EQ(explore.distanceText(row.point), row.text) << row.what;
  const MapValue member = memberDoc();
  EXPECT_EQ(member.value("virtual_location_enabled"), Value(true));
  EXPECT_EQ(member.value("virtual_latitude"), Value(51.5));
  EXPECT_EQ(member.value("virtual_country_code"), Value("GB"));
  // The query is narrowed to the member's own uid, and a single pick must have left a single
  // entry.
  const auto history =
      run(models::virtualLocationHistoryRef().whereUid({.isEqualTo = population.uid("me")}).get());
  ASSERT_EQ(history.docs().size(), 1);
  EXPECT_EQ(history.docs().first().data().address, "United Kingdom");

  // With location services off and no fix taken, returning to the real location says why and
  // keeps the virtual one.
  auto off = std::make_shared<FakeDevicePosition>();
  // Switched off before a controller uses it, so the location service never gets a fix it could
  // fall back on.
  off->enabled = false;
  LocationService noFix(off);
  logic.reset();
  ServiceRegistry::instance().remove<ExploreLogic>();
  // The controller wrote these values to the backend, but memberRecord is a plain value held by
  // the fixture and does not follow the document, so the saved location is put in by hand.
  memberRecord.virtualLocationEnabled = true;
  memberRecord.virtualLatitude = 51.5;
  memberRecord.virtualLongitude = -0.12;
  memberRecord.virtualAddress = "London";
  // Built here and not through start(), which would pass the fixture's location service with its
  // working device.
  logic = std::make_shared<ExploreLogic>(ExploreLogic::Dependencies{
      .member = [this] { return me(); },
      .store = connection.store,
      .functions = connection.functions,
      .preferences = prefs,
      .location = &noFix,
  });
  ServiceRegistry::instance().put(logic);
  run(logic->settled());
  EXPECT_EQ(logic->address(), "London") << "restored from the member at start";
  EXPECT_EQ(logic->distanceText(GeoPoint{51.5, -0.12}), "")
      << "no fix held: the virtual place does not stand in for it";
  // The attempt must leave the state alone when no real position is available: giving up the
  // virtual place first would leave the member with no location.
  run(logic->restoreRealLocation());
  EXPECT_EQ(toastTexts().last(), tr("locationDisabled"));
  EXPECT_TRUE(logic->virtualLocationEnabled());
}

// An empty selection would leave nothing to show, so the controller ignores the request to switch
// off the last audience. The two accepted changes count as one filter on the badge.
TEST_F(ExploreLogicTest, TheControlCannotLoseItsLastAudience) {
  ExploreLogic& explore = start();
  explore.setAudienceSelected(0, false);
  explore.setAudienceSelected(1, false);
  EXPECT_EQ(explore.selectedAudiences(), QVariantList{2});
  explore.setAudienceSelected(2, false);
  EXPECT_EQ(explore.selectedAudiences(), QVariantList{2});
  EXPECT_EQ(explore.filterCount(), 1);
  run(explore.settled());
  EXPECT_EQ(feedIds(), QStringList{"s_open"});
}

// A refusal is not final and does not hold up the feed: the controller loads without a position
// and keeps asking on a timer.
TEST_F(ExploreLogicTest, ARefusedPermissionIsAskedAgainEverySecond) {
  device->permission = platform::location::LocationPermission::Denied;
  device->answer = platform::location::LocationPermission::Denied;
  ExploreLogic& explore = start();
  EXPECT_FALSE(explore.locationGranted());
  EXPECT_FALSE(explore.feedEmpty()) << "the feed does not wait for the position";
  // Changes what the next request is answered with, so the grant can reach the controller only if
  // it asks again.
  device->answer = platform::location::LocationPermission::WhileInUse;
  m_clock.advance(ExploreLogic::kPositionRetry);
  run(explore.settled());
  EXPECT_TRUE(explore.locationGranted());
  EXPECT_EQ(explore.distanceText(GeoPoint{48.85, 2.35}), "0.0");
  // Taken after the grant; three more retry intervals must not raise it.
  const int asked = device->requests;
  m_clock.advance(ExploreLogic::kPositionRetry * 3);
  EXPECT_EQ(device->requests, asked) << "no more retries once usable";
}

// Returning to tab 0 starts a delay before the reload, and leaving and returning starts that delay
// afresh, so quick switching between tabs does not cause a load for each return.
TEST_F(ExploreLogicTest, ComingBackToTheTabReloadsOnceAMomentLater) {
  ExploreLogic& explore = start();
  explore.onTabChanged(0);
  explore.onTabChanged(2);
  run(population.store().doc("activities/s_open").update({{"name", "Renamed"}}));
  explore.onTabChanged(0);
  m_clock.advance(ExploreLogic::kReloadOnReturn - Millis(100));
  explore.onTabChanged(3);
  explore.onTabChanged(0);  // back again within the moment: the reload waits anew
  // By now almost two full delays have passed since the first return, but the second return is
  // still 100 ms short of its own. A delay that was not restarted would have fired already.
  m_clock.advance(ExploreLogic::kReloadOnReturn - Millis(100));
  run(explore.settled());
  const auto nameOf = [&](const char* id) {
    for (const HostGroup& g : explore.activityGroups())
      for (const Activity& a : g)
        if (a.id == id) return a.name;
    return QString();
  };
  EXPECT_EQ(nameOf("s_open"), "s_open") << "not yet";
  // Completes the delay counted from the second return.
  m_clock.advance(Millis(100));
  run(explore.settled());
  EXPECT_EQ(nameOf("s_open"), "Renamed");
}

// The action on a card comes from the member's relation to the invitation: an unanswered join
// request gives "requested", being among the participants gives "joined", and neither gives
// "join". Both relations are written before start(), so the first load finds them.
TEST_F(ExploreLogicTest, EachInvitationOffersWhatTheMemberCanDoWithIt) {
  run(population.store()
          .doc("notifications/n1")
          .set({{"type", "joinRequest"},
                {"sender_uid", population.uid("me")},
                {"receiver_uid", population.uid("s")},
                {"activity_id", "s_open"},
                {"reacted_at", nullptr}}));
  run(population.store()
          .doc("activities/g_fof")
          .update({{"participants", Value::array({population.uid("g"), population.uid("me")})}}));
  ExploreLogic& explore = start();
  QHash<QString, QString> actions;
  // Reads the rows the view is given, since the action is worked out for the view and is not a
  // field of the invitation.
  for (const QVariantMap& row : static_cast<ExploreFeedModel*>(explore.feed())->rows())
    for (const QVariant& invitation : row.value("invitations").toList())
      actions.insert(invitation.toMap().value("id").toString(),
                     invitation.toMap().value("action").toString());
  EXPECT_EQ(actions.value("s_open"), "requested");
  EXPECT_EQ(actions.value("g_fof"), "joined");
  EXPECT_EQ(actions.value("f1_all"), "join");
  // With a request already pending, acting again tells the member so.
  explore.act("s_open");
  EXPECT_EQ(toastTexts().last(), tr("joinRequestAlreadySent"));
}

// One invitation from each audience, each leaving for a different reason, so both the three live
// queries and the three conditions are covered.
TEST_F(ExploreLogicTest, AnInvitationCalledOffHiddenOrDeletedLeavesTheFeedAtOnce) {
  ExploreLogic& explore = start();
  const struct {
    const char* id;
    MapValue change;
  } rows[] = {
      {"s_open", {{"state", "notScheduled"}, {"participants", Value::array({})}}},
      {"f1_all", {{"invisible", true}}},
      {"g_fof", {{"deleted_at", Timestamp{1'800'000'000, 0}}}},
  };
  for (const auto& row : rows) {
    const QString id = QString::fromLatin1(row.id);
    // Without this check the wait below would succeed at once for an invitation that was never
    // shown.
    ASSERT_TRUE(feedIds().contains(id)) << row.id;
    run(population.store().doc("activities/" + id).update(row.change));
    // The change arrives through the event loop, which qWaitFor keeps running for up to five
    // seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !feedIds().contains(id); }, 5000))
        << row.id << ": gone without a reload";
  }
  // f1 loses one invitation but keeps the other, so its page stays as the last one.
  EXPECT_EQ(feedIds(), QStringList{"f1_close"});
  EXPECT_EQ(explore.feed()->rowCount(), 1);
}

// What is published, changed or called off in any audience reaches the feed as it happens: no
// reload runs for it.
TEST_F(ExploreLogicTest, TheFeedFollowsItsAudiencesLive) {
  ExploreLogic& explore = start();
  // Created after start(), so the first load is not counted and a count of zero at the end means
  // no reload took place.
  QSignalSpy loads(&explore, &ExploreLogic::loadingChanged);
  // Returns the taken and total places as the card shows them, or an empty string if the
  // invitation is not in the feed.
  const auto placesOf = [&](const QString& id) {
    for (const QVariantMap& row : static_cast<ExploreFeedModel*>(explore.feed())->rows())
      for (const QVariant& invitation : row.value("invitations").toList())
        if (invitation.toMap().value("id") == id)
          return invitation.toMap().value("places").toString();
    return QString();
  };
  // Later than the seeded invitations, so these count as new publications to the live queries.
  const Timestamp later{1'800'000'000, 0};
  const struct {
    const char* id;
    const char* host;
    bool friendsOfFriends;
    bool strangers;
  } published[] = {
      {"f1_new", "f1", false, false},
      {"g_new", "g", true, false},
      {"s_new", "s", false, true},
      // A verified stranger no page has met yet.
      {"v_new", "v", false, true},
  };
  // v is verified and w is not. Both are strangers to the member, so the flag alone decides whose
  // open invitation may appear.
  population.enrol("v");
  population.enrol("w");
  population.member("v", true);
  population.member("w", false);
  for (const auto& row : published) {
    population.invitation(row.id, row.host, [&](MapValue& d) {
      d.insert("created_at", later);
      d.insert("allow_groups_friend_to_see", row.friendsOfFriends);
      d.insert("allow_strangers_to_see", row.strangers);
    });
    // Committed one at a time, so each wait is for a single publication and a failure names the
    // one that did not arrive.
    population.commit();
    EXPECT_TRUE(QTest::qWaitFor([&] { return feedIds().contains(row.id); }, 5000))
        << row.id << ": published, shown without a reload";
  }
  // Places taken follow the document.
  ASSERT_EQ(placesOf("s_open"), "1/—");
  // The text goes from one participant without a limit, "1/—", to two of four, "2/4", which shows
  // that both fields are followed.
  run(population.store()
          .doc("activities/s_open")
          .update({{"participants", Value::array({population.uid("s"), population.uid("f2")})},
                   {"max_participants", 4}}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return placesOf("s_open") == "2/4"; }, 5000));
  // Called off or deleted: it leaves.
  run(population.store().doc("activities/f1_new").update({{"state", "cancelled"}}));
  run(population.store().doc("activities/s_new").update({{"deleted_at", later}}));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return !feedIds().contains("f1_new") && !feedIds().contains("s_new"); }, 5000));
  // Checks that removing two invitations did not take another live one with them.
  EXPECT_TRUE(feedIds().contains("g_new"));
  // An unverified stranger's open invitation stays out; the feed has seen it when a later
  // publication of a friend's is in.
  population.invitation("w_new", "w", [&](MapValue& d) {
    d.insert("created_at", later);
    d.insert("allow_strangers_to_see", true);
  });
  population.invitation("f2_new", "f2", [&](MapValue& d) { d.insert("created_at", later); });
  // Both go in together because an absence cannot be waited for: f2_new serves as the signal that
  // the feed has caught up.
  population.commit();
  EXPECT_TRUE(QTest::qWaitFor([&] { return feedIds().contains("f2_new"); }, 5000));
  EXPECT_FALSE(feedIds().contains("w_new"));
  EXPECT_EQ(loads.count(), 0) << "nothing was reloaded";
}

// ---- another member's app, in another process on the same backend file ----

constexpr auto kPeerFile = "MAROVINE_EXPLORE_PEER_FILE";
// The peer has no population to look names up in, so it is given the host's uid directly.
constexpr auto kPeerHost = "MAROVINE_EXPLORE_PEER_HOST";
constexpr auto kPeerStep = "MAROVINE_EXPLORE_PEER_STEP";

// The host's side, started by the test below: it publishes an invitation for its friends, or
// calls it off.
TEST(ExplorePeerProcess, DISABLED_HostWrites) {
  // The DISABLED_ prefix keeps this out of a normal run, as it does nothing useful without the
  // variables set by the test that starts it. If it is started by hand, the missing file stops it
  // here.
  const QString file = qEnvironmentVariable(kPeerFile);
  ASSERT_FALSE(file.isEmpty());
  // Opens the backend file directly, with its own store, so nothing in memory is shared with the
  // test that waits for the change.
  DocumentStore store(std::make_shared<backend::SqliteBackend>(file));
  const DocumentReference invitation = store.doc("activities/peer_new");
  if (qEnvironmentVariable(kPeerStep) == "publish") {
    // A complete invitation for all friends of the host, closed to the other two audiences, so it
    // can reach the member only through the friends' query.
    TaskHelpers::run(
        invitation.set({{"uid", qEnvironmentVariable(kPeerHost)},
                        {"name", "Picnic"},
                        {"state", "scheduled"},
                        {"invisible", false},
                        {"groups", Value::array({"all"})},
                        {"allow_groups_friend_to_see", false},
                        {"allow_strangers_to_see", false},
                        {"participants", Value::array({qEnvironmentVariable(kPeerHost)})},
                        {"created_at", Timestamp{1'800'000'000, 0}},
                        {"started_at", Timestamp{1'900'000'000, 0}},
                        {"age", 30},
                        {"gender", "female"},
                        {"languages", Value::array({"English"})},
                        {"deleted_at", nullptr}}));
  } else {
    // Only the state changes; the invitation has to leave the feed because of that and not because
    // its document is gone.
    TaskHelpers::run(invitation.update({{"state", "cancelled"}}));
  }
}

TEST_F(ExploreLogicTest, AnInvitationPublishedAndCalledOffInAnotherProcessReachesTheFeedLive) {
  // The peer runs this same binary, so the guard keeps it from starting further processes.
  if (qEnvironmentVariableIsSet(kPeerFile)) GTEST_SKIP() << "in the peer process";
  start();
  const auto hostWrites = [&](const QString& step) {
    QProcess host;
    // The variables are added to the inherited environment, so the child keeps the settings this
    // program needs to run.
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kPeerFile), workspace.backendFile());
    env.insert(QString::fromLatin1(kPeerHost), population.uid("f1"));
    env.insert(QString::fromLatin1(kPeerStep), step);
    host.setProcessEnvironment(env);
    // Lets the peer's error output appear along with this test's own.
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Starts this program again, narrowed by the filter to the one disabled test.
    host.start(QCoreApplication::applicationFilePath(),
               {"--gtest_also_run_disabled_tests",
                "--gtest_filter=ExplorePeerProcess.DISABLED_HostWrites"});
    // The event loop runs meanwhile: the feed may hear of it before the host's app has ended.
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.state() == QProcess::NotRunning; }, 60000));
    // A failed check in the peer comes back as a nonzero exit code.
    EXPECT_EQ(host.exitCode(), 0) << step.toStdString();
  };
  ASSERT_FALSE(feedIds().contains("peer_new"));
  hostWrites("publish");
  EXPECT_TRUE(QTest::qWaitFor([&] { return feedIds().contains("peer_new"); }, 5000));
  hostWrites("cancel");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !feedIds().contains("peer_new"); }, 5000));
}

// The first load reads a page of each audience, not the audience; filters that pass little of
// a page make the feed read on until it is full; the pager's asking for more reads the next.
TEST_F(ExploreLogicTest, TheFeedReadsAPageAndReadsOnWhileItIsShort) {
  // f1's three newest invitations are for hosts older than the member looks for.
  for (int i = 1; i <= 3; ++i) {
    // An age of 70 is above the maximum of 40 set below, and the newer creation times put these
    // three ahead of f1's standard invitations in reading order.
    population.invitation(QStringLiteral("f1_old%1").arg(i), "f1", [i](MapValue& d) {
      d.insert("created_at", Timestamp{1'700'000'000 + i, 0});
      d.insert("age", 70);
    });
  }
  population.commit();
  // Set before start(), so the very first load already filters by age.
  prefs->setDouble("ageMax", 40);
  // With the friends alone selected, the number of friends held in the sources is the number of
  // invitations read.
  prefs->setStringList("activityShow", {"0"});
  start(1);
  // f1 has five invitations: three too old for the filter and two that pass. Reading one at a
  // time, the feed stops at the fourth, with the fifth still unread.
  EXPECT_EQ(logic->sources().friends.size(), 4)
      << "three pages passed nothing; the fourth filled the feed, and no more was read";
  ASSERT_EQ(feedIds().size(), 1);
  QAbstractItemModel* feed = logic->feed();
  ASSERT_TRUE(feed->canFetchMore({}));
  // fetchMore only starts the reading, so the controller has to settle before the rows are
  // compared.
  feed->fetchMore({});
  run(logic->settled());
  QStringList ids = feedIds();
  ids.sort();
  EXPECT_EQ(ids, (QStringList{"f1_all", "f1_close"}));
  // The last ask finds the audience read out, and the pager asks no more.
  feed->fetchMore({});
  run(logic->settled());
  EXPECT_EQ(feedIds().size(), 2);
  EXPECT_FALSE(feed->canFetchMore({}));
}

// A host the member hid stays out for the session: reading on, what the host publishes next, and a
// reload bring none of theirs back. The page size keeps the host's second invitation unread at
// the hiding, so only the hidden host, not a hidden invitation, keeps it out.
TEST_F(ExploreLogicTest, AHiddenHostStaysOutOfReadingOnLiveAnswersAndReloads) {
  // One invitation per page, which leaves f1's second one to be met while reading on.
  start(1);
  const QString host = population.uid("f1");
  // Looks in both the loaded sources and the shown feed, so an invitation that is merely kept out
  // of view still counts. One that is loaded and shown is listed twice, hence the size of 2 below.
  const auto ofHost = [&] {
    QStringList ids;
    const ExploreSources& loaded = logic->sources();
    for (const auto* list : {&loaded.friends, &loaded.friendsOfFriends, &loaded.strangers})
      for (const Activity& a : *list)
        if (a.uid == host) ids.append(*a.id);
    for (const QString& id : feedIds())
      if (id.startsWith("f1_")) ids.append(id);
    return ids;
  };
  ASSERT_EQ(ofHost().size(), 2) << "one of f1's invitations read, and shown";

  // Hiding asks for confirmation first, so the call alone removes nothing. The test waits for the
  // alert and answers it as the member would.
  logic->hideHost(host);
  ASSERT_TRUE(QTest::qWaitFor(
      [] { return OverlayService::instance().topLayer(OverlayService::LayerKind::Alert) >= 0; },
      5000));
  OverlayService::instance().close(
      OverlayService::instance().topLayer(OverlayService::LayerKind::Alert), "confirm");
  // Lets the answer to the alert be delivered before the clock moves; the removal delay has to be
  // running by then.
  QTest::qWait(0);
  m_clock.advance(ExploreLogic::kHideRemoval);
  run(logic->settled());
  ASSERT_EQ(ofHost(), QStringList());

  // Reads page by page to the end. The limit of eight keeps a feed that never finishes from
  // looping forever, and the check after the loop tells the two endings apart.
  const auto readOut = [&] {
    QAbstractItemModel* feed = logic->feed();
    for (int page = 0; page < 8 && feed->canFetchMore({}); ++page) {
      feed->fetchMore({});
      run(logic->settled());
    }
    EXPECT_FALSE(feed->canFetchMore({}));
  };
  readOut();
  EXPECT_EQ(ofHost(), QStringList()) << "read on";

  const Timestamp later{1'800'000'000, 0};
  // The host's first: once the friend's later one is in, the host's has been answered.
  for (const char* name : {"f1", "f2"}) {
    population.invitation(QString::fromLatin1(name) + "_new", name,
                          [&](MapValue& d) { d.insert("created_at", later); });
    population.commit();
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return feedIds().contains("f2_new"); }, 5000));
  // One more pass of the event loop for anything still queued, so that a late arrival from the
  // hidden host would be seen.
  QTest::qWait(0);
  EXPECT_EQ(ofHost(), QStringList()) << "published after the hiding";

  // A reload builds the sources again from the backend, where f1's invitations still exist, so the
  // controller must apply the hiding to the new results too.
  logic->reload();
  run(logic->settled());
  readOut();
  // Proves that the reload really brought invitations in, so that finding none of f1's is not just
  // the result of an empty feed.
  EXPECT_TRUE(feedIds().contains("f2_new"));
  EXPECT_EQ(ofHost(), QStringList()) << "reloaded";
}

// How long a hung strangers' step runs on past the feed's limit (within its call's own).
constexpr Millis kOvertime{30'000};

// The backend's steps, but for the strangers' step, which the test makes fail or hang.
class FlakyStrangers final : public platform::functions::FunctionsBackend {
 public:
  // The mode is read when a call comes in. A call that is already hanging therefore keeps hanging
  // after the test switches to another mode.
  enum class Mode { works, fails, hangs };
  explicit FlakyStrangers(std::shared_ptr<platform::functions::FunctionsBackend> real)
      : m_real(std::move(real)) {}
  QCoro::Task<QByteArray> invoke(platform::Caller caller, QString name,
                                 QByteArray payloadJson) override {
    // The other steps go straight through, so the friends' audiences load normally while the
    // strangers' step is disturbed.
    if (name == QLatin1String("exploreStrangerHosts") && mode == Mode::fails)
      throw Error(errc::kUnavailable, QStringLiteral("the strangers' step is down"));
    // A hung call sleeps 30 seconds beyond the feed's limit and then answers normally, which lets
    // a test see what happens to a result that arrives after the time-out.
    if (name == QLatin1String("exploreStrangerHosts") && mode == Mode::hangs)
      co_await clock().sleep(ExploreLogic::kStrangersTimeout + kOvertime);
    co_return co_await m_real->invoke(std::move(caller), std::move(name), std::move(payloadJson));
  }
  Mode mode = Mode::works;

 private:
  std::shared_ptr<platform::functions::FunctionsBackend> m_real;
};

TEST_F(ExploreLogicTest, AFailedOrTimedOutReloadKeepsWhatWasShownAndSaysSo) {
  const auto flaky = std::make_shared<FlakyStrangers>(population.steps());
  // This replaces the connection made in SetUp, so the store has to be provided and the references
  // reset again, before the controller is built.
  connection = population.as("me", flaky);
  PluginRegistry::instance().registrar("document_store").provide(connection.store);
  models::resetGlobalReferences();
  // Set up before start(), so the first load is measured as well.
  reportLatencies();
  ExploreLogic& explore = start();
  QStringList shown = feedIds();
  shown.sort();
  ASSERT_EQ(shown, (QStringList{"f1_all", "f1_close", "g_fof", "s_open"}));
  // Toasts go after two seconds on the app's clock and the time-out outlasts them: record each.
  QStringList toasts;
  QAbstractItemModel* overlay = OverlayService::instance().toasts();
  // The lambda holds local variables by reference, which is why it is disconnected before the test
  // goes on.
  const QMetaObject::Connection recording = QObject::connect(
      overlay, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
        // The range of inserted rows includes its last index.
        for (int row = first; row <= last; ++row)
          toasts << overlay->index(row, 0).data(overlay->roleNames().key("text")).toString();
      });
  // Each reload finds a friend's invitation that only a load can bring (made visible, and older
  // than what the feed follows live).
  const struct {
    // One row per kind of failure. Each makes a different hidden invitation of f1's visible to the
    // member, so the reload has something new to bring in although the strangers' part fails.
    FlakyStrangers::Mode mode;
    const char* id;
    MapValue change;
  } rows[] = {
      {FlakyStrangers::Mode::fails,
       "f1_others",
       {{"groups", Value::array({"all"})}, {"created_at", Timestamp{1'600'000'000, 0}}}},
      {FlakyStrangers::Mode::hangs,
       "f1_invisible",
       {{"invisible", false}, {"created_at", Timestamp{1'600'000'000, 0}}}},
  };
  for (const auto& row : rows) {
    flaky->mode = row.mode;
    toasts.clear();
    run(population.store().doc(QStringLiteral("activities/") + row.id).update(row.change));
    // The list grows from row to row: the second reload must show f1_invisible and still keep
    // f1_others from the first.
    shown.append(row.id);
    shown.sort();
    explore.reload();
    if (row.mode == FlakyStrangers::Mode::hangs) {
      // The friends' audiences are in; the strangers' step hangs until the time-out.
      ASSERT_TRUE(QTest::qWaitFor([&] { return feedIds().contains(row.id); }, 5000));
      // The clock moves only after the friends' invitations are in, so that the limit cuts off
      // nothing but the strangers' step.
      m_clock.advance(ExploreLogic::kStrangersTimeout);
    }
    run(explore.settled());
    QStringList ids = feedIds();
    ids.sort();
    EXPECT_EQ(ids, shown) << row.id << ": what this load brought joins, nothing shown is dropped";
    // The additions are all f1's, so the feed still has the three hosts f1, g and s.
    EXPECT_EQ(explore.feed()->rowCount(), 3);
    EXPECT_FALSE(explore.loading());
    // The recorded list holds a single toast, although the friends' part succeeded and only the
    // strangers' part failed.
    EXPECT_EQ(toasts, QStringList{mrv::tr(QStringLiteral("exploreLoadFailed"))})
        << "the member is told, once";
  }
  QObject::disconnect(recording);
  // The strangers' step that timed out still fills in once it ends, into what the load kept.
  population.invitation("s_late", "s", [](MapValue& d) {
    d.insert("allow_strangers_to_see", true);
    d.insert("created_at", Timestamp{1'800'000'000, 0});
  });
  population.commit();
  // The step began sleeping at the reload and the clock has already moved by the time-out, so
  // these 30 seconds are exactly what is left.
  m_clock.advance(kOvertime);  // the hung step ends
  flaky->mode = FlakyStrangers::Mode::works;
  run(explore.settled());
  EXPECT_TRUE(QTest::qWaitFor([&] { return feedIds().contains("s_late"); }, 5000));
  // The late answer must be merged into the feed and not replace it.
  EXPECT_TRUE(feedIds().contains("f1_all")) << "the friends' invitations stay";

  // Each load and each strangers' step said how long it took, failed or timed out as well.
  const auto latencies = [&](const QString& name) {
    // Samples are stored documents that carry the name of what was measured, so the load and the
    // strangers' step can be told apart.
    QList<double> out;
    const auto samples = run(population.store().collection("app_performance_samples").get()).docs();
    for (const auto& sample : samples) {
      if (sample.data().value("screenName").toString() == name)
        out.append(sample.data().value("value").toDouble());
    }
    return out;
  };
  // Three strangers' calls: the first load's, the failed one and the hung one. Samples are written
  // in the background, so the test waits until all three are there.
  ASSERT_TRUE(QTest::qWaitFor([&] { return latencies("explore_strangers").size() == 3; }, 5000));
  const QList<double> loads = latencies("explore_activities");
  ASSERT_EQ(loads.size(), 3) << "the first load and the two reloads";
  // The clock moves only by hand, so the duration can be compared exactly. The timed-out load took
  // the limit itself, not the limit plus the 30 seconds its step went on for.
  EXPECT_EQ(*std::max_element(loads.cbegin(), loads.cend()),
            static_cast<double>(ExploreLogic::kStrangersTimeout.count()))
      << "the timed-out load, at its limit";
}

// A first page that fails leaves the audiences it opened: what is published meanwhile still
// comes in live, and "load more" reads the page that failed again.
TEST_F(ExploreLogicTest, AfterAFailedFirstPageTheFeedStillFollowsAndLoadMoreRecovers) {
  const auto flaky = std::make_shared<FlakyStrangers>(population.steps());
  // Set before start(), so it is the very first page that fails and there is no earlier content to
  // fall back on.
  flaky->mode = FlakyStrangers::Mode::fails;
  connection = population.as("me", flaky);
  PluginRegistry::instance().registrar("document_store").provide(connection.store);
  models::resetGlobalReferences();
  ExploreLogic& explore = start();
  ASSERT_TRUE(feedIds().contains("f1_all")) << "the friends' page came";
  ASSERT_FALSE(feedIds().contains("s_open")) << "the strangers' page failed";
  // If the failed audience counted as read to its end, the pager would stop asking and the
  // strangers would not appear until a reload.
  EXPECT_TRUE(explore.feed()->canFetchMore({})) << "the strangers are not read to their end";

  population.invitation("f1_live", "f1", [](MapValue& d) {
    d.insert("created_at", Timestamp{1'800'000'000, 0});
  });
  population.commit();
  // The live queries must have been opened despite the failure, since nothing here triggers
  // another load.
  EXPECT_TRUE(QTest::qWaitFor([&] { return feedIds().contains("f1_live"); }, 5000))
      << "followed live after the failure";

  flaky->mode = FlakyStrangers::Mode::works;
  // Asks for the next page, which for the strangers is the first one again, as the failed call
  // brought nothing.
  explore.loadMore();
  run(explore.settled());
  EXPECT_TRUE(QTest::qWaitFor([&] { return feedIds().contains("s_open"); }, 5000))
      << "load more asked the strangers again";
  // Reading the failed page again must not drop what came in live in the meantime.
  EXPECT_TRUE(feedIds().contains("f1_live"));
}

// The photos behind a host's card: the album's slots after the cover, else the other resolved
// photos; one photo alone gives none (the card shows it without turns).
TEST(ExploreCardBackgroundTest, TheHostsOtherPhotosTakeTurns) {
  // In the first case the cover sits in slot 0 and slots 1 and 3 are empty strings. Empty slots
  // are skipped and the order is kept, which leaves the photos of slots 2 and 4.
  const QString cover = "https://p/0.jpg", two = "https://p/2.jpg", four = "https://p/4.jpg";
  const QString telegram = "https://t/1.jpg";
  const struct {
    const char* name;
    models::Person host;
    QStringList expected;
  } cases[] = {
      {"album slots 2 and 4", models::Person{.photos = {cover, "", two, "", four}}, {two, four}},
      {"no album after the cover, a second resolved photo",
       models::Person{.photos = {cover}, .telegramPhotoUrl = telegram},
       {telegram}},
      {"one photo", models::Person{.photos = {cover}}, {}},
      {"none", models::Person{}, {}},
  };
  // Called on the class without a controller, as the choice depends on the host's record alone.
  for (const auto& c : cases)
    EXPECT_EQ(ExploreLogic::backgroundPhotosOf(c.host), c.expected) << c.name;
}

}  // namespace
}  // namespace mrv::test
