#include <QLocale>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "app/i18n/member_languages.h"
#include "app/i18n/translator.h"
#include "app/look_and_feel_fixture.h"
#include "app/models/record/global_references.h"
#include "app/pages/root/children/explore/explore_logic.h"
#include "app/pages/root/children/explore/virtual_location_history_logic.h"
#include "app/services/fake_device_position.h"
#include "app/services/location_service.h"
#include "app/services/overlay/overlay_service.h"
#include "engine/plugin_registry.h"
#include "explore_population.h"
#include "support/log_capture.h"
#include "support/qml_harness.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv::test {
namespace {

using models::Activity;

// The Explore controller of "me" of the standard population, through the member's own
// connection, and a window with nothing but the overlay host: the sheets open over it as the tab
// opens them.
class ExploreSheetsTest : public LookAndFeelTest, protected TaskHelpers {
 protected:
  void SetUp() override {
    LookAndFeelTest::SetUp();
    population.seedStandard();
  }
  void TearDown() override {
    if (logic) run(logic->settled());
    harness.reset();
    ServiceRegistry::instance().remove<ExploreLogic>(QString(), true);
    logic.reset();
    models::resetGlobalReferences();
    PluginRegistry::instance().clear();
    LookAndFeelTest::TearDown();
  }

  void start(const QString& name = QStringLiteral("me")) {
    const auto connection = population.as(name);
    PluginRegistry::instance().clear();
    PluginRegistry::instance().registrar("document_store").provide(connection.store);
    models::resetGlobalReferences();
    logic = std::make_shared<ExploreLogic>(ExploreLogic::Dependencies{
        .member = [uid = population.uid(name),
                   name] { return std::optional(models::Person{.uid = uid, .username = name}); },
        .store = connection.store,
        .functions = connection.functions,
        .preferences = prefs,
        .location = &location});
    ServiceRegistry::instance().put(logic);
    run(logic->settled());
    harness = std::make_unique<QmlHarness>(QSize(430, 880));
    ASSERT_TRUE(harness->loadData(R"(
import QtQuick
import Marovine
Rectangle {
    color: Theme.pageBackground
    OverlayHost { anchors.fill: parent; animated: false }
}
)")) << harness->errors().toStdString();
  }
  QQuickItem* find(const QString& name) { return harness->find(name); }
  bool visible(const QString& name) {
    QQuickItem* item = find(name);
    return item && item->isVisible();
  }
  // Waits for the item to show and to be drawn, then taps it.
  void tap(const QString& name) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return visible(name); }, 5000)) << name.toStdString();
    bringIntoView(find(name));
    harness->click(find(name));
  }
  // Scrolls the nearest list that holds the item and scrolls up and down so that the item is on
  // screen.
  void bringIntoView(QQuickItem* item) {
    for (QQuickItem* list = item->parentItem(); list; list = list->parentItem()) {
      if (!list->inherits("QQuickFlickable")) continue;
      const qreal last = list->property("contentHeight").toReal() - list->height();
      if (last <= 0) continue;
      auto* content = list->property("contentItem").value<QQuickItem*>();
      const qreal y = item->mapToItem(content, QPointF(0, 0)).y();
      list->setProperty("contentY", std::clamp(y - list->height() / 3, 0.0, last));
      break;
    }
    harness->waitForFrame();
  }
  void openFilters() {
    logic->openFilterSheet();
    ASSERT_TRUE(QTest::qWaitFor([&] { return visible("exploreFilterSheet"); }, 5000));
    harness->waitForFrame();
  }
  QString textOf(const QString& name) { return find(name)->property("text").toString(); }
  QStringList feedIds() const {
    QStringList out;
    for (const HostGroup& group : logic->activityGroups())
      for (const Activity& a : group) out.append(*a.id);
    out.sort();
    return out;
  }
  void setLanguages(const char* activityId, const QString& language) {
    run(population.store()
            .doc(QStringLiteral("activities/") + activityId)
            .update({{"languages", Value::array({language})}}));
  }
  void addVenue(const char* id, const QString& name) {
    run(population.store()
            .doc(QStringLiteral("commercial_presences/") + id)
            .set({{"display_name", name}, {"published", true}}));
  }
  // Adds the venue through the filter dialog's add button and the venue search; the search's
  // answer is given straight to it once the venue is listed.
  void addThroughSearch(const QString& venueId) {
    tap("filterAddVenue");
    ASSERT_TRUE(QTest::qWaitFor([&] { return visible("venueSearchRow_" + venueId); }, 5000));
    OverlayService::instance().close(
        OverlayService::instance().topLayer(OverlayService::LayerKind::Sheet), venueId);
    // Gone for good, so that the next search's rows are the only ones found.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
          return find("venueSearchSheet") == nullptr;
        },
        5000));
    harness->waitForFrame();
  }
  void longPress(QQuickItem* item) {
    bringIntoView(item);
    const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mousePress(&harness->window(), Qt::LeftButton, {}, at);
    QTest::qWait(1000);
    QTest::mouseRelease(&harness->window(), Qt::LeftButton, {}, at);
  }
  QStringList venueIds() const {
    QStringList ids;
    for (const models::Venue& venue : logic->filters().venues) ids.append(venue.id);
    return ids;
  }

  TempWorkspace workspace;
  ExplorePopulation population{workspace.backendFile()};
  std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
  std::shared_ptr<FakeDevicePosition> device = std::make_shared<FakeDevicePosition>();
  LocationService location{device};
  std::shared_ptr<ExploreLogic> logic;
  std::unique_ptr<QmlHarness> harness;
};

