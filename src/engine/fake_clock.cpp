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
  explicit FakeTimerControl(std::weak_ptr<bool> pending, std::function<void()> cancel)
      : m_pending(std::move(pending)), m_cancel(std::move(cancel)) {}
  void cancel() override {
    if (m_cancel) std::exchange(m_cancel, {})();
  }
  bool isActive() const override {
    const auto active = m_pending.lock();
    return active && *active;
  }

 private:
  std::weak_ptr<bool> m_pending;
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
  m_queue.emplace(std::make_pair(m_now + pending->intervalMicros, m_nextId++), pending);

  // The control reports activity through an aliasing pointer to the Pending's flag.
  std::shared_ptr<bool> activeFlag(pending, &pending->active);
  return Timer(
      std::make_unique<FakeTimerControl>(activeFlag, [weak = std::weak_ptr<Pending>(pending)] {
        if (auto p = weak.lock()) {
          p->active = false;
          p->callback = nullptr;
        }
      }));
}

void FakeClock::advance(std::chrono::microseconds by) {
  const qint64 target = m_now + std::max<qint64>(by.count(), 0);
  while (!m_queue.empty()) {
    auto first = m_queue.begin();
    if (first->first.first > target) break;
    auto pending = first->second;
    m_now = std::max(m_now, first->first.first);
    m_queue.erase(first);
    if (!pending->active) continue;
    if (pending->repeating) {
      m_queue.emplace(std::make_pair(m_now + pending->intervalMicros, m_nextId++), pending);
    } else {
      pending->active = false;
    }
    auto callback = pending->callback;  // the callback may cancel its own timer
    if (callback) callback();
  }
  m_now = target;
}

int FakeClock::pendingTimers() const {
  int count = 0;
  for (const auto& [key, pending] : m_queue) count += pending->active ? 1 : 0;
  return count;
}

}  // namespace mrv
