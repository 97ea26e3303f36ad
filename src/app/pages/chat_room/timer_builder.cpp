#include "elapsed_ticker.h"

namespace mrv {

ElapsedTicker::ElapsedTicker(QObject* parent) : QObject(parent) {}

void ElapsedTicker::setInterval(int ms) {
  if (ms == m_interval || ms <= 0) return;
  m_interval = ms;
  emit intervalChanged();
}

void ElapsedTicker::setLimit(int ms) {
  if (ms == m_limit) return;
  m_limit = ms;
  emit limitChanged();
}

QString ElapsedTicker::text() const {
  const int seconds = elapsed() / 1000;
  return QStringLiteral("%1:%2")
      .arg(seconds / 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void ElapsedTicker::start() {
  m_ticks = 0;
  emit elapsedChanged();
  m_timer = clock().periodic(Millis{m_interval}, [this] { tick(); });
}

void ElapsedTicker::tick() {
  ++m_ticks;
  emit elapsedChanged();
  if (elapsed() < m_limit) return;
  m_timer.cancel();
  emit finished(elapsed());
}

}  // namespace mrv