// Each active filter has a chip naming it; its cross puts the filter back to its default and saves.
TEST_F(ExploreSheetsTest, AChipNamesEachActiveFilterAndItsCrossTakesItAwayAndSaves) {
  start();
  openFilters();
  EXPECT_EQ(logic->filterChips(), QVariantList()) << "nothing narrowed: no chip";
  EXPECT_EQ(logic->ageText(), "18 - 80+");
  const struct {
    const char* kind;
    std::function<void()> set;
    QString label;
    std::function<bool()> cleared;
    const char* savedKey;
  } rows[] = {
      {"time", [&] { harness->click(find("filterTableCell_today")); }, tr("today"),
       [&] { return logic->timeLimit() == "allUpcoming" && !logic->filters().timeLimitIn; },
       "timeLimit"},
      {"audience",
       [&] {
         // Strangers first, then the direct friends again: the chip keeps that order.
         harness->click(find("filterAudience_1"));
         harness->click(find("filterAudience_0"));
         harness->waitForFrame();
         harness->click(find("filterAudience_0"));
       },
       tr("strangers") + ", " + tr("directFriends"),
       [&] {
         return logic->selectedAudiences() == QVariantList({0, 1, 2});
       },
       "activityShow"},
      {"gender", [&] { logic->setGender("male"); }, tr("onlyMen"),
       [&] { return logic->gender().isEmpty(); }, "show"},
      {"age", [&] { logic->setAgeRange(19.2, 35); }, tr("ageRangeTemplate", {"20 - 35"}),
       [&] { return logic->ageMin() == 18 && logic->ageMax() == 80; }, "ageMax"},
      {"distance", [&] { logic->setDistance(25); }, tr("withinMilesTemplate", {"25"}),
       [&] { return logic->distance() == 101; }, "distance"},
  };
  for (const auto& row : rows) {
    row.set();
    harness->waitForFrame();
    const QString chip = QStringLiteral("filterChipLabel_") + row.kind;
    ASSERT_TRUE(QTest::qWaitFor([&] { return visible(chip); }, 2000)) << row.kind;
    EXPECT_EQ(textOf(chip), row.label) << row.kind;
    EXPECT_EQ(logic->filterChips().size(), 1) << row.kind;
    if (QLatin1String(row.kind) == QLatin1String("distance")) {
      EXPECT_EQ(find("filterDistanceTitle")->property("trailing").toString(),
                tr("mileTemplate", {"25"}));
      grabLightAndDark(*harness, "explore", "filter_dialog_chip");
    }
    const int writes = prefs->writes;
    harness->click(find(QStringLiteral("filterChipRemove_") + row.kind));
    EXPECT_TRUE(row.cleared()) << row.kind;
    EXPECT_GT(prefs->writes, writes) << row.kind << ": saved at once";
    EXPECT_TRUE(prefs->value(QString::fromLatin1(row.savedKey))) << row.kind;
    EXPECT_EQ(logic->filterChips(), QVariantList()) << row.kind;
  }
  EXPECT_EQ(find("filterDistanceTitle")->property("trailing").toString(),
            tr("mileTemplate", {"∞"}));
}

