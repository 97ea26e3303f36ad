/*
 * Checks a map sheet that offers venues beside an embedded map and a map picker that talks to a
 * map page, together with their diagnostics log, key file and message parser. In the picker tests,
 * page messages go in as text through receive() and scripts come out through the pageCommand
 * signal, so the exchange runs without a web page. Geocoders are replaced by coroutines whose
 * answers the tests choose and, where order matters, hold back. Both fixtures fill the shared
 * PluginRegistry in SetUp and clear it in TearDown. Logs are searched for the Maps key, which must
 * stay out of them.
 */
#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>

#include "app/components/venue_map/map_embed_diagnostics.h"
#include "app/components/venue_map/map_picker_logic.h"
#include "app/components/venue_map/map_sheet_logic.h"
#include "app/components/venue_search/venue_search_logic.h"
#include "app/look_and_feel_fixture.h"
#include "app/models/record/global_references.h"
#include "app/services/fake_device_position.h"
#include "app/services/location_service.h"
#include "backend/access_rules.h"
#include "backend/sqlite_backend.h"
#include "backend/store_fixture.h"
#include "engine/completer.h"
#include "engine/plugin_registry.h"
#include "platform/caller_identity.h"
#include "platform/config/maps_key_setting.h"
#include "platform/store/document_store.h"
#include "support/animation_clock.h"
#include "support/log_capture.h"
#include "support/qml_harness.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv::test {
namespace {

using namespace platform::store;

// The tests look for this exact text in logs and preferences to prove that the key did not get
// there.
constexpr auto kKey = "AIza-secret-maps-key";

TEST(MapEmbedDiagnosticsTest, TheRollingLogKeepsTheLast16000CharactersAndTheSheetItsHeight) {
  const QString line40(40, QLatin1Char('x'));
  // 15990 characters, a line break and 40 more make 16031, so the oldest 31 drop off the front
  // while the new line stays whole.
  const QString log = MapEmbedDiagnostics::appended(QString(15990, QLatin1Char('a')), line40);
  EXPECT_EQ(log.size(), 16000);
  EXPECT_TRUE(log.endsWith(QLatin1Char('\n') + line40));
  // An empty log takes the line without a leading break.
  EXPECT_EQ(MapEmbedDiagnostics::appended("", line40), line40);
  // 738 is nine tenths of the 820 that remain of 900 after taking off 50 and 30.
  EXPECT_DOUBLE_EQ(MapEmbedDiagnostics::pickerHeight(900, 50, 30), 738);
  // The last three digits, 123, are the milliseconds that must show in the line's time stamp. Only
  // the end of the line is compared, so the form of the date before it is left open.
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
  EXPECT_TRUE(MapEmbedDiagnostics::line("phase_open_start", "explore_virtual_location", at)
                  .endsWith(".123 [phase_open_start] explore_virtual_location"));
}

TEST(MapsKeySettingTest, TheKeyIsReadOnlyFromAFileThatOnlyItsUserMayRead) {
  TempWorkspace workspace;
  const QString dir = workspace.profileDir("maps");
  ASSERT_TRUE(QDir().mkpath(dir));
  const QString path = dir + "/maps_key";
  EXPECT_FALSE(platform::MapsKeySetting::readFrom(path).has_value());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The line break at the end is not part of the key: the read below must return the bare text.
  file.write(QByteArray(kKey) + "\n");
  file.close();
  ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  EXPECT_EQ(platform::MapsKeySetting::readFrom(path), QString(kKey));
  LogCapture warnings(false);
  // The content stays the same and only the read right for others is added, so the refusal can
  // come from nothing but the permissions. The warning has to give that reason without quoting the
  // key.
  ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ReadOther));
  EXPECT_FALSE(platform::MapsKeySetting::readFrom(path).has_value());
  EXPECT_TRUE(warnings.contains("other users"));
  EXPECT_FALSE(warnings.contains(kKey));
}

class MapSheetTest : public LookAndFeelTest, protected TaskHelpers {
 protected:
  void SetUp() override {
    LookAndFeelTest::SetUp();
    // The registry is shared by the whole process, so entries from an earlier test go first. The
    // preferences are registered before the logic is built, so they are there whenever it asks for
    // them.
    PluginRegistry::instance().clear();
    PluginRegistry::instance().registrar("preferences").provide<platform::Preferences>(prefs);
    logic = std::make_unique<MapSheetLogic>();
    logic->setMapsKey(QString(kKey));
    logic->setContext("explore_virtual_location");
  }
  void TearDown() override {
    // The harness goes first because its QML holds plain pointers to the venue and map logic as
    // context properties; destroying those earlier would leave live bindings pointing at freed
    // objects.
    harness.reset();
    venues.reset();
    logic.reset();
    PluginRegistry::instance().clear();
    LookAndFeelTest::TearDown();
  }
  // Returns the log as saved in the preferences, or an empty string when nothing was written.
  // std::get throws if the entry holds another type than a string.
  QString rollingLog() const {
    const auto stored = prefs->value(MapEmbedDiagnostics::kPrefKey);
    return stored ? std::get<QString>(*stored) : QString();
  }

