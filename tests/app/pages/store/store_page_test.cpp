#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

#include "../explore/explore_population.h"
#include "app/i18n/text_fill.h"
#include "app/i18n/translator.h"
#include "app/look_and_feel_fixture.h"
#include "app/pages/store/store_logic.h"
#include "app/services/overlay/overlay_service.h"
#include "backend/steps/reward_steps.h"
#include "engine/plugin_registry.h"
#include "platform/crash/crash_reporter.h"
#include "support/forwarding_store_backend.h"
#include "support/log_capture.h"
#include "support/qml_harness.h"
#include "support/tasks.h"

namespace mrv::test {
namespace {

using namespace platform::store;

// "me" with reward points, on its own connection under the access rules, spending them through
// the backend's exchange step; the page shown with the overlay host over it.
class StorePageTest : public LookAndFeelTest, protected TaskHelpers {
 protected:
  void SetUp() override {
    LookAndFeelTest::SetUp();
    population = std::make_unique<ExplorePopulation>(workspace.backendFile());
    backend::registerRewardSteps(*population->steps());
    population->member("me", false);
    population->commit();
    me = population->as("me");
  }
  void TearDown() override {
    harness.reset();
    logic.reset();
    OverlayService::instance().clear();
    LookAndFeelTest::TearDown();
  }

  QString uid() const { return population->uid("me"); }
  void setPoints(qint64 points) {
    run(population->store().doc("users/" + uid()).update({{"reward_points", points}}));
  }
  qint64 storedPoints() {
    return run(population->store().doc("users/" + uid()).get())
        .data()
        .value("reward_points")
        .toInt();
  }
  QList<MapValue> entries() {
    QList<MapValue> out;
    const QuerySnapshot snapshot =
        run(population->store().collection("users/" + uid() + "/store_list").get());
    for (const auto& d : snapshot.docs()) out.append(d.data());
    return out;
  }
  // The page on `store`, the member's own connection unless given.
  void open(std::shared_ptr<DocumentStore> store = nullptr) {
    logic = std::make_unique<StoreLogic>(StoreLogic::Dependencies{
        .store = store ? store : me.store, .functions = me.functions, .signedInUid = [this] {
          return std::optional<QString>(uid());
        }});
    run(logic->load());
    harness = std::make_unique<QmlHarness>(QSize(430, 760));
    harness->engine().rootContext()->setContextProperty("storeLogic", logic.get());
    ASSERT_TRUE(
        harness->loadData("import QtQuick\nimport Marovine\n"
                          "Rectangle { width: 430; height: 760; color: Theme.pageBackground\n"
                          "  StoreView { anchors.fill: parent; logic: storeLogic }\n"
                          "  OverlayHost { anchors.fill: parent; animated: false } }\n"))
        << harness->errors().toStdString();
    harness->waitForFrame();
  }
  QQuickItem* find(const QString& name) { return harness->find(name); }
  // The plus or minus of a stepper.
  void step(const char* stepper, const char* which) {
    harness->click(findItem(find(QString::fromLatin1(stepper)), QString::fromLatin1(which)));
  }
  bool alertOpen() { return findItem(harness->root(), QStringLiteral("alertDialog")) != nullptr; }
  bool alertShown() {
    return QTest::qWaitFor([&] { return alertOpen(); });
  }
  QString alertMessage() {
    return findItem(harness->root(), QStringLiteral("alertMessage"))->property("text").toString();
  }
  void answerAlert(const char* action) {
    harness->waitForFrame();
    harness->click(findItem(harness->root(), QStringLiteral("alertAction_") + action));
  }
  bool toastShown(const char* key) {
    return QTest::qWaitFor([&] { return toastTexts().contains(tr(QString::fromLatin1(key))); });
  }

