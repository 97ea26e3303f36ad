/*
 * Checks the search for a venue from the inside out: the matching rule alone, the live list of
 * published venues, the sheet placed directly in a window, and the sheet opened through the
 * overlay host. The fixture writes five venues, of which three count as published, and waits until
 * the logic has read them. From there a typed query goes to the logic, which narrows its rows, and
 * a click on a row answers with that venue. In the hosted case the answer comes as a task, which
 * yields no value when the sheet is dismissed.
 */
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>

#include "app/components/venue_search/venue_search_logic.h"
#include "app/look_and_feel_fixture.h"
#include "app/models/record/global_references.h"
#include "app/services/overlay/overlay_service.h"
#include "backend/sqlite_backend.h"
#include "engine/plugin_registry.h"
#include "platform/store/document_store.h"
#include "support/qml_harness.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv::test {
namespace {

using models::Venue;
using namespace platform::store;

TEST(VenueSearchMatchTest, QueryIsTrimmedAndCaseFreeOverNameIdLegalNameWebsiteAndAddress) {
  const Venue v{.id = "v-77",
                .displayName = "Harbour",
                .legalEntityName = "NORDIC ROASTERS OU",
                .websiteUrl = "https://beans.example",
                .address = "Pier 3"};
  struct Case {
    const char* query;
    bool matches;
  };
  // Among the matches, roasters hits the capitals of the legal name, beans the website, v-77 the
  // id and pier the address. The query harbor fails because Harbour has a u before its r, and % is
  // compared as a plain character, not as a wildcard.
  for (const Case& c : QList<Case>{{"", true},
                                   {"  roasters ", true},
                                   {"beans", true},
                                   {"v-77", true},
                                   {"pier", true},
                                   {"harbor", false},
                                   {"%", false}}) {
    EXPECT_EQ(VenueSearchLogic::matches(v, c.query), c.matches) << c.query;
  }
}

// Holds one store with seeded venues and a logic that listens to it; a test that needs a window
// makes the harness itself.
class VenueSearchSheetTest : public LookAndFeelTest, protected TaskHelpers {
 protected:
  void SetUp() override {
    LookAndFeelTest::SetUp();
    // One batch, committed before the logic exists, so its first load finds all five venues
    // together.
    WriteBatch batch = store->batch();
    // Text counts as published too, whatever its case and the blanks around it.
    batch.set(store->doc("commercial_presences/loud"),
              {{"display_name", "Zebra Bar"}, {"published", "  TRUE "}});
    batch.set(store->doc("commercial_presences/quiet"), {{"display_name", "Atelier"},
                                                         {"published", true},
                                                         {"address", "Old Town"},
                                                         {"country", "Eesti"}});
    // The number 1 counts as true, while the 0 of the next venue and the absent field of the last
    // one keep those two off the list.
    batch.set(store->doc("commercial_presences/nameless"), {{"published", 1}});
    batch.set(store->doc("commercial_presences/zero"),
              {{"display_name", "Hidden"}, {"published", 0}});
    batch.set(store->doc("commercial_presences/missing"), {{"display_name", "Draft"}});
    run(batch.commit());
    logic = std::make_unique<VenueSearchLogic>(store);
    // Tests may read rows() straight away because of this wait; if it fails, the test body isn't
    // run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !logic->loading(); }, 5000));
  }
  void TearDown() override {
    // The window goes first, as its QML may hold a bare pointer to the logic, and the logic goes
    // before the base fixture is torn down.
    harness.reset();
    logic.reset();
    LookAndFeelTest::TearDown();
  }
  QStringList ids() const {
    QStringList out;
    // Keeps the order of the rows, so a comparison with a list checks the sorting as well.
    for (const QVariant& row : logic->rows()) out.append(row.toMap().value("id").toString());
    return out;
  }
  void grabBoth(const QString& name) { grabLightAndDark(*harness, "venue_search", name); }

