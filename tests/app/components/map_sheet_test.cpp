#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>

#include "app/components/venue_map/map_embed_diagnostics.h"
#include "app/components/venue_map/map_sheet_logic.h"
#include "app/components/venue_search/venue_search_logic.h"
#include "app/look_and_feel_fixture.h"
#include "backend/sqlite_backend.h"
#include "engine/plugin_registry.h"
#include "platform/config/maps_key_setting.h"
#include "platform/store/document_store.h"
#include "support/log_capture.h"
#include "support/qml_harness.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv::test {
namespace {

using namespace platform::store;

constexpr auto kKey = "AIza-secret-maps-key";

TEST(MapEmbedDiagnosticsTest, TheRollingLogKeepsTheLast16000CharactersAndTheSheetItsHeight) {
  const QString line40(40, QLatin1Char('x'));
  const QString log = MapEmbedDiagnostics::appended(QString(15990, QLatin1Char('a')), line40);
  EXPECT_EQ(log.size(), 16000);
  EXPECT_TRUE(log.endsWith(QLatin1Char('\n') + line40));
  EXPECT_EQ(MapEmbedDiagnostics::appended("", line40), line40);
  EXPECT_DOUBLE_EQ(MapEmbedDiagnostics::pickerHeight(900, 50, 30), 738);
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
  file.write(QByteArray(kKey) + "\n");
  file.close();
  ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  EXPECT_EQ(platform::MapsKeySetting::readFrom(path), QString(kKey));
  LogCapture warnings(false);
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
    PluginRegistry::instance().clear();
    PluginRegistry::instance().registrar("preferences").provide<platform::Preferences>(prefs);
    logic = std::make_unique<MapSheetLogic>();
    logic->setMapsKey(QString(kKey));
    logic->setContext("explore_virtual_location");
  }
  void TearDown() override {
    harness.reset();
    venues.reset();
    logic.reset();
    PluginRegistry::instance().clear();
    LookAndFeelTest::TearDown();
  }
  QString rollingLog() const {
    const auto stored = prefs->value(MapEmbedDiagnostics::kPrefKey);
    return stored ? std::get<QString>(*stored) : QString();
  }

  std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
  std::unique_ptr<MapSheetLogic> logic;
  TempWorkspace workspace;
  std::unique_ptr<VenueSearchLogic> venues;
  std::unique_ptr<QmlHarness> harness;
};

TEST_F(MapSheetTest, OfflineTheDiagnosticsSaySoPlainlyAndNeverHoldTheKey) {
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
  EXPECT_FALSE(log.contains(kKey));
  EXPECT_FALSE(console.contains(kKey));

  // Online with a key the map shows; the key is in the web view's address alone.
  logic->setOnline(true);
  EXPECT_TRUE(logic->embedActive());
  EXPECT_TRUE(logic->embedUrl().toString().contains(kKey));
  EXPECT_FALSE(rollingLog().contains(kKey));
}

TEST_F(MapSheetTest, WithoutAKeyTheMapStaysOffAndTheDiagnosticsSayWhy) {
  logic->setMapsKey(std::nullopt);
  logic->open();
  EXPECT_FALSE(logic->embedActive());
  EXPECT_EQ(logic->unavailableReason(), "noKey");
  EXPECT_TRUE(rollingLog().contains("[no_maps_key]"));
}

// A venue that cannot be geocoded comes back without a place, never with the place picked before.
TEST_F(MapSheetTest, AChosenVenueCarriesItsOwnPlaceOrNone) {
  QList<std::optional<QPointF>> answers = {std::nullopt, QPointF(59.437, 24.745)};
  logic->setGeocoder(
      [&](QString) -> QCoro::Task<std::optional<QPointF>> { co_return answers.takeFirst(); });
  QSignalSpy chosen(logic.get(), &MapSheetLogic::chosen);
  logic->pickLocation(35.68, 139.69);
  run(logic->chooseVenue("nowhere", "Unknown Street 0"));
  run(logic->chooseVenue("lumen", "Vana-Posti 8, Tallinn"));
  ASSERT_EQ(chosen.size(), 2);
  EXPECT_EQ(chosen[0][0].toString(), "nowhere");
  EXPECT_FALSE(chosen[0][1].isValid());
  EXPECT_DOUBLE_EQ(chosen[1][1].toMap().value("latitude").toDouble(), 59.437);
}

bool webEngineLoaded() {
  QFile maps("/proc/self/maps");
  return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngine");
}

TEST_F(MapSheetTest, OfflineTheSheetStillListsTheVenuesAndLoadsNoWebEngine) {
  auto store = std::make_shared<DocumentStore>(
      std::make_shared<backend::SqliteBackend>(workspace.backendFile()));
  run(store->doc("commercial_presences/lumen")
          .set({{"display_name", "Cafe Lumen"}, {"published", true}, {"address", "Tallinn"}}));
  venues = std::make_unique<VenueSearchLogic>(store);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !venues->loading(); }, 5000));
  logic->setOnline(false);
  harness = std::make_unique<QmlHarness>(QSize(430, 760));
  harness->engine().rootContext()->setContextProperty("mapLogic", logic.get());
  harness->engine().rootContext()->setContextProperty("venueLogic", venues.get());
  ASSERT_TRUE(
      harness->loadData("import QtQuick\nimport Marovine\n"
                        "MapSheet { width: 430; height: 760; logic: mapLogic;"
                        " venues: venueLogic }\n"))
      << harness->errors().toStdString();
  harness->waitForFrame();
  EXPECT_FALSE(harness->find("mapEmbedLoader")->property("active").toBool());
  EXPECT_TRUE(harness->find("mapUnavailable")->isVisible());
  EXPECT_FALSE(webEngineLoaded());

  QSignalSpy chosen(logic.get(), &MapSheetLogic::chosen);
  grabLightAndDark(*harness, "venue_map", "offline");
  harness->click(harness->find("venueSearchRow_lumen"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return chosen.size() == 1; }, 5000));
  EXPECT_EQ(chosen[0][0].toString(), "lumen");
}

}  // namespace
}  // namespace mrv::test