// The start time: a cell stores its date beside the filter, the selected cell again turns it off,
// and "choose a date" offers today to 90 days on and keeps everything when cancelled.
TEST_F(ExploreSheetsTest, TheStartTimeTableAndItsDatePickerFromTodayToNinetyDaysOn) {
  start();
  openFilters();
  // The fake clock's now: Thursday 1 January 2026, 00:00 UTC.
  const QDateTime now = DateTime::now().toQDateTime().toLocalTime();
  harness->click(find("filterTableCell_thisWeekend"));
  EXPECT_EQ(logic->timeLimit(), "thisWeekend");
  ASSERT_TRUE(logic->filters().timeLimitIn);
  EXPECT_EQ(logic->filters().timeLimitIn->toQDateTime().toLocalTime(), now.addDays(2))
      << "the coming Saturday at this time";
  harness->waitForFrame();
  EXPECT_TRUE(find("filterTableCell_thisWeekend")->property("chosen").toBool());
  harness->click(find("filterTableCell_thisWeekend"));
  EXPECT_EQ(logic->timeLimit(), "allUpcoming");
  EXPECT_FALSE(logic->filters().timeLimitIn);

  harness->click(find("filterTableCell_tomorrow"));
  tap("filterTableCell_chooseADate");
  ASSERT_TRUE(QTest::qWaitFor([&] { return visible("datePickerSheet"); }, 5000));
  QQuickItem* picker = find("datePickerSheet");
  const QDate today = now.date();
  const auto day = [](const QVariant& d) {
    const QVariantMap m = d.toMap();
    return QDate(m.value("year").toInt(), m.value("month").toInt(), m.value("day").toInt());
  };
  EXPECT_EQ(day(picker->property("firstDate")), today);
  EXPECT_EQ(day(picker->property("lastDate")), today.addDays(90));
  EXPECT_EQ(day(picker->property("initialDate")), today);
  grabLightAndDark(*harness, "explore", "filter_date_picker");
  OverlayService::instance().dismissTop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !visible("datePickerSheet"); }, 5000));
  EXPECT_EQ(logic->timeLimit(), "tomorrow") << "cancelled: nothing changed";

  // A day beyond the range is no pick; one inside it is the date, shown by the cell and the chip.
  const auto pick = [&](const QDate& date) {
    tap("filterTableCell_chooseADate");
    ASSERT_TRUE(QTest::qWaitFor([&] { return visible("datePickerSheet"); }, 5000));
    OverlayService::instance().close(
        OverlayService::instance().topLayer(OverlayService::LayerKind::Sheet),
        QVariantMap{{"year", date.year()}, {"month", date.month()}, {"day", date.day()}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !visible("datePickerSheet"); }, 5000));
    QCoreApplication::processEvents();
  };
  pick(today.addDays(91));
  EXPECT_EQ(logic->timeLimit(), "tomorrow");
  pick(QDate(2026, 1, 15));
  EXPECT_EQ(logic->timeLimit(), "chooseADate");
  EXPECT_EQ(logic->filters().timeLimitIn->toQDateTime().toLocalTime().date(), QDate(2026, 1, 15));
  harness->waitForFrame();
  const QString shown = logic->chosenDateText();
  EXPECT_TRUE(shown.contains("15")) << shown.toStdString();
  EXPECT_EQ(textOf("filterChipLabel_time"), shown);
  EXPECT_EQ(logic->filterChips().first().toMap().value("label"), shown);
  grabLightAndDark(*harness, "explore", "filter_dialog_date");
}

