/*
 * Supplies real time through Qt timers and lets the process's clock be swapped. clock() follows
 * one static pointer, which starts at the system clock; ClockOverride changes it and puts the
 * previous one back, so nested overrides must end in reverse order. A Timer handle owns its
 * control, and the control's end cancels the QTimer.
 */
#include "engine/clock.h"

#include <QTimer>

#include "engine/completer.h"

namespace mrv {
namespace {

class QtTimerControl : public detail::TimerControl {
 public:
  QtTimerControl(Millis interval, bool repeating, std::function<void()> callback)
      : m_timer(new QTimer) {
    m_timer->setSingleShot(!repeating);
    m_timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_timer, &QTimer::timeout, m_timer, std::move(callback));
    m_timer->start(interval);
  }
  ~QtTimerControl() override { cancel(); }
  void cancel() override {
    // A second call, such as the destructor's after Timer::cancel, finds null and does nothing.
    if (!m_timer) return;
    m_timer->stop();
    // The callback may be what cancels us; the timer must outlive its own timeout signal.
    m_timer->deleteLater();
    m_timer = nullptr;
  }
  bool isActive() const override { return m_timer && m_timer->isActive(); }

 private:
  QTimer* m_timer;
};

SystemClock& systemClock() {
  static SystemClock instance;
  return instance;
}
Clock*& currentClock() {
  static Clock* current = &systemClock();
  return current;
}

}  // namespace

QCoro::Task<> Clock::sleep(Millis delay) {
  Completer<> done;
  // The handle must stay in scope across the wait: destroying it cancels the timer, and the waiter
  // would never resume.
  Timer timer = singleShot(delay, [done]() mutable { done.complete(); });
  co_await done;
}

qint64 SystemClock::nowMicros() const {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

Timer SystemClock::startTimer(Millis interval, bool repeating, std::function<void()> callback) {
  return Timer(std::make_unique<QtTimerControl>(interval, repeating, std::move(callback)));
}

Clock& clock() {
  return *currentClock();
}

ClockOverride::ClockOverride(Clock& replacement) : m_previous(currentClock()) {
  currentClock() = &replacement;
}
ClockOverride::~ClockOverride() {
  currentClock() = m_previous;
}

}  // namespace mrv
