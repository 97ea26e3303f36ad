/*
 * Keeps a budget of tokens that grows with the clock up to a cap; `take` and `has` refill it
 * first, while `untilNext` reckons from the last refill.
 */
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
  // A clock that stepped back counts as no time gone by, so tokens are not lost.
  const double elapsed = double(std::max<qint64>(0, now - m_refilledMicros)) / 1e6;
  m_refilledMicros = now;
  m_tokens = std::min(m_burst, m_tokens + elapsed * m_perSecond);
}

bool MessageRate::take(double cost) {
  if (!has(cost)) return false;
  m_tokens -= cost;
  return true;
}

bool MessageRate::has(double cost) {
  refill();
  return m_tokens >= cost;
}

Millis MessageRate::untilNext(double cost) const {
  if (m_tokens >= cost) return Millis(0);
  // Rounded up to avoid waking early: half a token short at 200 a second is 2.5 ms, so 3.
  return Millis(qint64(std::ceil((cost - m_tokens) / m_perSecond * 1000)));
}

void MessageRate::restart() {
  m_tokens = m_burst;
  m_refilledMicros = clock().nowMicros();
}

}  // namespace mrv::platform::remote