// The venue filter's own controls: add through the venue search, a tap switches a venue on and
// off, a confirmed long press forgets it; the feed keeps only the invitations at venues that are
// on.
TEST_F(ExploreSheetsTest, VenuesAreAddedThroughTheSearchToggledByATapAndForgottenOnALongPress) {
  addVenue("harbour", "Harbour Café 🌊");
  addVenue("attic", "");
  run(population.store()
          .doc("activities/s_open")
          .update({{"presence_ids", Value::array({"harbour"})}}));
  start();
  openFilters();
  addThroughSearch("harbour");
  EXPECT_EQ(venueIds(), QStringList{"harbour"});
  EXPECT_EQ(logic->filters().activeVenueIds, QStringList{"harbour"}) << "added switched on";
  EXPECT_TRUE(prefs->getString("commercial_presences_json")->contains("harbour")) << "saved";
  EXPECT_EQ(feedIds(), QStringList{"s_open"}) << "only the invitation at the venue";
  addThroughSearch("attic");
  EXPECT_EQ(venueIds(), (QStringList{"harbour", "attic"}));

  tap("filterVenue_harbour");
  EXPECT_EQ(logic->filters().activeVenueIds, QStringList{"attic"});
  EXPECT_EQ(prefs->getStringList("commercial_presence_filter_active_ids"), QStringList{"attic"});
  addThroughSearch("harbour");
  EXPECT_EQ(venueIds(), (QStringList{"harbour", "attic"})) << "not added twice";
  EXPECT_EQ(logic->filters().activeVenueIds, QStringList{"attic"}) << "and still off";
  tap("filterTag_" + logic->interestChoices().first());
  EXPECT_EQ(logic->interests(), QStringList{logic->interestChoices().first()});
  harness->waitForFrame();
  EXPECT_EQ(textOf("filterChipLabel_interests"), tr("iconsSelectedTemplate", {"3"}));
  grabLightAndDark(*harness, "explore", "filter_dialog_venues");

  // A long press asks first, naming the venue by its id when it has no name.
  const auto removeAttic = [&](const QString& answer) {
    longPress(find("filterVenue_attic"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return visible("alertAction_" + answer); }, 5000));
    EXPECT_TRUE(visible("alertDialog"));
    harness->click(find("alertAction_" + answer));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !visible("alertAction_" + answer); }, 5000));
    QCoreApplication::processEvents();
  };
  removeAttic("cancel");
  EXPECT_EQ(venueIds(), (QStringList{"harbour", "attic"}));
  removeAttic("confirm");
  EXPECT_EQ(venueIds(), QStringList{"harbour"});
  EXPECT_EQ(logic->filters().activeVenueIds, QStringList());
  EXPECT_FALSE(prefs->getString("commercial_presences_json")->contains("attic"));

  // The tags and venues chip forgets them all.
  tap("filterChipRemove_interests");
  EXPECT_EQ(venueIds(), QStringList());
  EXPECT_EQ(logic->interests(), QStringList());
}

// The languages offered are the names profiles store: a chosen language finds the hosts who
// named it, in any script. "Done" saves and reloads; back saves; any other way out saves nothing.
TEST_F(ExploreSheetsTest, ChosenLanguagesFindTheirHostsAndOnlyDoneReloads) {
  setLanguages("f1_all", "中文(普通话/國語)");
  setLanguages("s_open", "Français");
  setLanguages("g_fof", "اللغة العربية");
  start();
  EXPECT_EQ(feedIds(), (QStringList{"f1_all", "f1_close", "g_fof", "s_open"}));
  openFilters();
  EXPECT_EQ(find("filterLanguages")->property("trailing").toString(), tr("allLanguages"));
  tap("filterLanguages");
  ASSERT_TRUE(QTest::qWaitFor([&] { return visible("freeSelectionSheet"); }, 5000));
  EXPECT_EQ(find("freeSelectionSheet")->property("suggestions").toStringList(),
            memberLanguageNames());
  // A ticked row moves up to the selection: each is found by its name as the rows stand.
  const auto tapLanguage = [&](const QString& name) {
    const auto* state = find("freeSelectionSheet")->property("selectionState").value<QObject*>();
    tap("selectRow_" + QString::number(state->property("options").toStringList().indexOf(name)));
  };
  tapLanguage("中文(普通话/國語)");
  tapLanguage("Français");
  grabLightAndDark(*harness, "explore", "filter_languages");
  tap("freeSelectionConfirm");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !visible("freeSelectionSheet"); }, 5000));
  EXPECT_EQ(logic->languages(), (QStringList{"中文(普通话/國語)", "Français"}));
  EXPECT_EQ(find("filterLanguages")->property("trailing").toString(),
            "中文(普通话/國語), Français...");
  EXPECT_FALSE(prefs->value("languages")) << "not saved before the dialog closes";

  QSignalSpy loads(logic.get(), &ExploreLogic::loadingChanged);
  tap("filterDone");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !visible("exploreFilterSheet"); }, 5000));
  run(logic->settled());
  EXPECT_FALSE(loads.isEmpty()) << "Done reloads";
  EXPECT_EQ(prefs->getStringList("languages"), (QStringList{"中文(普通话/國語)", "Français"}));
  EXPECT_EQ(feedIds(), (QStringList{"f1_all", "s_open"}));

  // Back saves without a reload; a dismissal keeps the value unsaved.
  openFilters();
  logic->setDistance(30);
  loads.clear();
  tap("filterBack");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !visible("exploreFilterSheet"); }, 5000));
  run(logic->settled());
  EXPECT_EQ(prefs->getInt("distance"), 30);
  EXPECT_TRUE(loads.isEmpty());
  openFilters();
  logic->setDistance(40);
  OverlayService::instance().dismissTop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !visible("exploreFilterSheet"); }, 5000));
  EXPECT_EQ(prefs->getInt("distance"), 30);
  EXPECT_EQ(logic->distance(), 40) << "the value written stays";
}