  TempWorkspace workspace;
  std::unique_ptr<ExplorePopulation> population;
  ExplorePopulation::Connection me;
  std::unique_ptr<StoreLogic> logic;
  std::unique_ptr<QmlHarness> harness;
};

TEST_F(StorePageTest, AMemberBuysInvitationsAndIsToldWhenThePointsDoNotSuffice) {
  setPoints(10);
  open();
  EXPECT_EQ(logic->totalPoints(), 10);
  grabLightAndDark(*harness, "store", "store");

  // Minus stops at 1; plus goes on while the current choice is affordable.
  step("exchangeCountStepper", "stepperMinus");
  EXPECT_EQ(logic->exchangeCount(), 1);
  for (int i = 0; i < 2; ++i) {
    step("exchangeCountStepper", "stepperPlus");
    step("exchangeMonthsStepper", "stepperPlus");
  }
  EXPECT_EQ(logic->invitationPrice(), 9);
  step("exchangeCountStepper", "stepperMinus");
  EXPECT_EQ(logic->exchangeCount(), 2);
  harness->click(find("exchangeInvitationsConfirm"));
  ASSERT_TRUE(alertShown());
  // The question names what is bought: 2 invitations for 3 months.
  EXPECT_EQ(alertMessage(), fillArgs(tr(QStringLiteral("confirmExchangeDescription")), {"2", "3"}));
  EXPECT_TRUE(alertMessage().contains(QLatin1String("2 invitations for 3 months")));
  answerAlert("cancel");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !alertOpen(); }));
  EXPECT_TRUE(entries().isEmpty());
  step("exchangeCountStepper", "stepperPlus");
  harness->click(find("exchangeInvitationsConfirm"));
  ASSERT_TRUE(alertShown());
  grabLightAndDark(*harness, "store", "store_confirm");
  answerAlert("confirm");
  ASSERT_TRUE(toastShown("exchangeSuccess"));
  EXPECT_EQ(logic->totalPoints(), 1);
  EXPECT_EQ(storedPoints(), 1);
  ASSERT_EQ(entries().size(), 1);
  EXPECT_EQ(entries()[0].value("content"), Value("Add 3 invitations"));
  EXPECT_EQ(entries()[0].value("points"), Value(9));
  grabLightAndDark(*harness, "store", "store_after");

  // 1 point for 9: said at once, nothing asked, nothing spent; hiding needs more points than
  // months.
  OverlayService::instance().clear();
  harness->click(find("exchangeInvitationsConfirm"));
  ASSERT_TRUE(toastShown("dontHaveEnoughPoints"));
  OverlayService::instance().clear();
  harness->click(find("exchangeHideConfirm"));
  ASSERT_TRUE(toastShown("dontHaveEnoughPoints"));
  EXPECT_EQ(findItem(harness->root(), QStringLiteral("alertDialog")), nullptr);
  EXPECT_EQ(entries().size(), 1);
}

// The page showed 10 points, but another device spent most of them meanwhile: the backend
// refuses, the page says so and shows what is left.
TEST_F(StorePageTest, PointsSpentElsewhereMeanwhileAreRefusedByTheBackend) {
  setPoints(10);
  open();
  setPoints(2);
  step("exchangeCountStepper", "stepperPlus");
  step("exchangeCountStepper", "stepperPlus");
  harness->click(find("exchangeInvitationsConfirm"));
  ASSERT_TRUE(alertShown());
  answerAlert("confirm");
  ASSERT_TRUE(toastShown("dontHaveEnoughPoints"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return logic->totalPoints() == 2; }));
  EXPECT_EQ(storedPoints(), 2);
  EXPECT_TRUE(entries().isEmpty());
}

