#include "platform/remote/message_rate.h"

#include <algorithm>
#include <cmath>

namespace mrv::platform::remote {

MessageRate::MessageRate(double perSecond, double burst)
    : m_perSecond(perSecond),
      m_burst(burst),
      m_tokens(burst),
      m_refilledMicros(clock().nowMicros()) {}

void MessageRate::refill() {
  const qint64 now = clock().nowMicros();
  const double elapsed = double(std::max<qint64>(0, now - m_refilledMicros)) / 1e6;
  m_refilledMicros = now;
  m_tokens = std::min(m_burst, m_tokens + elapsed * m_perSecond);
}

bool MessageRate::take() {
  refill();
  if (m_tokens < 1) return false;
  m_tokens -= 1;
  return true;
}

Millis MessageRate::untilNext() const {
  if (m_tokens >= 1) return Millis(0);
  return Millis(qint64(std::ceil((1 - m_tokens) / m_perSecond * 1000)));
}

void MessageRate::restart() {
  m_tokens = m_burst;
  m_refilledMicros = clock().nowMicros();
}

}  // namespace mrv::platform::remote
