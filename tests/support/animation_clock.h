#pragma once

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <chrono>

namespace mrv::test {

// Drives Qt Quick's animations and QML timers (they run on the animation timer) on virtual
// time: while one is installed, nothing animates until the test advances it, so a test sees a
// transition at the moment it names without sleeping for it.
class AnimationClock : public QAnimationDriver {
 public:
  AnimationClock() { install(); }
  ~AnimationClock() override { uninstall(); }
  AnimationClock(const AnimationClock&) = delete;
  AnimationClock& operator=(const AnimationClock&) = delete;

  // Moves virtual time on in frames of 16 ms, so animations see the steps a display would give.
  // Animations started since the last frame join at the next one (Qt starts them from the event
  // queue), so the queue is served before every frame.
  void advance(std::chrono::milliseconds by) {
    constexpr qint64 kFrame = 16;
    const qint64 end = m_now + by.count();
    while (m_now < end) {
      QCoreApplication::processEvents();
      m_now = qMin(end, m_now + kFrame);
      advanceAnimation();
    }
    QCoreApplication::processEvents();
  }
  // Counted from the driver's latest start, as a display's driver counts: Qt starts the driver
  // when an animation starts after a rest and takes this as the time since then, so time that
  // went by before the rest must not reach an animation that starts after it.
  qint64 elapsed() const override { return m_now - m_started; }

 protected:
  // The frames are the test's: a display's frame never moves this clock.
  void advance() override {}
  void start() override {
    m_started = m_now;
    QAnimationDriver::start();
  }

 private:
  qint64 m_now = 0;
  qint64 m_started = 0;
};

}  // namespace mrv::test