// A plus may take the price one step past the points (it checks the choice before the step):
// the confirm button then says so at once and asks nothing.
TEST_F(StorePageTest, AChoiceRaisedPastThePointsIsRefusedAtConfirm) {
  const struct {
    qint64 points;
    const char* stepper;
    const char* confirm;
    int (StoreLogic::*value)() const;
  } cases[] = {
      {2, "exchangeCountStepper", "exchangeInvitationsConfirm", &StoreLogic::exchangeCount},
      {3, "hideMonthsStepper", "exchangeHideConfirm", &StoreLogic::hideMonths},
  };
  for (const auto& c : cases) {
    setPoints(c.points);
    open();
    step(c.stepper, "stepperPlus");
    step(c.stepper, "stepperPlus");
    EXPECT_EQ((logic.get()->*c.value)(), 3) << c.stepper;
    EXPECT_TRUE(toastTexts().isEmpty()) << c.stepper;
    harness->click(find(QString::fromLatin1(c.confirm)));
    EXPECT_TRUE(toastShown("dontHaveEnoughPoints")) << c.stepper;
    EXPECT_FALSE(alertOpen()) << c.stepper;
    EXPECT_EQ(storedPoints(), c.points) << c.stepper;
    EXPECT_TRUE(entries().isEmpty()) << c.stepper;
    OverlayService::instance().clear();
  }
}

// Reads the member but cannot list the purchases.
class PurchasesUnreadable : public ForwardingStoreBackend {
 public:
  using ForwardingStoreBackend::ForwardingStoreBackend;
  QCoro::Task<QList<DocumentData>> runQuery(QueryShape, Source) override {
    throw Error(errc::kUnavailable, QStringLiteral("store_list is out of reach"));
  }
};

// The purchases cannot be listed: the error goes to the crash reports and the log, and the page
// carries on with the points and no hidden period.
TEST_F(StorePageTest, UnlistablePurchasesAreReportedAndThePageCarriesOn) {
  auto crash = std::make_shared<platform::crash::CrashReporter>(workspace.profileDir());
  PluginRegistry::instance().registrar(QStringLiteral("crash_reports")).provide(crash);
  setPoints(4);
  const LogCapture log;
  open(std::make_shared<DocumentStore>(std::make_shared<PurchasesUnreadable>(
      std::make_shared<backend::SqliteBackend>(workspace.backendFile()))));
  EXPECT_TRUE(log.contains(QStringLiteral("store_list is out of reach")));
  EXPECT_TRUE(QTest::qWaitFor([&] {
    QFile reports(crash->reportFile());
    return reports.open(QIODevice::ReadOnly) &&
           reports.readAll().contains("store_list is out of reach");
  }));
  EXPECT_EQ(logic->totalPoints(), 4);
  EXPECT_EQ(
      findItem(find(QStringLiteral("hideLastActiveCard")), QStringLiteral("storeCardTitleEnd"))
          ->property("text")
          .toString(),
      QString());
  PluginRegistry::instance().clear();
}

// The exchange fails for another reason than the points (the member record is gone): it stops
// with that error, says nothing of success and spends nothing.
TEST_F(StorePageTest, AnExchangeThatFailsOtherwiseStopsWithItsError) {
  setPoints(5);
  open();
  run(population->store().doc("users/" + uid()).remove());
  EXPECT_EQ(errorOf(logic->exchangeInvitation()), QString::fromLatin1(errc::kNotFound));
  EXPECT_EQ(logic->totalPoints(), 5);
  EXPECT_TRUE(toastTexts().isEmpty());
  EXPECT_TRUE(entries().isEmpty());
}

