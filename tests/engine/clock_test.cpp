#include "engine/fake_clock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <atomic>
#include <thread>
#include <vector>

#include "support/tasks.h"

namespace mrv {
namespace {

using namespace std::chrono_literals;

TEST(FakeClockTest, TimersFireOnlyWhenTimeIsAdvancedAndSeeTheirDueTime) {
  FakeClock fake;
  const qint64 start = fake.nowMicros();
  std::vector<qint64> firedAt;
  Timer once = fake.singleShot(1500ms, [&] { firedAt.push_back(fake.nowMicros() - start); });
  Timer every = fake.periodic(1000ms, [&] { firedAt.push_back(fake.nowMicros() - start); });

  fake.advance(999ms);
  EXPECT_TRUE(firedAt.empty());
  fake.advance(2001ms);  // to 3000 ms
  EXPECT_EQ(firedAt, (std::vector<qint64>{1'000'000, 1'500'000, 2'000'000, 3'000'000}));
  EXPECT_EQ(fake.nowMicros() - start, 3'000'000);
  EXPECT_FALSE(once.isActive());
  EXPECT_TRUE(every.isActive());
}

TEST(FakeClockTest, CancelledOrDroppedTimersStaySilent) {
  FakeClock fake;
  int fired = 0;
  Timer cancelled = fake.singleShot(10ms, [&] { ++fired; });
  cancelled.cancel();
  {
    Timer dropped = fake.periodic(10ms, [&] { ++fired; });
  }
  // A periodic timer may stop itself from its own callback.
  Timer self;
  self = fake.periodic(10ms, [&] {
    ++fired;
    self.cancel();
  });
  fake.advance(100ms);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(fake.pendingTimers(), 0);
}

// Code under test reads the time and starts and cancels timers on its worker threads while the
// test thread advances the clock: no timer is lost or fired twice, no cancelled one fires, and
// time never runs back.
TEST(FakeClockTest, WorkerThreadsUseTheClockWhileTheTestAdvancesIt) {
  FakeClock fake;
  constexpr int kThreads = 4;
  constexpr int kTimersEach = 2000;
  std::atomic<int> fired = 0;
  std::atomic<int> cancelledFired = 0;
  std::atomic<int> kept = 0;
  std::atomic<int> running = kThreads;
  std::atomic<bool> timeRanBack = false;
  std::vector<std::thread> threads;
  std::vector<std::vector<Timer>> keptTimers(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      qint64 last = fake.nowMicros();
      for (int i = 0; i < kTimersEach; ++i) {
        const qint64 now = fake.nowMicros();
        if (now < last) timeRanBack = true;
        last = now;
        if (i % 3 == 0) {
          // Far ahead, so that its cancel, not the race with advance(), decides.
          Timer cancelled = fake.singleShot(24h + Millis(i), [&] { ++cancelledFired; });
          cancelled.cancel();
        } else {
          keptTimers[t].push_back(fake.singleShot(Millis(i % 5), [&] { ++fired; }));
          ++kept;
        }
      }
      --running;
    });
  }
  while (running > 0) fake.advance(1ms);
  for (std::thread& thread : threads) thread.join();
  fake.advance(10ms);
  EXPECT_EQ(fired, kept);
  fake.advance(48h);
  EXPECT_EQ(cancelledFired, 0);
  EXPECT_FALSE(timeRanBack);
  EXPECT_EQ(fake.pendingTimers(), 0);
}

TEST(FakeClockTest, SleepResumesWhenTheClockReachesIt) {
  FakeClock fake;
  ClockOverride use(fake);
  bool woke = false;
  // The lambda outlives its task: the task reads the captures through it.
  const auto sleepThenWake = [&]() -> QCoro::Task<> {
    co_await clock().sleep(30s);
    woke = true;
  };
  auto sleeper = sleepThenWake();
  fake.advance(29s);
  EXPECT_FALSE(woke);
  fake.advance(1s);
  EXPECT_TRUE(woke);
  EXPECT_TRUE(sleeper.isReady());
}

TEST(SystemClockTest, TimersRunOnTheEventLoop) {
  EXPECT_NEAR(static_cast<double>(clock().nowMillis()),
              static_cast<double>(QDateTime::currentMSecsSinceEpoch()), 1000.0);
  test::await(clock().sleep(1ms));  // returns only if the Qt timer fired
}

}  // namespace
}  // namespace mrv