TEST_F(ExploreSheetsTest, ClearResetsTheFiltersButNotTheVirtualLocation) {
  start();
  const PickedPlace tallinn{
      .formattedAddress = "Tallinn", .location = {59.437, 24.745}, .countryCode = "EE"};
  run(logic->setVirtualLocation(tallinn));
  logic->setDistance(10);
  logic->setGender("female");
  openFilters();
  EXPECT_EQ(textOf("filterCurrentAddress"), "Tallinn");
  grabLightAndDark(*harness, "explore", "filter_dialog");
  tap("filterClear");
  EXPECT_EQ(logic->filterChips(), QVariantList());
  EXPECT_EQ(prefs->getInt("distance"), 101);
  EXPECT_TRUE(logic->virtualLocationEnabled());
  EXPECT_EQ(logic->filterCount(), 1) << "the badge still counts the virtual location";
  EXPECT_TRUE(visible("exploreFilterSheet")) << "the dialog stays open";
  // The current location row opens the history of places over the dialog.
  tap("filterCurrentLocation");
  EXPECT_TRUE(QTest::qWaitFor([&] { return visible("virtualLocationHistorySheet"); }, 5000));
}

TEST(ExploreTimeFilterDateTest, ACellsDateCountsFromTheMembersNow) {
  const QDateTime wednesday(QDate(2025, 3, 5), QTime(15, 0));
  const QDateTime sunday(QDate(2025, 3, 9), QTime(15, 0));
  const struct {
    TimeFilter filter;
    QDateTime now;
    std::optional<QDateTime> date;
  } rows[] = {
      {TimeFilter::today, wednesday, wednesday},
      {TimeFilter::tomorrow, wednesday, wednesday.addDays(1)},
      {TimeFilter::thisWeekend, wednesday, QDateTime(QDate(2025, 3, 8), QTime(15, 0))},
      {TimeFilter::thisWeekend, sunday, sunday},
      {TimeFilter::nextWeek, sunday, sunday.addDays(7)},
      {TimeFilter::allUpcoming, wednesday, std::nullopt},
      {TimeFilter::chooseADate, wednesday, std::nullopt},
  };
  for (const auto& row : rows) {
    const auto date = timeFilterDate(row.filter, row.now);
    ASSERT_EQ(date.has_value(), row.date.has_value()) << timeFilterKey(row.filter).toStdString();
    if (date) {
      EXPECT_EQ(date->toQDateTime(), *row.date) << timeFilterKey(row.filter).toStdString();
    }
  }
}

// ---- the history of places ----

class VirtualLocationHistorySheetTest : public ExploreSheetsTest {
 protected:
  void addEntry(const QString& uid, const QString& address, GeoPoint point, qint64 seconds,
                const char* code = "EE", const QString& id = QString()) {
    const MapValue entry{{"uid", uid},
                         {"address", address},
                         {"country_code", code},
                         {"location", point},
                         {"created_at", Timestamp{seconds, 0}}};
    auto history = population.store().collection("virtual_location_history");
    if (id.isEmpty()) {
      run(history.add(entry));
    } else {
      run(history.doc(id).set(entry));
    }
  }
  void openHistory() {
    // A sheet closed before is gone for good first, so that the new one is the one found.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
          return find("virtualLocationHistorySheet") == nullptr;
        },
        5000));
    logic->openLocationHistory();
    ASSERT_TRUE(QTest::qWaitFor([&] { return visible("virtualLocationHistorySheet"); }, 5000));
    auto* sheetLogic =
        find("virtualLocationHistorySheet")->findChild<VirtualLocationHistoryLogic*>();
    ASSERT_NE(sheetLogic, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheetLogic->loading(); }, 5000));
    harness->waitForFrame();
  }
  bool checked(const QString& row) { return findItem(find(row), "historyCheck")->isVisible(); }
};

