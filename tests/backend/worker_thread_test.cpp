#include "backend/worker_thread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace mrv::backend {
namespace {

using namespace std::chrono_literals;

// Jobs that each take a while, posted at once: a run of them must not keep the worker's other
// events (its timers, its file watches) waiting for the whole stream.
TEST(WorkerThreadTest, AStreamOfJobsGivesWayToTheWorkersTimers) {
  constexpr int kJobs = 40;
  std::atomic<int> ran = 0;
  std::atomic<int> ranBeforeTimer = -1;
  WorkerThread worker;
  worker.post([&] { QTimer::singleShot(0, [&] { ranBeforeTimer = ran.load(); }); });
  for (int i = 0; i < kJobs; ++i) {
    worker.post([&] {
      std::this_thread::sleep_for(1ms);
      ++ran;
    });
  }
  worker.drain();
  EXPECT_EQ(ran, kJobs);
  EXPECT_GE(ranBeforeTimer, 0) << "the timer never fired";
  EXPECT_LT(ranBeforeTimer, kJobs) << "the timer waited for the whole stream";
}

// Every job posted before the worker goes runs, in order, also when a long run of them gave way
// to the thread's other events on the way.
TEST(WorkerThreadTest, JobsPostedBeforeTheWorkerGoesAllRunInOrder) {
  constexpr int kJobs = 40;
  std::vector<int> ran;  // written on the worker only, read once it has ended
  {
    WorkerThread worker;
    for (int i = 0; i < kJobs; ++i) {
      worker.post([&, i] {
        std::this_thread::sleep_for(1ms);
        ran.push_back(i);
      });
    }
  }
  ASSERT_EQ(ran.size(), static_cast<size_t>(kJobs));
  for (int i = 0; i < kJobs; ++i) EXPECT_EQ(ran[i], i);
}

// A caller that awaits each job before it posts the next gets every answer, the next job posted
// from the answer of the one before (as a writer commits row by row).
TEST(WorkerThreadTest, JobsAwaitedOneAfterAnotherEachAnswer) {
  WorkerThread worker;
  int answered = 0;
  std::function<void()> next = [&] {
    if (answered == 200) return;
    worker.post([&] { worker.toOwner([&] { ++answered, next(); }); });
  };
  next();
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (answered < 200 && std::chrono::steady_clock::now() < until)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  EXPECT_EQ(answered, 200);
}

}  // namespace
}  // namespace mrv::backend