  // The registry holds the same object, so whatever the logic saves through it can be read back
  // here.
  std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
  std::unique_ptr<MapSheetLogic> logic;
  TempWorkspace workspace;
  std::unique_ptr<VenueSearchLogic> venues;
  std::unique_ptr<QmlHarness> harness;
};

TEST_F(MapSheetTest, OfflineTheDiagnosticsSaySoPlainlyAndNeverHoldTheKey) {
  // The capture starts before open(), because the lines looked for below are written while the
  // sheet opens.
  LogCapture console;
  logic->setOnline(false);
  logic->open();
  EXPECT_FALSE(logic->embedActive());
  EXPECT_EQ(logic->unavailableReason(), "offline");
  EXPECT_TRUE(logic->embedUrl().isEmpty());
  const QString log = rollingLog();
  EXPECT_TRUE(log.contains("[phase_open_start] explore_virtual_location")) << log.toStdString();
  EXPECT_TRUE(
      log.contains("[offline] explore_virtual_location: no network, so the map cannot "
                   "load; the venue can still be chosen from the list"));
  // The builder's line goes to the console only.
  EXPECT_FALSE(log.contains("builder_entered"));
  EXPECT_TRUE(console.contains("[MapEmbed] "));
  EXPECT_TRUE(console.contains("[builder_entered] explore_virtual_location"));
  // SetUp did give the logic a key, so its absence from both logs is not for want of one.
  EXPECT_FALSE(log.contains(kKey));
  EXPECT_FALSE(console.contains(kKey));

  // Online with a key the map shows; the key is in the web view's address alone.
  logic->setOnline(true);
  // The sheet is not opened again: going online while it is open is enough to turn the map on.
  EXPECT_TRUE(logic->embedActive());
  EXPECT_TRUE(logic->embedUrl().toString().contains(kKey));
  EXPECT_FALSE(rollingLog().contains(kKey));
}

TEST_F(MapSheetTest, WithoutAKeyTheMapStaysOffAndTheDiagnosticsSayWhy) {
  // Takes away the key from SetUp. The network is not switched off here, so the reason reported
  // must be the missing key.
  logic->setMapsKey(std::nullopt);
  logic->open();
  EXPECT_FALSE(logic->embedActive());
  EXPECT_EQ(logic->unavailableReason(), "noKey");
  EXPECT_TRUE(rollingLog().contains("[no_maps_key]"));
}

// A venue that cannot be geocoded comes back without a place, never with the place picked before.
TEST_F(MapSheetTest, AChosenVenueCarriesItsOwnPlaceOrNone) {
  // The answers are used up in order: none for the first venue, a point for the second. The point
  // carries latitude in x and longitude in y.
  QList<std::optional<QPointF>> answers = {std::nullopt, QPointF(59.437, 24.745)};
  logic->setGeocoder(
      [&](QString) -> QCoro::Task<std::optional<QPointF>> { co_return answers.takeFirst(); });
  QSignalSpy chosen(logic.get(), &MapSheetLogic::chosen);
  // Picks a point beforehand, so that one wrongly carried over to the first venue would show up as
  // a valid second argument of chosen.
  logic->pickLocation(35.68, 139.69);
  run(logic->chooseVenue("nowhere", "Unknown Street 0"));
  run(logic->chooseVenue("lumen", "Vana-Posti 8, Tallinn"));
  ASSERT_EQ(chosen.size(), 2);
  EXPECT_EQ(chosen[0][0].toString(), "nowhere");
  EXPECT_FALSE(chosen[0][1].isValid());
  EXPECT_DOUBLE_EQ(chosen[1][1].toMap().value("latitude").toDouble(), 59.437);
}

// Reads the list of files mapped into this process, which Linux provides under /proc; where it
// cannot be opened the answer is false. It speaks for the whole process, so an earlier test in the
// same run that loaded the web engine would make it true for later ones too.
bool webEngineLoaded() {
  QFile maps("/proc/self/maps");
  return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngine");
}