TEST_F(VirtualLocationHistorySheetTest, TheFiveNewestShowAndThePlaceInUseIsFoundByItsPoint) {
  const QString me = population.uid("me");
  for (int i = 1; i <= 5; ++i) {
    addEntry(me, QStringLiteral("Place %1").arg(i), GeoPoint{10.0 + i, 20}, 1'700'000'000 + i);
  }
  // Two places of one name: only the point tells them apart.
  addEntry(me, "Twin 🏠", GeoPoint{59.437, 24.745}, 1'700'000'100, "EE", "twin_a");
  addEntry(me, "Twin 🏠", GeoPoint{59.438, 24.746}, 1'700'000'200, "EE", "twin_b");
  addEntry(population.uid("f1"), "Someone else's", GeoPoint{1, 1}, 1'700'000'300);
  start();
  // Chosen again, the first twin is the newest.
  // Named first: GCC 12 mishandles a braced temporary handed to a coroutine by value.
  const models::VirtualLocationHistory twin{.id = "twin_a",
                                            .uid = me,
                                            .address = "Twin 🏠",
                                            .countryCode = "EE",
                                            .location = GeoPoint{59.437, 24.745}};
  run(logic->setVirtualLocationFromHistory(twin));
  openHistory();
  EXPECT_EQ(textOf("historyCount"), "(5/5)");
  QStringList shown;
  for (int i = 0; i < 5; ++i) {
    shown.append(textOf(QStringLiteral("historyEntry_%1").arg(i)));
  }
  // Newest first: the two twins (the one just chosen again is newest), then places 5 to 3.
  EXPECT_EQ(shown, (QStringList{"Twin 🏠", "Twin 🏠", "Place 5", "Place 4", "Place 3"}));
  const auto* sheetLogic =
      find("virtualLocationHistorySheet")->findChild<VirtualLocationHistoryLogic*>();
  ASSERT_NE(sheetLogic, nullptr);
  int selected = -1;
  for (int i = 0; i < sheetLogic->shown().size(); ++i) {
    if (checked(QStringLiteral("historyEntry_%1").arg(i))) {
      EXPECT_EQ(selected, -1) << "one entry only";
      selected = i;
    }
  }
  ASSERT_GE(selected, 0);
  EXPECT_EQ(sheetLogic->shown()[selected].location.latitude, 59.437);
  EXPECT_FALSE(checked("historyRealLocation"));
  grabLightAndDark(*harness, "explore", "history_sheet_five");

  // Choosing an entry: Explore looks from its very point, and says where.
  const int other = selected == 0 ? 1 : 0;
  tap(QStringLiteral("historyEntry_%1").arg(other));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !visible("virtualLocationHistorySheet"); }, 5000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return logic->exploreLocation()->latitude == 59.438; }, 5000));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return toastTexts().contains(tr("currentLocation") + " • Twin 🏠"); }, 5000))
      << toastTexts().join(" | ").toStdString();

  // The real location: the sheet closes, and only after a pause does Explore go back to it.
  device->position = {40.0, -3.7};
  openHistory();
  tap("historyRealLocation");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !visible("virtualLocationHistorySheet"); }, 5000));
  QCoreApplication::processEvents();
  EXPECT_TRUE(logic->virtualLocationEnabled()) << "not before the pause";
  m_clock.advance(std::chrono::milliseconds(300));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !logic->virtualLocationEnabled(); }, 5000));
}

