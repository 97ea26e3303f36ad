#pragma once

#include <QCoro/QCoroTask>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <memory>

namespace mrv {

using Millis = std::chrono::milliseconds;

namespace detail {
struct TimerControl {
  virtual ~TimerControl() = default;
  virtual void cancel() = 0;
  virtual bool isActive() const = 0;
};
}  // namespace detail

// A running timer of a Clock; destroying the handle cancels it.
class Timer {
 public:
  Timer() = default;
  explicit Timer(std::unique_ptr<detail::TimerControl> control) : m_control(std::move(control)) {}
  Timer(Timer&&) noexcept = default;
  Timer& operator=(Timer&& other) noexcept {
    if (this != &other) {
      cancel();
      m_control = std::move(other.m_control);
    }
    return *this;
  }
  ~Timer() { cancel(); }

  void cancel() {
    if (m_control) m_control->cancel();
    m_control.reset();
  }
  bool isActive() const { return m_control && m_control->isActive(); }

 private:
  std::unique_ptr<detail::TimerControl> m_control;
};

// The one source of time: the wall clock, timers and sleeps. Code asks clock() for it, so tests
// can swap in a FakeClock and move time by hand.
class Clock {
 public:
  virtual ~Clock() = default;

  // Microseconds since the Unix epoch (UTC).
  virtual qint64 nowMicros() const = 0;
  qint64 nowMillis() const { return nowMicros() / 1000; }

  [[nodiscard]] Timer singleShot(Millis delay, std::function<void()> callback) {
    return startTimer(delay, false, std::move(callback));
  }
  [[nodiscard]] Timer periodic(Millis interval, std::function<void()> callback) {
    return startTimer(interval, true, std::move(callback));
  }
  QCoro::Task<> sleep(Millis delay);

 protected:
  virtual Timer startTimer(Millis interval, bool repeating, std::function<void()> callback) = 0;
};

// Real time, with Qt timers on the calling thread's event loop.
class SystemClock : public Clock {
 public:
  qint64 nowMicros() const override;

 protected:
  Timer startTimer(Millis interval, bool repeating, std::function<void()> callback) override;
};

Clock& clock();

// Makes `replacement` the clock of the process until this object goes away.
class ClockOverride {
 public:
  explicit ClockOverride(Clock& replacement);
  ~ClockOverride();
  ClockOverride(const ClockOverride&) = delete;
  ClockOverride& operator=(const ClockOverride&) = delete;

 private:
  Clock* m_previous;
};

}  // namespace mrv