  // Declared before the store, so the workspace exists when the store opens its file and is
  // destroyed after this fixture lets go of the store.
  TempWorkspace workspace;
  std::shared_ptr<DocumentStore> store = std::make_shared<DocumentStore>(
      std::make_shared<backend::SqliteBackend>(workspace.backendFile()));
  std::unique_ptr<VenueSearchLogic> logic;
  std::unique_ptr<QmlHarness> harness;
};

TEST_F(VenueSearchSheetTest, ListsPublishedVenuesByNameAndFiltersAtEveryKeystroke) {
  // The nameless venue is listed under its id and sorts before the named ones.
  EXPECT_EQ(ids(), QStringList({"nameless", "quiet", "loud"}));
  // As text, nameless would fall between Atelier and Zebra Bar; its first place shows that the id
  // is only displayed and doesn't take part in the sorting.
  EXPECT_EQ(logic->rows().first().toMap().value("name").toString(), "nameless");
  logic->setQuery("nothing like it");
  // Read right after setQuery, so filtering has to happen within that call.
  EXPECT_TRUE(logic->rows().isEmpty());
  logic->setQuery("");
  EXPECT_EQ(ids().size(), 3);
  // A venue published later shows at once.
  run(store->doc("commercial_presences/new")
          .set({{"display_name", "Bistro"}, {"published", true}}));
  // A new document arrives through the store's live updates, hence the wait.
  EXPECT_TRUE(QTest::qWaitFor([&] { return ids().contains("new"); }, 5000));
}

TEST_F(VenueSearchSheetTest, TheSheetFiltersAsTheMemberTypesAndAnswersTheChosenVenue) {
  harness = std::make_unique<QmlHarness>(QSize(430, 620));
  // Set before loading, because the sheet's binding looks the name up when it is created. The
  // engine doesn't take ownership; the fixture's pointer keeps it.
  harness->engine().rootContext()->setContextProperty("searchLogic", logic.get());
  ASSERT_TRUE(
      harness->loadData("import QtQuick\nimport Marovine\n"
                        "Item { width: 430; height: 620\n"
                        "  VenueSearchSheet { objectName: \"sheet\"; anchors.fill: parent;"
                        " logic: searchLogic } }\n"))
      << harness->errors().toStdString();
  harness->waitForFrame();
  // A venue whose country is known carries its flag on its square logo.
  EXPECT_TRUE(findItem(harness->find("venueSearchRow_quiet"), "presenceLogoFlag")->isVisible());
  EXPECT_FALSE(findItem(harness->find("venueSearchRow_loud"), "presenceLogoFlag")->isVisible());
  grabBoth("all");
  harness->click(harness->find("venueSearchField"));
  // Only the address Old Town contains this text, so the list shrinks to the quiet venue.
  harness->typeText("old");
  EXPECT_EQ(ids(), QStringList({"quiet"}));
  // The signal is declared in QML and has no C++ member to point at, so the spy takes it by its
  // text signature.
  QSignalSpy chosen(harness->find("sheet"), SIGNAL(chosen(QString)));
  harness->waitForFrame();
  harness->click(harness->find("venueSearchRow_quiet"));
  ASSERT_EQ(chosen.size(), 1);
  EXPECT_EQ(chosen.first().first().toString(), "quiet");
  EXPECT_EQ(logic->venue("quiet").address, "Old Town");
  // Typed on after the earlier text, this gives oldx, which no venue contains, so the message
  // takes the place of the rows.
  harness->typeText("x");
  harness->waitForFrame();
  EXPECT_TRUE(harness->find("venueSearchMessage")->isVisible());
  grabBoth("empty");
}

TEST_F(VenueSearchSheetTest, ShownByTheOverlayHostItAnswersTheChosenVenueOrNothing) {
  // show() is given no store, so this one is registered first; the global references are then
  // reset so that none made earlier stays in use.
  PluginRegistry::instance().registrar(QStringLiteral("document_store")).provide(store);
  models::resetGlobalReferences();
  harness = std::make_unique<QmlHarness>(QSize(430, 880));
  ASSERT_TRUE(
      harness->loadData("import QtQuick\nimport Marovine\n"
                        "Rectangle { color: Theme.pageBackground\n"
                        "  OverlayHost { anchors.fill: parent; animated: false } }\n"))
      << harness->errors().toStdString();
  // The task is kept and only run to its end after the click, since before that there is no answer
  // to wait for.
  auto choosing = VenueSearchLogic::show();
  // The row appears only after the sheet is open and its own logic has loaded the venues.
  ASSERT_TRUE(QTest::qWaitFor([&] { return harness->find("venueSearchRow_quiet"); }, 5000));
  harness->waitForFrame();
  grabBoth("hosted");
  harness->click(harness->find("venueSearchField"));
  harness->typeText("old");
  harness->waitForFrame();
  harness->click(harness->find("venueSearchRow_quiet"));
  const auto chosen = run(std::move(choosing));
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->id, "quiet");
  EXPECT_EQ(chosen->address, "Old Town");
  // Choosing a venue also has to close the sheet, not just deliver the answer.
  EXPECT_EQ(OverlayService::instance().dialogCount(), 0);

  auto dismissing = VenueSearchLogic::show();
  // The sheet must be up before it can be dismissed; its rows don't matter here.
  ASSERT_TRUE(QTest::qWaitFor([&] { return harness->find("venueSearchField"); }, 5000));
  OverlayService::instance().dismissTop();
  EXPECT_FALSE(run(std::move(dismissing)).has_value());
  // The references and the registry outlive the test, so both are emptied, or the next test would
  // meet this store.
  models::resetGlobalReferences();
  PluginRegistry::instance().clear();
}

}  // namespace
}  // namespace mrv::test