TEST_F(MapSheetTest, OfflineTheSheetStillListsTheVenuesAndLoadsNoWebEngine) {
  auto store = std::make_shared<DocumentStore>(
      std::make_shared<backend::SqliteBackend>(workspace.backendFile()));
  // The venue is stored before the search logic is built, so its first load can already find it.
  run(store->doc("commercial_presences/lumen")
          .set({{"display_name", "Cafe Lumen"}, {"published", true}, {"address", "Tallinn"}}));
  venues = std::make_unique<VenueSearchLogic>(store);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !venues->loading(); }, 5000));
  logic->setOnline(false);
  harness = std::make_unique<QmlHarness>(QSize(430, 760));
  // Both names must be set before loadData, since the QML text below refers to them as soon as it
  // is created.
  harness->engine().rootContext()->setContextProperty("mapLogic", logic.get());
  harness->engine().rootContext()->setContextProperty("venueLogic", venues.get());
  ASSERT_TRUE(
      harness->loadData("import QtQuick\nimport Marovine\n"
                        "MapSheet { width: 430; height: 760; logic: mapLogic;"
                        " venues: venueLogic }\n"))
      << harness->errors().toStdString();
  harness->waitForFrame();
  // The loader staying inactive is what keeps the web engine library out of the process, which the
  // check on the mapped files then confirms.
  EXPECT_FALSE(harness->find("mapEmbedLoader")->property("active").toBool());
  EXPECT_TRUE(harness->find("mapUnavailable")->isVisible());
  EXPECT_FALSE(webEngineLoaded());

  QSignalSpy chosen(logic.get(), &MapSheetLogic::chosen);
  grabLightAndDark(*harness, "venue_map", "offline");
  harness->click(harness->find("venueSearchRow_lumen"));
  // The choice is completed asynchronously, so the signal may come only after click() has
  // returned.
  ASSERT_TRUE(QTest::qWaitFor([&] { return chosen.size() == 1; }, 5000));
  EXPECT_EQ(chosen[0][0].toString(), "lumen");
}