// The sheet closes only once Explore looks from the chosen place: a write that fails leaves it
// open under the failure, and no "current location" notice is given.
TEST_F(VirtualLocationHistorySheetTest, AnEntryThatCannotBeAppliedKeepsTheSheetOpen) {
  const QString me = population.uid("me");
  addEntry(me, "Tallinn 🏰", GeoPoint{59.437, 24.745}, 1'700'000'000);
  start();
  openHistory();
  // The member's document is gone: its virtual location cannot be written.
  run(population.store().doc(QStringLiteral("users/") + me).remove());
  tap("historyEntry_0");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !toastTexts().isEmpty(); }, 5000));
  QCoreApplication::processEvents();
  EXPECT_TRUE(visible("virtualLocationHistorySheet"));
  EXPECT_FALSE(toastTexts().contains(tr("currentLocation") + " • Tallinn 🏰"))
      << toastTexts().join(" | ").toStdString();
}

TEST_F(VirtualLocationHistorySheetTest, NoPlacesYetAndAFailedListShowTheirOwnStates) {
  start("u");
  openHistory();
  EXPECT_EQ(textOf("historyCount"), "(0/5)");
  EXPECT_TRUE(visible("historyEmpty"));
  EXPECT_EQ(textOf("historyEmpty"), "No saved locations yet");
  EXPECT_TRUE(checked("historyRealLocation")) << "no virtual location: the real one is in use";
  grabLightAndDark(*harness, "explore", "history_sheet_empty");

  // An entry that cannot be read fails the live list: the error card, and the rows below still
  // work.
  LogCapture console;
  run(population.store()
          .collection("virtual_location_history")
          .add({{"uid", population.uid("u")}, {"location", GeoPoint{1, 2}}}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return visible("errorReportCard"); }, 5000));
  EXPECT_FALSE(visible("historyEmpty"));
  EXPECT_TRUE(console.contains("❌ 虚拟位置历史记录查询错误: "));
  harness->waitForFrame();
  grabLightAndDark(*harness, "explore", "history_sheet_error");
  tap("historyNewLocation");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !visible("virtualLocationHistorySheet"); }, 5000));
  m_clock.advance(std::chrono::milliseconds(300));
  EXPECT_TRUE(QTest::qWaitFor([&] { return visible("venueAwareLocationSheet"); }, 5000))
      << "the place picker after the pause";
}

TEST(VirtualLocationHistoryCountryTest, TheRealLocationsFlagComesFromTheMemberOrTheLocale) {
  const QLocale france(QLocale::French, QLocale::France);
  const struct {
    const char* country;
    QLocale locale;
    const char* code;
  } rows[] = {
      {"Germany", france, "DE"},
      {"South Korea", france, "KR"},
      {"de", france, "DE"},
      {"Deutschland", france, "FR"},  // outside the table: the locale's country
      {"", QLocale(QLocale::Japanese, QLocale::Japan), "JP"},
      {"", QLocale::c(), ""},
  };
  for (const auto& row : rows) {
    const models::Person member{.uid = "m", .country = QString::fromUtf8(row.country)};
    EXPECT_EQ(VirtualLocationHistoryLogic::realLocationCountryCode(nullptr, member, row.locale),
              QString::fromLatin1(row.code))
        << row.country;
  }
  EXPECT_EQ(VirtualLocationHistoryLogic::realLocationCountryCode(nullptr, std::nullopt, france),
            QString())
      << "nobody signed in";
}

// The pulse of a selected tag or venue: it grows while selected and is back at its size when not.
TEST_F(ExploreSheetsTest, ASelectedItemBreathesAndStopsAtItsSizeWhenDeselected) {
  QmlHarness pulse(QSize(120, 120));
  ASSERT_TRUE(pulse.loadData(R"(
import QtQuick
import Marovine
ExploreFilterBreathingWhenSelected {
    objectName: "pulse"
    x: 40; y: 40; width: 40; height: 40
    Rectangle { width: 40; height: 40; radius: 20; color: "teal" }
}
)")) << pulse.errors().toStdString();
  QQuickItem* holder = pulse.find("breathingHolder");
  QTest::qWait(200);
  EXPECT_DOUBLE_EQ(holder->scale(), 1.0) << "not selected: still";
  pulse.find("pulse")->setProperty("selected", true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return holder->scale() > 1.02; }, 3000)) << "it grows";
  EXPECT_LE(holder->scale(), 1.14);
  pulse.find("pulse")->setProperty("selected", false);
  EXPECT_DOUBLE_EQ(holder->scale(), 1.0) << "back at its size at once";
}

}  // namespace
}  // namespace mrv::test
