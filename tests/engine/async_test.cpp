/*
 * Checks the coroutine helpers for timeouts, detached tasks, shared results and owner lifetime
 * without waiting in real time. The fixture puts a fake clock behind clock(), so a sleeping task
 * moves on only when a test calls advance(), and the outcome can be checked on the very next line.
 */
#include "engine/async.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "engine/alive.h"
#include "engine/fake_clock.h"
#include "support/tasks.h"

namespace mrv {
namespace {

using namespace std::chrono_literals;

class AsyncTest : public ::testing::Test {
 protected:
  FakeClock fake;
  // Declared after the fake clock it refers to: members are destroyed in reverse order, so the
  // override goes first.
  ClockOverride use{fake};
};

// The flag is set only after the sleep, so it shows whether the work itself ran to its end,
// whatever its caller did. It must outlive the task.
QCoro::Task<int> slowAnswer(Millis delay, bool* finished) {
  co_await clock().sleep(delay);
  *finished = true;
  co_return 42;
}

TEST_F(AsyncTest, TimeoutGivesTheResultWhenTheWorkIsInTime) {
  bool finished = false;
  auto waiting = withTimeout(slowAnswer(2s, &finished), 5s);
  fake.advance(2s);
  ASSERT_TRUE(waiting.isReady());
  EXPECT_EQ(test::await(waiting), 42);
}

TEST_F(AsyncTest, TimeoutStopsTheWaitingButNotTheWork) {
  bool finished = false;
  bool timedOut = false;
  // The lambda outlives its task: the task reads the captures through it.
  const auto waitForAnswer = [&]() -> QCoro::Task<> {
    try {
      co_await withTimeout(slowAnswer(10s, &finished), 3s);
    } catch (const TimeoutError&) {
      timedOut = true;
    }
  };
  auto waiter = waitForAnswer();
  // The limit falls at 3 s and the work ends at 10 s, so here only the timeout has happened; the 7
  // s below bring the work to its end.
  fake.advance(3s);
  EXPECT_TRUE(timedOut);
  EXPECT_FALSE(finished);
  fake.advance(7s);
  EXPECT_TRUE(finished) << "the work must run to its end after the caller gave up";
}

TEST_F(AsyncTest, TimeoutPassesOnTheWorksOwnFailure) {
  auto failing = []() -> QCoro::Task<int> {
    co_await clock().sleep(1s);
    throw Error(QStringLiteral("unavailable"), QStringLiteral("backend down"));
  };
  auto waiting = withTimeout(failing(), 5s);
  fake.advance(1s);
  try {
    test::await(waiting);
    FAIL() << "expected an error";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), QStringLiteral("unavailable"));
  }
}

TEST_F(AsyncTest, DetachedFailuresReachTheErrorSink) {
  QStringList received;
  setErrorSink([&](std::exception_ptr error, const QString& source) {
    received.append(source + QStringLiteral(": ") + describeException(error));
  });

  spawn([]() -> QCoro::Task<> {
    throw Error(QStringLiteral("internal"), QStringLiteral("at once"));
    co_return;  // makes this a coroutine: the failure belongs to the task, not to the call
  }());
  // Unlike the first task, this one fails after a suspension, so its error arrives only once the
  // clock has advanced.
  spawn([]() -> QCoro::Task<int> {
    co_await clock().sleep(1s);
    throw std::runtime_error("later");
  }());
  // A task that succeeds adds nothing to the sink.
  spawn([]() -> QCoro::Task<> { co_return; }());
  fake.advance(1s);
  // The sink holds a reference to the local list, so it is replaced before the list goes out of
  // scope.
  setErrorSink({});

  EXPECT_EQ(received, (QStringList{QStringLiteral("runZonedGuarded: [internal] at once"),
                                   QStringLiteral("runZonedGuarded: later")}));
}

TEST(CompleterTest, EveryWaiterGetsTheFirstCompletion) {
  Completer<QString> result;
  QStringList seen;
  auto wait = [&]() -> QCoro::Task<> { seen.append(co_await result); };
  auto first = wait();
  // QCoro tasks start at once, so both waiters are already suspended on the result when it is
  // completed.
  auto second = wait();
  EXPECT_TRUE(result.complete(QStringLiteral("done")));
  EXPECT_FALSE(result.complete(QStringLiteral("again")));
  EXPECT_FALSE(result.fail(std::runtime_error("late")));
  EXPECT_EQ(seen, (QStringList{QStringLiteral("done"), QStringLiteral("done")}));
  EXPECT_EQ(test::await(result.task()), QStringLiteral("done"));
}

TEST(AliveFlagTest, GuardsSeeTheirOwnerGo) {
  AliveFlag::Guard guard = [] {
    auto owner = std::make_unique<AliveFlag>();
    auto g = owner->guard();
    EXPECT_TRUE(g.alive());
    // The owner is destroyed as the lambda returns, so the guard outlives the flag it watches.
    return g;
  }();
  EXPECT_FALSE(guard.alive());

  AliveFlag closing;
  auto early = closing.guard();
  closing.kill();
  EXPECT_FALSE(early.alive());
}

}  // namespace
}  // namespace mrv