// The page's messages reach the picker only well formed, with every number in its range.
TEST(MapPageMessageTest, OnlyWellFormedMessagesWithNumbersInRangeAreTaken) {
  using Kind = MapPageMessage::Kind;
  struct Case {
    const char* text;
    std::optional<Kind> kind;  // none: refused
  };
  // A message is a prefix, a serial, a kind and that kind's numbers, split by colons: latitude and
  // longitude for a tap, zoom before both for a camera. The limits themselves are accepted, as
  // -90, 180 and the zooms 0 and 16 show.
  const Case cases[] = {
      {"mrvn-map:1:ready", Kind::ready},
      {"mrvn-map:2:tap:59.437:24.745", Kind::tap},
      {"mrvn-map:3:tap:-90:180", Kind::tap},
      {"mrvn-map:4:camera:16:-33.8688:151.2093", Kind::camera},
      {"mrvn-map:5:camera:0:0:0", Kind::camera},
      {"", std::nullopt},
      {"Google Maps", std::nullopt},
      {"mrvn-map:0:ready", std::nullopt},  // serials start at 1
      {"mrvn-map:x:ready", std::nullopt},
      {"mrvn-map:1:ready:1", std::nullopt},  // ready carries nothing
      {"other:1:tap:1:2", std::nullopt},
      {"mrvn-map:2:tap:90.5:0", std::nullopt},     // latitude out of range
      {"mrvn-map:2:tap:0:-180.01", std::nullopt},  // longitude out of range
      {"mrvn-map:2:tap:1e1:2", std::nullopt},      // no exponents
      {"mrvn-map:2:tap:nan:2", std::nullopt},
      {"mrvn-map:2:tap:inf:2", std::nullopt},
      {"mrvn-map:2:tap: 1:2", std::nullopt},  // no blanks
      {"mrvn-map:2:tap:+1:2", std::nullopt},
      {"mrvn-map:2:tap:1", std::nullopt},          // a number missing
      {"mrvn-map:2:tap:1:2:3", std::nullopt},      // one too many
      {"mrvn-map:4:camera:17:0:0", std::nullopt},  // zoom beyond the map's 16
      {"mrvn-map:4:camera:-1:0:0", std::nullopt},
      {"mrvn-map:6:script:alert(1)", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto message = MapPageMessage::parse(QString::fromUtf8(c.text));
    EXPECT_EQ(message.has_value(), c.kind.has_value()) << c.text;
    // A failed EXPECT does not stop the test, so both sides are checked again before they are
    // dereferenced.
    if (message && c.kind) {
      EXPECT_EQ(message->kind, *c.kind) << c.text;
    }
  }
  const auto tap = MapPageMessage::parse("mrvn-map:12:tap:-33.8688:151.2093");
  ASSERT_TRUE(tap);
  EXPECT_EQ(tap->serial, 12u);
  EXPECT_DOUBLE_EQ(tap->latitude, -33.8688);
  EXPECT_DOUBLE_EQ(tap->longitude, 151.2093);
  // 300 ones are plain digits and still fit a double, but are far beyond a latitude of 90.
  EXPECT_FALSE(MapPageMessage::parse("mrvn-map:1:tap:" + QString(300, QLatin1Char('1')) + ":1"));
}

class MapPickerTest : public LookAndFeelTest, protected TaskHelpers {
 protected:
  void SetUp() override {
    LookAndFeelTest::SetUp();
    PluginRegistry::instance().clear();
    PluginRegistry::instance().registrar("preferences").provide<platform::Preferences>(prefs);
    // The picker works through the store bound by the access rules, while the tests write through
    // the unrestricted one. Both open the same backend file, so the picker sees what a test has
    // written.
    PluginRegistry::instance().registrar("document_store").provide(ruled);
    // Reset here and in TearDown, so that global references do not carry over from one test into
    // another.
    models::resetGlobalReferences();
    picker.setMapsKey(std::nullopt);
    // No place is found at any point unless a test says otherwise.
    picker.setPointGeocoder([](QPointF, QString) -> QCoro::Task<std::optional<QVariantMap>> {
      co_return std::nullopt;
    });
  }
  void TearDown() override {
    models::resetGlobalReferences();
    PluginRegistry::instance().clear();
    LookAndFeelTest::TearDown();
  }
  // Unpacks geometry.location into a point with latitude in x and longitude in y. Missing entries
  // read as 0, so a result without geometry looks like the point (0, 0); tests that care check for
  // the geometry key itself.
  static QPointF pointOf(const QVariant& result) {
    const QVariantMap at = result.toMap().value("geometry").toMap().value("location").toMap();
    return {at.value("lat").toDouble(), at.value("lng").toDouble()};
  }

  std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
  // Must stay above the two stores: members are initialised in order of declaration, and both
  // stores ask the workspace for its backend file.
  TempWorkspace workspace;
  // The test's own, with the backend's full rights.
  std::shared_ptr<DocumentStore> store = std::make_shared<DocumentStore>(
      std::make_shared<backend::SqliteBackend>(workspace.backendFile()));
  // The app's: a signed-in member's connection under the access rules.
  std::shared_ptr<DocumentStore> ruled =
      std::make_shared<DocumentStore>(std::make_shared<backend::SqliteBackend>(
          workspace.backendFile(),
          std::make_shared<platform::FixedCallerIdentity>(
              backend::test::enrolMember(workspace.backendFile(), "ann")),
          backend::AccessRules::builtIn()));
  // Built with the fixture, before SetUp runs, so the services registered there are not yet
  // available to its constructor. As the last member it is destroyed before the stores.
  MapPickerLogic picker;
};

TEST_F(MapPickerTest, TheMarkerStartsAtThePointOrTheFallbackAndATapOnTheMapPicksThePoint) {
  // Latitude 95 stops at the limit of 90, while longitude goes round: 190 - 360 = -170.
  picker.start(QVariantMap{{"latitude", 95.0}, {"longitude", 190.0}});
  EXPECT_EQ(QPointF(picker.latitude(), picker.longitude()), QPointF(90, -170))
      << "clamped and wrapped";
  picker.start(QVariant());
  EXPECT_EQ(QPointF(picker.latitude(), picker.longitude()),
            QPointF(MapPickerLogic::kFallbackLatitude, MapPickerLogic::kFallbackLongitude));
  EXPECT_DOUBLE_EQ(picker.zoom(), 16) << "18 asked, the map's 16 given";
  EXPECT_FALSE(picker.save().isValid()) << "nothing picked: the sheet stays open";

  QSignalSpy commands(&picker, &MapPickerLogic::pageCommand);
  // Until the page reports ready a tap sends no script; the ready message itself then brings the
  // first command.
  picker.receive("mrvn-map:1:tap:10:20");
  EXPECT_TRUE(commands.isEmpty()) << "no command before the map is ready";
  picker.receive("mrvn-map:2:ready");
  ASSERT_EQ(commands.size(), 1);
  picker.receive("mrvn-map:3:tap:59.437:24.745");
  EXPECT_EQ(pointOf(picker.save()), QPointF(59.437, 24.745));
  // Without a known address the card shows the point with five decimals, while the script for the
  // page carries seven. The script's leading test makes it do nothing when the map object is
  // empty.
  EXPECT_EQ(picker.addressText(), "59.43700, 24.74500");
  ASSERT_EQ(commands.size(), 2);
  EXPECT_EQ(commands.last()[0].toString(),
            "mrvnMap && (mrvnMap.setMarker(59.4370000, 24.7450000), "
            "mrvnMap.moveTo(59.4370000, 24.7450000, 16.0000000))");

  picker.receive("mrvn-map:4:camera:12.5:59.4:24.7");
  EXPECT_DOUBLE_EQ(picker.zoom(), 12.5) << "the camera's zoom is kept";
  // Serial 3 is not above the 4 already taken, so this message is dropped although it is well
  // formed. Serial 5 is new, but latitude 91 is refused by the parser.
  picker.receive("mrvn-map:3:tap:1:1");   // an old title again
  picker.receive("mrvn-map:5:tap:91:1");  // out of range
  EXPECT_EQ(pointOf(picker.save()), QPointF(59.437, 24.745));
}

// The place at a tapped point is looked up; an answer to a lookup that a later tap or a venue chip
// has overtaken is dropped, and so is its failure.
TEST_F(MapPickerTest, ATappedPointTakesTheAddressFoundThereUnlessALaterRequestOvertookIt) {
  run(store->doc("commercial_presences/lumen")
          .set({{"display_name", "Cafe Lumen"}, {"address", "Vana-Posti 8, Tallinn"}}));
  // Answers any address with the same point. Its own address text, x, must not appear later: the
  // card shows the address saved with the venue.
  picker.setAddressGeocoder([](QString) -> QCoro::Task<std::optional<QVariantMap>> {
    co_return QVariantMap{
        {"formatted_address", "x"},
        {"geometry", QVariantMap{{"location", QVariantMap{{"lat", 59.437}, {"lng", 24.745}}}}}};
  });
  run(picker.loadVenues({"lumen"}));
  // Each lookup waits for the test: the answer (none: a failure) goes in when the test says.
  struct Lookup {
    QPointF point;
    QString language;
    Completer<std::optional<QVariantMap>> answer;
  };
  // Each entry is shared between this list and the waiting coroutine, so it stays in place when
  // the list grows and the test can answer the lookups in whatever order it likes.
  QList<std::shared_ptr<Lookup>> lookups;
  picker.setPointGeocoder(
      [&](QPointF point, QString language) -> QCoro::Task<std::optional<QVariantMap>> {
        auto lookup = std::make_shared<Lookup>(Lookup{point, language, {}});
        lookups.append(lookup);
        co_return co_await lookup->answer;
      });
  const auto place = [](const char* address, double lat, double lng) {
    return std::optional(QVariantMap{
        {"formatted_address", QString::fromUtf8(address)},
        {"geometry", QVariantMap{{"location", QVariantMap{{"lat", lat}, {"lng", lng}}}}}});
  };
  picker.setLanguage("et");
  // Ready is sent before the spy exists, so the command it causes is not counted below.
  picker.receive("mrvn-map:1:ready");
  QSignalSpy commands(&picker, &MapPickerLogic::pageCommand);

  picker.tapMap(59.4371, 24.7452);
  ASSERT_EQ(lookups.size(), 1);
  EXPECT_EQ(lookups[0]->point, QPointF(59.4371, 24.7452));
  EXPECT_EQ(lookups[0]->language, "et");
  EXPECT_EQ(picker.addressText(), "59.43710, 24.74520") << "the point until its place is known";
  EXPECT_EQ(commands.size(), 1) << "the camera goes to the tap";
  // The answer is applied before complete() returns, which is why no wait follows. Blanks around
  // the address are cut, and the place's own point, 59.43705, replaces the tapped 59.4371.
  lookups[0]->answer.complete(place("  Vana-Posti 8, 10146 Tallinn  ", 59.43705, 24.74515));
  EXPECT_EQ(picker.addressText(), "Vana-Posti 8, 10146 Tallinn");
  EXPECT_EQ(pointOf(picker.save()), QPointF(59.43705, 24.74515));
  EXPECT_EQ(commands.size(), 1) << "an answer does not move the camera";

  // Two taps: the first one's late answer is stale.
  picker.tapMap(10, 20);
  picker.tapMap(11, 21);
  // The answers come in reverse: lookup 2 belongs to the latest tap and is taken, lookup 1 is
  // older and changes nothing.
  lookups[2]->answer.complete(place("Second", 11, 21));
  lookups[1]->answer.complete(place("First", 10, 20));
  EXPECT_EQ(picker.addressText(), "Second");

  // A tap, then a chip at once: the chip's place stays.
  picker.tapMap(12, 22);
  // A chip goes through the address geocoder, so it adds nothing to lookups, and the overtaken tap
  // is still entry 3.
  run(picker.chooseVenue("lumen"));
  lookups[3]->answer.complete(place("Under the tap", 12, 22));
  EXPECT_EQ(picker.venueName(), "Cafe Lumen");
  EXPECT_EQ(picker.addressText(), "Vana-Posti 8, Tallinn");
  EXPECT_EQ(pointOf(picker.save()), QPointF(59.437, 24.745));

  // A failed lookup says so, unless a later request has overtaken it; the result stays.
  picker.tapMap(13, 23);
  picker.tapMap(14, 24);
  // Entry 4 was overtaken by the tap at 14, 24, so its failure raises no toast; entry 5 is
  // current, and its failure does.
  lookups[4]->answer.fail(Error(errc::kUnavailable, "stale"));
  EXPECT_TRUE(toastTexts().isEmpty());
  lookups[5]->answer.fail(Error(errc::kUnavailable, "down"));
  EXPECT_EQ(toastTexts(), QStringList{"Unable to resolve this location"});
  EXPECT_EQ(picker.addressText(), "14.00000, 24.00000");
  EXPECT_EQ(pointOf(picker.save()), QPointF(14, 24));
}

// The starting point is looked up at once; "My Location" moves the marker and a ready map there
// and looks it up, keeping what the card holds until a place is found; a place picked from the
// search shows on the map and is the result.
TEST_F(MapPickerTest, TheStartAndTheDevicePositionAreLookedUpAndAPickedPlaceIsShown) {
  picker.setPointGeocoder([](QPointF point, QString) -> QCoro::Task<std::optional<QVariantMap>> {
    // x is the latitude: 59.437 finds a place, 40.4168 does not. The answer has no geometry, so
    // the saved result takes the point that was asked about.
    if (point.x() > 50) co_return QVariantMap{{"formatted_address", " Raekoja plats 1 "}};
    co_return std::nullopt;  // nothing known at the device's position
  });
  picker.start(QVariantMap{{"latitude", 59.437}, {"longitude", 24.745}});
  // start() does not wait for its lookup, so the result turns up only once the event loop has run.
  ASSERT_TRUE(QTest::qWaitFor([&] { return picker.hasResult(); }, 5000));
  EXPECT_EQ(picker.addressText(), "Raekoja plats 1");
  EXPECT_EQ(pointOf(picker.save()), QPointF(59.437, 24.745));
  picker.receive("mrvn-map:1:ready");
  QSignalSpy commands(&picker, &MapPickerLogic::pageCommand);

  // No position: said so, and nothing moves.
  run(picker.useMyLocation());
  // No location service has been registered yet, which counts as having no position.
  EXPECT_EQ(toastTexts(), QStringList{"Unable to get current location"});
  EXPECT_TRUE(commands.isEmpty());

  auto device = std::make_shared<FakeDevicePosition>();
  device->position = {40.4168, -3.7038};
  ServiceRegistry::instance().put(std::make_shared<LocationService>(device));
  run(picker.useMyLocation());
  // Lets queued work finish, so that the checks see the card after the lookup at the device's
  // position has come back empty.
  QCoreApplication::processEvents();
  EXPECT_EQ(QPointF(picker.latitude(), picker.longitude()), QPointF(40.4168, -3.7038));
  ASSERT_EQ(commands.size(), 1);
  EXPECT_TRUE(commands.last()[0].toString().contains("setMarker(40.4168000, -3.7038000)"));
  EXPECT_EQ(picker.addressText(), "Raekoja plats 1") << "the card keeps its place";
  EXPECT_EQ(pointOf(picker.save()), QPointF(59.437, 24.745));
  // The service registry outlives this test, so the service with the fake position is taken out
  // again.
  ServiceRegistry::instance().remove<LocationService>(QString(), true);

  const QVariantMap details{
      {"place_id", "pl-1"},
      {"formatted_address", "  東京タワー  "},
      {"types", QVariantList{"tourist_attraction"}},
      {"geometry", QVariantMap{{"location", QVariantMap{{"lat", 35.6586}, {"lng", 139.7454}}}}}};
  picker.showPlace(details);
  EXPECT_EQ(picker.addressText(), "東京タワー");
  EXPECT_EQ(pointOf(picker.save()), QPointF(35.6586, 139.7454));
  EXPECT_EQ(picker.save().toMap().value("place_id"), "pl-1");
  ASSERT_EQ(commands.size(), 2) << "the camera goes to the place";
  EXPECT_TRUE(commands.last()[0].toString().contains("setMarker(35.6586000, 139.7454000)"));
  // Without geometry there is nowhere to put the marker, so the address is not taken over either.
  picker.showPlace({{"formatted_address", "Nowhere"}});
  EXPECT_EQ(picker.addressText(), "東京タワー") << "a place without a point changes nothing";
}

// The key goes into the page alone, encoded so that it cannot end the script's address.
TEST_F(MapPickerTest, ThePageHoldsTheKeyEncodedAndTheDiagnosticsNever) {
  EXPECT_TRUE(picker.pageHtml().isEmpty()) << "no key, no page";
  // A raw quote would end the attribute holding the script's address, and a raw ampersand would
  // start another parameter. Encoded, the quote becomes %22, the brackets %3E and %3C, and the
  // ampersand %26.
  const QString key = QStringLiteral("k\"><b>&x");
  picker.setMapsKey(key);
  picker.start(QVariantMap{{"latitude", 59.437}, {"longitude", 24.745}});
  LogCapture console;
  picker.built();
  EXPECT_TRUE(picker.embedActive());
  const QString page = picker.pageHtml();
  EXPECT_TRUE(page.contains("?key=k%22%3E%3Cb%3E%26x&callback=mrvnInit")) << page.toStdString();
  EXPECT_FALSE(page.contains(key));
  EXPECT_TRUE(page.contains("{lat: 59.4370000, lng: 24.7450000}"));
  // Looks for the start of the raw key, its k followed by the quote.
  EXPECT_FALSE(console.contains("k\""));
  const auto log = prefs->value(MapEmbedDiagnostics::kPrefKey);
  EXPECT_FALSE(log && std::get<QString>(*log).contains("k\""));
}

TEST_F(MapPickerTest, AVenueChipTakesItsGeocodedPlaceOrItsSavedAddressWithoutAPoint) {
  run(store->doc("commercial_presences/lumen")
          .set({{"display_name", " Cafe Lumen "}, {"address", "Vana-Posti 8, Tallinn"}}));
  run(store->doc("commercial_presences/attic").set({{"display_name", "  "}, {"address", ""}}));
  QStringList asked;
  // Only the name and address together are known, so a query by address alone finds nothing and
  // forces the second attempt.
  const QHash<QString, QVariantMap> known{
      {"Cafe Lumen, Vana-Posti 8, Tallinn",
       {{"formatted_address", "Vana-Posti tn 8"},
        {"place_id", "p1"},
        {"geometry", QVariantMap{{"location", QVariantMap{{"lat", 59.437}, {"lng", 24.745}}}}}}}};
  // Holds back every geocoding until complete() is called; after that, waiting on it passes at
  // once.
  Completer<> hold;
  picker.setAddressGeocoder([&](QString query) -> QCoro::Task<std::optional<QVariantMap>> {
    asked.append(query);
    co_await hold;
    if (known.contains(query)) co_return known.value(query);
    co_return std::nullopt;
  });
  picker.start(QVariantMap{{"latitude", 35.68}, {"longitude", 139.69}});
  // Five ids become two: the blank before lumen is cut, which makes the later lumen a repeat,
  // missing has no document and the empty id is skipped.
  run(picker.loadVenues({" lumen", "missing", "attic", "lumen", ""}));
  const QVariantList options = picker.venueOptions();
  ASSERT_EQ(options.size(), 2) << "trimmed, once each, existing only";
  EXPECT_EQ(options[0].toMap().value("label"), "Cafe Lumen");
  EXPECT_EQ(options[1].toMap().value("label"), "attic") << "a blank name shows the id";

  picker.requestChooseVenue("lumen");
  EXPECT_TRUE(picker.resolvingVenue());
  picker.requestChooseVenue("attic");  // ignored while one resolves
  hold.complete();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !picker.resolvingVenue(); }, 5000));
  // The attic was asked about although its request was ignored, so geocoding does not wait for a
  // chip to be chosen. Cafe Lumen's second query comes last because it is made only after the
  // first one has come back empty.
  EXPECT_EQ(asked,
            (QStringList{"Vana-Posti 8, Tallinn", "attic", "Cafe Lumen, Vana-Posti 8, Tallinn"}))
      << "the address, then the name with the address (the attic: its id alone)";
  QVariantMap result = picker.save().toMap();
  EXPECT_EQ(pointOf(result), QPointF(59.437, 24.745));
  // The geocoder's own spelling, Vana-Posti tn 8, gives way to the address stored with the venue;
  // only its point is used here.
  EXPECT_EQ(result.value("formatted_address"), "Vana-Posti 8, Tallinn") << "the saved address";
  EXPECT_EQ(picker.venueName(), "Cafe Lumen");
  EXPECT_TRUE(toastTexts().isEmpty());

  // The attic cannot be geocoded. The marker's point is another place's: a picker that needs a
  // point keeps what it had and says so.
  picker.tapMap(1.5, 2.5);
  run(picker.chooseVenue("attic"));
  EXPECT_EQ(pointOf(picker.save().toMap()), QPointF(1.5, 2.5)) << "still the tapped point";
  // The tap has cleared the earlier venue, and the failed choice does not set a new one.
  EXPECT_EQ(picker.venueName(), "");
  EXPECT_EQ(toastTexts(), QStringList{"Unable to resolve this location"});
  // Where an address alone is an answer: the saved address (its id), without any point.
  picker.setAddressOnlyAllowed(true);
  run(picker.chooseVenue("attic"));
  result = picker.save().toMap();
  // With no geocoded place to supply an id, one is made from the venue's id behind a fixed prefix.
  EXPECT_EQ(result.value("place_id"), "mrvn-venue-attic");
  EXPECT_EQ(result.value("formatted_address"), "attic");
  EXPECT_FALSE(result.contains("geometry"));
  EXPECT_EQ(picker.venueName(), "attic");
  EXPECT_EQ(QPointF(picker.latitude(), picker.longitude()), QPointF(1.5, 2.5))
      << "the marker stays where it was";
  EXPECT_EQ(toastTexts().last(), "Using the saved venue address");
  // The empty answer is remembered as well, so choosing the attic twice more did not ask again.
  EXPECT_EQ(asked.count("attic"), 1) << "each venue is geocoded once";

  // The view: the chips, the address card, and the map's place saying that it needs a key.
  QmlHarness harness(QSize(430, 560));
  // The QML gets a plain pointer. The harness is local to the test and the picker belongs to the
  // fixture, so the view is gone before the picker is.
  harness.engine().rootContext()->setContextProperty("mapPicker", &picker);
  ASSERT_TRUE(
      harness.loadData("import QtQuick\nimport Marovine\n"
                       "Rectangle { color: Theme.surfaceContainerLow\n"
                       " MapPicker { x: 16; y: 16; width: 398; height: 528;"
                       " picker: mapPicker } }\n"))
      << harness.errors().toStdString();
  harness.waitForFrame();
  EXPECT_TRUE(harness.find("mapPickerUnavailable")->isVisible());
  EXPECT_FALSE(webEngineLoaded());
  // The chip flies into the address card first; its place applies when it lands, and no other
  // chip is taken meanwhile.
  EXPECT_TRUE(picker.flightShown());
  // Put in place before the click, so that the flight moves only by the steps given here: still in
  // the air after 100 ms, landed at 100 + 140 = 240 ms.
  AnimationClock flightClock;
  harness.click(harness.find("venueChip_lumen"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return picker.flyingVenueId() == "lumen"; }, 5000));
  flightClock.advance(std::chrono::milliseconds(100));
  EXPECT_TRUE(harness.find("mapPickerFlyingChip")->isVisible());
  EXPECT_FALSE(harness.find("venueChip_lumen")->isVisible()) << "its copy is in the air";
  EXPECT_EQ(picker.venueName(), "attic") << "not before it lands";
  // A direct call is turned down during the flight too, not just a tap on another chip.
  run(picker.chooseVenue("attic"));
  EXPECT_EQ(picker.flyingVenueId(), "lumen");
  flightClock.advance(std::chrono::milliseconds(140));
  EXPECT_EQ(picker.flyingVenueId(), "");
  EXPECT_FALSE(harness.find("mapPickerFlyingChip")->isVisible());
  // Landing starts the choice, which finishes asynchronously, so the name is waited for and not
  // read at once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return picker.venueName() == "Cafe Lumen"; }, 5000));
  harness.waitForFrame();
  EXPECT_EQ(harness.find("mapPickerAddress")->property("text"), "Vana-Posti 8, Tallinn");
  grabLightAndDark(harness, "venue_map", "picker_no_key");
}

}  // namespace
}  // namespace mrv::test