TEST_F(StorePageTest, TheHidingCardShowsUntilWhenTheLastActiveTimeIsHidden) {
  setPoints(5);
  open();
  QQuickItem* until =
      findItem(find(QStringLiteral("hideLastActiveCard")), QStringLiteral("storeCardTitleEnd"));
  ASSERT_NE(until, nullptr);
  EXPECT_EQ(until->property("text").toString(), QString());

  // Two months bought now: hidden until the day after the same day, two months on.
  step("hideMonthsStepper", "stepperPlus");
  harness->click(find("exchangeHideConfirm"));
  ASSERT_TRUE(alertShown());
  EXPECT_EQ(alertMessage(), fillArgs(tr(QStringLiteral("hideLastActiveDescription2")), {"2"}));
  EXPECT_TRUE(alertMessage().contains(QLatin1String("for 2 months")));
  answerAlert("confirm");
  const QString expected =
      backend::nextNMonths(DateTime::now().addSecs(-86400), 2).toIsoString().left(10);
  ASSERT_TRUE(QTest::qWaitFor([&] { return logic->totalPoints() == 3; }));
  harness->waitForFrame();
  EXPECT_EQ(until->property("text").toString(),
            tr(QStringLiteral("to")) + QLatin1Char(' ') + expected);
  grabLightAndDark(*harness, "store", "store_hidden");

  // Opened again, the page finds that end among the member's purchases.
  harness.reset();
  open();
  until = findItem(find(QStringLiteral("hideLastActiveCard")), QStringLiteral("storeCardTitleEnd"));
  EXPECT_EQ(until->property("text").toString(),
            tr(QStringLiteral("to")) + QLatin1Char(' ') + expected);
}

// Each choice stops where the backend's exchange step stops taking it, and the member is told the
// most there is; the most of both invitation choices together still goes through.
TEST_F(StorePageTest, EachChoiceStopsAtTheMostTheExchangeTakes) {
  setPoints(2'000'000);
  open();
  const struct {
    const char* stepper;
    int (StoreLogic::*value)() const;
    void (StoreLogic::*plus)();
  } choices[] = {
      {"exchangeCountStepper", &StoreLogic::exchangeCount, &StoreLogic::addExchangeCount},
      {"exchangeMonthsStepper", &StoreLogic::exchangeMonths, &StoreLogic::addExchangeMonth},
      {"hideMonthsStepper", &StoreLogic::hideMonths, &StoreLogic::addExchangeHideOnlineTimeMonth},
  };
  const QString most = fillArgs(tr(QStringLiteral("maximumValueTemplate")), {"1000"});
  for (const auto& choice : choices) {
    while ((logic.get()->*choice.value)() < StoreLogic::kMaxChoice) (logic.get()->*choice.plus)();
    EXPECT_TRUE(toastTexts().isEmpty()) << choice.stepper;
    step(choice.stepper, "stepperPlus");
    EXPECT_EQ((logic.get()->*choice.value)(), 1000) << choice.stepper;
    EXPECT_EQ(toastTexts(), QStringList{most}) << choice.stepper;
    OverlayService::instance().clear();
  }
  EXPECT_EQ(most, QStringLiteral("The maximum value is 1000"));

  run(logic->exchangeInvitation());
  EXPECT_EQ(storedPoints(), 1'000'000);
  ASSERT_EQ(entries().size(), 1);
  EXPECT_EQ(entries()[0].value("invitation_count"), Value(1000));
}

// The page the router shows: its controller registered while it is open, gone with it.
TEST_F(StorePageTest, ThePageRegistersItsControllerWhileItIsOpen) {
  harness = std::make_unique<QmlHarness>(QSize(430, 760));
  ASSERT_TRUE(
      harness->loadData("import QtQuick\nimport Marovine\n"
                        "StorePage { width: 430; height: 760 }\n"))
      << harness->errors().toStdString();
  harness->waitForFrame();
  QQuickItem* title = findItem(harness->root(), QStringLiteral("storeTitle"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->property("text").toString(), QStringLiteral("Store Page"));
  ASSERT_NE(ServiceRegistry::instance().tryFind<StoreLogic>(), nullptr);
  EXPECT_EQ(find(QStringLiteral("storeView"))->property("logic").value<QObject*>(),
            ServiceRegistry::instance().tryFind<StoreLogic>());
  harness.reset();
  EXPECT_EQ(ServiceRegistry::instance().tryFind<StoreLogic>(), nullptr);
}

}  // namespace
}  // namespace mrv::test
