/*
 * Runs the performance reporter and the router's observer against a store on a fresh backend file
 * and reads back the documents they write to app_performance_samples. The reporter is found
 * through the service registry and the member through the plug-in registry, so a test decides
 * which of them exist before it reports. The start time and the frame-rate window are process-wide
 * state, which the fixture resets before and after each test. Measured time moves when a test
 * advances the fake clock, so the expected values are exact.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "app/navigation/page_route.h"
#include "app/pages/fake_guard_session.h"
#include "app/pages/router/marovine_router.h"
#include "app/pages/router/performance_route_observer.h"
#include "app/services/performance_reporter_service.h"
#include "app/services/services_fixture.h"
#include "app/utils/frame_callbacks.h"
#include "platform/store/references.h"
#include "platform/store/snapshots.h"
#include "support/log_capture.h"

namespace mrv {
namespace {

using namespace std::chrono_literals;
using platform::auth::Auth;
using platform::store::MapValue;

// The store and the account service on a fresh backend file, registered as the host registers
// them, a fresh service registry and virtual time. Log lines are collected: samples write none.
class PerformanceSamplesTest : public test::ServicesTest {
 protected:
  // The registry and the reporter's process state outlive a test, so both are reset here and again
  // in the destructor. The log member already captures while this body runs; it is emptied last so
  // that lines from the set-up cannot fail a test that expects none.
  PerformanceSamplesTest() : auth(test::authClient(accounts, workspace)) {
    ServiceRegistry::instance().reset();
    PerformanceReporterService::resetProcessStateForTests();
    PluginRegistry::instance().registrar(QStringLiteral("auth")).provide(auth);
    log.clear();
  }
  ~PerformanceSamplesTest() override {
    ServiceRegistry::instance().reset();
    PerformanceReporterService::resetProcessStateForTests();
  }

  // Creating the account is also what signs the member in, so no separate sign-in follows. The
  // address is fixed, and a test calls this at most once.
  QString signIn() {
    auto signUp = auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"),
                                                       QStringLiteral("secret-42"));
    return test::await(std::move(signUp)).user.uid;
  }
  // Until this has run, the static entry points find no service and write nothing. The reference
  // is to the instance the registry holds, so it must not be used after a reset.
  PerformanceReporterService& registerService() {
    return ServiceRegistry::instance().put(std::make_shared<PerformanceReporterService>());
  }
  // The query asks for no order, so tests look at the front sample only after asserting that there
  // is exactly one.
  std::vector<MapValue> samples() {
    std::vector<MapValue> out;
    const auto snapshot =
        test::await(store.collection(QStringLiteral("app_performance_samples")).get());
    for (const auto& document : snapshot.docs()) out.push_back(document.data());
    return out;
  }

  // Kept so that a test which clears the plug-ins can provide the same signed-in client again.
  std::shared_ptr<Auth> auth;
  test::LogCapture log{false};
};

TEST_F(PerformanceSamplesTest, ASignedInMembersSampleCarriesEveryKey) {
  const QString uid = signIn();
  test::await(registerService().reportApiLatency(QStringLiteral("explore_activities"), 420));

  const auto written = samples();
  ASSERT_EQ(written.size(), 1u);
  const MapValue& sample = written.front();
  // The whole key set is compared, so an added field fails here as well as a lost one. Sorting
  // keeps the check independent of the map's own order.
  QStringList keys = sample.keys();
  keys.sort();
  EXPECT_EQ(keys, QStringList({"appVersion", "buildNumber", "createdAt", "metric", "platform",
                               "screenName", "userId", "value"}));
  EXPECT_EQ(sample.value(QStringLiteral("platform")).toString(), QStringLiteral("other"));
  EXPECT_EQ(sample.value(QStringLiteral("appVersion")).toString(),
            QStringLiteral(MAROVINE_EXPECTED_VERSION));
  EXPECT_FALSE(sample.value(QStringLiteral("buildNumber")).toString().isEmpty());
  EXPECT_EQ(sample.value(QStringLiteral("metric")).toString(), QStringLiteral("api_latency_ms"));
  // The latency is passed as the whole number 420 but must be stored as a double, so the type is
  // checked apart from the value.
  EXPECT_TRUE(sample.value(QStringLiteral("value")).isDouble());
  EXPECT_EQ(sample.value(QStringLiteral("value")).toDouble(), 420.0);
  EXPECT_TRUE(sample.value(QStringLiteral("createdAt")).isTimestamp());
  EXPECT_EQ(sample.value(QStringLiteral("userId")).toString(), uid);
  EXPECT_EQ(sample.value(QStringLiteral("screenName")).toString(),
            QStringLiteral("explore_activities"));
}

TEST_F(PerformanceSamplesTest, AnEmptyScreenNameOrNoneLeavesTheKeyOut) {
  signIn();
  auto& service = registerService();
  // Two ways to have no screen: an empty name passed in, and a frame rate, which takes no name at
  // all. The key must then be absent, not stored as an empty text.
  test::await(service.reportScreenRender(QString(), 12));
  test::await(service.reportFrameRate(58));
  for (const MapValue& sample : samples()) {
    EXPECT_FALSE(sample.contains(QStringLiteral("screenName")))
        << sample.value(QStringLiteral("metric")).toString().toStdString();
  }
}

TEST_F(PerformanceSamplesTest, WithoutAMemberOrAWorkingPlatformNothingIsWrittenAndNothingFails) {
  // The cases run in order on one fixture and each inherits the state before it: signed out with
  // the plug-ins in place, then no plug-ins at all, then a signed-in member with the auth plug-in
  // alone.
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"signed out", [] {}},
      {"no auth plug-in", [] { PluginRegistry::instance().clear(); }},
      {"no store plug-in",
       [this] {
         signIn();
         PluginRegistry::instance().clear();
         PluginRegistry::instance().registrar(QStringLiteral("auth")).provide(auth);
       }},
  };
  auto& service = registerService();
  // With a start time set, the cold-start call is not held back for want of one; what stops it is
  // the missing member or plug-in of each case.
  PerformanceReporterService::setAppStartTime();
  for (const auto& [name, setUp] : cases) {
    SCOPED_TRACE(name);
    setUp();
    EXPECT_NO_THROW(test::await(service.reportApiLatency(QStringLiteral("explore_strangers"), 5)));
    EXPECT_NO_THROW(test::await(PerformanceReporterService::reportColdStartIfReady()));
    EXPECT_TRUE(log.lines().isEmpty()) << log.text().toStdString();
  }
  // This reads through the fixture's own store handle, so it works although the plug-ins were
  // cleared.
  EXPECT_TRUE(samples().empty());
}

TEST_F(PerformanceSamplesTest, ColdStartMeasuresWholeMillisecondsFromTheFirstStartTime) {
  signIn();
  PerformanceReporterService::setAppStartTime();
  fakeClock.advance(1000us);
  PerformanceReporterService::setAppStartTime();  // too late: the first one counts
  // From the first start 1000 + 1233999 = 1234999 microseconds have passed, which is cut to 1234
  // ms. Counting from the second start would give 1233, and rounding would give 1235.
  fakeClock.advance(1233999us);

  // This early call must not use up the measurement: the same call still reports it once the
  // service is registered.
  test::await(PerformanceReporterService::reportColdStartIfReady());  // no service yet
  EXPECT_TRUE(samples().empty());

  registerService();
  test::await(PerformanceReporterService::reportColdStartIfReady());
  const auto written = samples();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written.front().value(QStringLiteral("metric")).toString(),
            QStringLiteral("cold_start_ms"));
  EXPECT_EQ(written.front().value(QStringLiteral("value")).toDouble(), 1234.0);
}

TEST_F(PerformanceSamplesTest, ColdStartWithoutAStartTimeWritesNothing) {
  signIn();
  registerService();
  test::await(PerformanceReporterService::reportColdStartIfReady());
  EXPECT_TRUE(samples().empty());
}

TEST_F(PerformanceSamplesTest,
       FrameRateCountsTheFramesOfOneSecondThreeSecondsAfterStartOncePerProcess) {
  signIn();
  registerService();
  // Stands in for the frame scheduler: each request for a next frame waits here until drawFrames
  // runs it, oldest first.
  std::vector<std::function<void()>> pending;
  setFrameCallbacks(
      {.atNextFrameStart = [&](auto callback) { pending.push_back(std::move(callback)); }});
  const auto drawFrames = [&](int count) {
    for (int i = 0; i < count && !pending.empty(); ++i) {
      // A counted frame asks for the next one while it runs. The callback is therefore moved out
      // first, since a push into the vector could otherwise move or destroy the function being
      // called.
      auto callback = std::move(pending.front());
      pending.erase(pending.begin());
      callback();
    }
  };

  PerformanceReporterService::startFrameRateSampling();
  PerformanceReporterService::startFrameRateSampling();  // a second root view: no second window
  fakeClock.advance(2999ms);
  EXPECT_TRUE(pending.empty());
  fakeClock.advance(1ms);
  ASSERT_EQ(pending.size(), 1u);  // one chain of frame requests
  // Each of the 57 draws leaves one new request behind. When the second is over, that last request
  // runs as the first of the five draws, is not counted and asks for nothing, so the queue is
  // empty and the loop stops early.
  drawFrames(57);
  fakeClock.advance(1000ms);
  drawFrames(5);  // frames after the window closes are not counted and ask for no more
  EXPECT_TRUE(pending.empty());
  // Nothing here can await the sample's write, so the event loop is turned to let it finish.
  for (int turn = 0; turn < 50; ++turn) QCoreApplication::processEvents();
  // The callback above refers to locals of this test and must not stay installed after it.
  setFrameCallbacks({});

  const auto written = samples();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written.front().value(QStringLiteral("metric")).toString(),
            QStringLiteral("frame_rate_fps"));
  EXPECT_EQ(written.front().value(QStringLiteral("value")).toDouble(), 57.0);
}

// The root router with a pretend frame: frame callbacks wait until the test draws one.
class ScreenRenderTest : public PerformanceSamplesTest {
 protected:
  ScreenRenderTest() {
    session->signInComplete();
    observer = std::make_unique<PerformanceRouteObserver>(
        router,
        [this](std::function<void()> callback) { frameCallbacks.push_back(std::move(callback)); });
  }
  // The queue is emptied before the callbacks run, so one requested meanwhile waits for the next
  // drawn frame and cannot upset the loop.
  void drawFrame() {
    auto callbacks = std::move(frameCallbacks);
    frameCallbacks.clear();
    for (auto& callback : callbacks) callback();
  }
  // Lets the unawaited sample writes finish.
  std::vector<MapValue> settledSamples() {
    for (int turn = 0; turn < 50; ++turn) QCoreApplication::processEvents();
    return samples();
  }

  // The order of these members matters: the router is built from the session, and the observer,
  // which uses the router and fills frameCallbacks, comes last and so is destroyed first.
  std::shared_ptr<test::FakeGuardSession> session = std::make_shared<test::FakeGuardSession>();
  MarovineRouter router{session};
  std::vector<std::function<void()>> frameCallbacks;
  std::unique_ptr<PerformanceRouteObserver> observer;
};

TEST_F(ScreenRenderTest, TwoPushesBeforeOneFrameGiveOneSampleForTheSecondFromItsPush) {
  signIn();
  registerService();
  router.push(PageRoute(QStringLiteral("RootRoute")));
  fakeClock.advance(7ms);
  router.push(PageRoute(QStringLiteral("UserSupportRoute")));
  // The frame comes 16.9 ms after the second push, which is cut to 16. Measured from the first
  // push it would be 23.9 ms, giving 23.
  fakeClock.advance(16900us);
  drawFrame();

  const auto written = settledSamples();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written.front().value(QStringLiteral("metric")).toString(),
            QStringLiteral("screen_render_ms"));
  EXPECT_EQ(written.front().value(QStringLiteral("screenName")).toString(),
            QStringLiteral("UserSupportRoute"));
  EXPECT_EQ(written.front().value(QStringLiteral("value")).toDouble(), 16.0);
}

TEST_F(ScreenRenderTest, OnlyPushesAreMeasured) {
  signIn();
  registerService();
  router.push(PageRoute(QStringLiteral("RootRoute")));
  drawFrame();
  router.replace(PageRoute(QStringLiteral("UserSupportRoute")));
  router.pop();
  // The pushed screen was drawn and measured above. The replace and the pop must not even ask for
  // a frame, so the total stays at one.
  EXPECT_TRUE(frameCallbacks.empty());
  EXPECT_EQ(settledSamples().size(), 1u);
}

TEST_F(ScreenRenderTest, NoSampleWithoutTheServiceAMemberOrTheObserver) {
  router.push(PageRoute(QStringLiteral("RootRoute")));  // nothing registered
  drawFrame();
  registerService();
  router.push(PageRoute(QStringLiteral("UserSupportRoute")));  // signed out
  drawFrame();
  signIn();
  router.push(PageRoute(QStringLiteral("ButlerServiceRoute")));
  // The push has already queued a callback that outlives the observer. It has to notice this when
  // it runs and write nothing.
  observer.reset();  // the frame comes after the observer is gone
  drawFrame();
  EXPECT_TRUE(settledSamples().empty());
  EXPECT_TRUE(log.lines().isEmpty()) << log.text().toStdString();
}

}  // namespace
}  // namespace mrv
