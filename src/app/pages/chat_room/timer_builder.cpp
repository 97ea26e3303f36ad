/*
 * Counts clock ticks for QML and derives the elapsed time and its text from that count, until the
 * limit stops the timer.
 */
#include "timer_builder.h"

namespace mrv {

TimerBuilder::TimerBuilder(QObject* parent) : QObject(parent) {}

void TimerBuilder::setInterval(int ms) {
  if (ms == m_interval || ms <= 0) return;
  m_interval = ms;
  emit intervalChanged();
}

void TimerBuilder::setLimit(int ms) {
  if (ms == m_limit) return;
  m_limit = ms;
  emit limitChanged();
}

// 65 999 ms gives 65 whole seconds, shown as 01:05.
QString TimerBuilder::text() const {
  const int seconds = elapsed() / 1000;
  return QStringLiteral("%1:%2")
      .arg(seconds / 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void TimerBuilder::start() {
  m_ticks = 0;
  emit elapsedChanged();
  m_timer = clock().periodic(Millis{m_interval}, [this] { tick(); });
}

void TimerBuilder::tick() {
  ++m_ticks;
  emit elapsedChanged();
  // With the defaults, the 60th tick reaches 60 000 and ends the count.
  if (elapsed() < m_limit) return;
  m_timer.cancel();
  emit finished(elapsed());
}

}  // namespace mrv
