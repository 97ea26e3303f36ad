#include "engine/fake_clock.h"

namespace mrv {

struct FakeClock::Pending {
  qint64 intervalMicros = 0;
  bool repeating = false;
  bool active = true;
  std::function<void()> callback;
};

namespace {
class FakeTimerControl : public detail::TimerControl {
 public:
  explicit FakeTimerControl(std::function<bool()> isActive, std::function<void()> cancel)
      : m_isActive(std::move(isActive)), m_cancel(std::move(cancel)) {}
  void cancel() override {
    if (m_cancel) std::exchange(m_cancel, {})();
  }
  bool isActive() const override { return m_isActive(); }

 private:
  std::function<bool()> m_isActive;
  std::function<void()> m_cancel;
};
}  // namespace

FakeClock::FakeClock(qint64 startMicros) : m_now(startMicros) {}

FakeClock::~FakeClock() = default;

Timer FakeClock::startTimer(Millis interval, bool repeating, std::function<void()> callback) {
  auto pending = std::make_shared<Pending>();
  // A repeating timer of zero would never let time move on.
  pending->intervalMicros =
      std::max<qint64>(std::chrono::microseconds(interval).count(), repeating ? 1 : 0);
  pending->repeating = repeating;
  pending->callback = std::move(callback);
  {
    const std::lock_guard lock(m_mutex);
    m_queue.emplace(std::make_pair(m_now + pending->intervalMicros, m_nextId++), pending);
  }
  // The handle may outlive the clock: it reaches the timer's state through the clock only while
  // the timer is still queued (the queue holds the state; the clock drops the queue last).
  const std::weak_ptr<Pending> weak = pending;
  return Timer(std::make_unique<FakeTimerControl>(
      [this, weak] {
        const auto p = weak.lock();
        if (!p) return false;
        const std::lock_guard lock(m_mutex);
        return p->active;
      },
      [this, weak] {
        std::function<void()> dropped;  // destroyed outside the lock: it may hold anything
        if (const auto p = weak.lock()) {
          const std::lock_guard lock(m_mutex);
          p->active = false;
          dropped = std::exchange(p->callback, nullptr);
        }
      }));
}

void FakeClock::advance(std::chrono::microseconds by) {
  const qint64 target = m_now + std::max<qint64>(by.count(), 0);
  for (;;) {
    // Dropped outside the lock, after the callback ran without it: either may start or cancel
    // timers.
    std::shared_ptr<Pending> pending;
    std::function<void()> callback;
    {
      const std::lock_guard lock(m_mutex);
      if (m_queue.empty() || m_queue.begin()->first.first > target) break;
      const auto first = m_queue.begin();
      pending = first->second;
      m_now = std::max(m_now.load(), first->first.first);
      m_queue.erase(first);
      if (!pending->active) continue;
      if (pending->repeating) {
        m_queue.emplace(std::make_pair(m_now + pending->intervalMicros, m_nextId++), pending);
        callback = pending->callback;  // the callback may cancel its own timer
      } else {
        pending->active = false;
        callback = std::exchange(pending->callback, nullptr);
      }
    }
    if (callback) callback();
  }
  m_now = target;
}

int FakeClock::pendingTimers() const {
  const std::lock_guard lock(m_mutex);
  int count = 0;
  for (const auto& [key, pending] : m_queue) count += pending->active ? 1 : 0;
  return count;
}

}  // namespace mrv
