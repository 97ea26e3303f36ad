#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "engine/clock.h"

namespace mrv {

// Virtual time for tests: nothing moves until the test calls advance(), which fires every timer
// that falls due on the way, in order, with now() set to each one's due time. The code under test
// reads the time and starts or cancels timers on its worker threads too, while the test advances
// it: every part of it may be used from any thread (a timer fires on the thread that advances).
class FakeClock : public Clock {
 public:
  // 2026-01-01T00:00:00Z unless a test needs another moment.
  static constexpr qint64 kDefaultStartMicros = 1767225600LL * 1000000;

  explicit FakeClock(qint64 startMicros = kDefaultStartMicros);
  ~FakeClock() override;

  qint64 nowMicros() const override { return m_now.load(); }
  void advance(std::chrono::microseconds by);
  int pendingTimers() const;

 protected:
  Timer startTimer(Millis interval, bool repeating, std::function<void()> callback) override;

 private:
  struct Pending;
  std::atomic<qint64> m_now;
  // The queue, and each timer's state; never held while a timer's callback runs.
  mutable std::mutex m_mutex;
  quint64 m_nextId = 1;
  // Keyed by (due time, creation order) so equal due times fire in the order they were set.
  std::map<std::pair<qint64, quint64>, std::shared_ptr<Pending>> m_queue;
};

}  // namespace mrv
