/*
 * Turns drags and flings into offsets along a row of equal slots. A drag moves the offset
 * directly, while release() picks a resting offset with target() and starts a periodic timer whose
 * tick() evaluates a closed-form damped spring. Every change of the offset passes through
 * setOffset(), which drops repeats. Once the spring is within both tolerances, tick() stops the
 * timer and reports the slot if it differs from the last one reported.
 */
#include "app/pages/root/slot_snap_scroller.h"

#include <algorithm>
#include <cmath>

namespace mrv {
namespace {

// The spring is under-damped (24² < 4 × 260): it swings once, lightly, onto the slot.
struct Motion {
  double decay;      // ζω₀
  double frequency;  // ω_d
};

// With mass 1, stiffness 260 and damping 24, ω₀ is about 16.12, decay is 12 and frequency is √(260
// − 144) ≈ 10.77. New constants must keep decay below ω₀, since the spring divides by frequency.
Motion motion() {
  const double natural =
      std::sqrt(SlotSnapScroller::kSpringStiffness / SlotSnapScroller::kSpringMass);
  const double decay = SlotSnapScroller::kSpringDamping / (2 * SlotSnapScroller::kSpringMass);
  return {decay, std::sqrt(natural * natural - decay * decay)};
}

}  // namespace

double SlotSnapScroller::slotWidth(double available, int visibleCount) {
  return available / std::clamp(visibleCount, 1, kSlotsInView);
}

double SlotSnapScroller::nearestSlot(double offset, double extent, double maxOffset) {
  if (extent <= 0) return 0;
  return std::clamp(std::round(offset / extent) * extent, 0.0, std::max(0.0, maxOffset));
}

double SlotSnapScroller::target(double offset, double velocity, double extent, double maxOffset) {
  if (velocity == 0 || std::abs(velocity) < kFlingVelocity || extent <= 0)
    return nearestSlot(offset, extent, maxOffset);
  // With extent 80 and offset 100 the position is 1.25: a fling at 300 floors to 1 and lands on
  // slot 2 (160), one at −300 ceils to 2 and lands on slot 1 (80).
  const double position = offset / extent;
  double base = std::round(position);
  // A release just past a slot boundary still counts as on that slot.
  if (position - base != 0 && std::abs(position - base) >= 0.02)
    base = velocity > 0 ? std::floor(position) : std::ceil(position);
  const double slot = velocity > 0 ? base + 1 : base - 1;
  return std::clamp(slot * extent, 0.0, std::max(0.0, maxOffset));
}

double SlotSnapScroller::Spring::positionAt(double seconds) const {
  const Motion m = motion();
  const double a = start - end;
  // b is set so that the derivative at time 0 equals the release velocity; the position at that
  // moment is start.
  const double b = (velocity + m.decay * a) / m.frequency;
  return end + std::exp(-m.decay * seconds) *
                   (a * std::cos(m.frequency * seconds) + b * std::sin(m.frequency * seconds));
}

double SlotSnapScroller::Spring::velocityAt(double seconds) const {
  const Motion m = motion();
  const double a = start - end;
  const double b = (velocity + m.decay * a) / m.frequency;
  const double c = std::cos(m.frequency * seconds);
  const double s = std::sin(m.frequency * seconds);
  return std::exp(-m.decay * seconds) *
         ((b * m.frequency - m.decay * a) * c - (a * m.frequency + m.decay * b) * s);
}

qreal SlotSnapScroller::maxOffset() const {
  return std::max<qreal>(0, m_content - m_viewport);
}

void SlotSnapScroller::setViewportWidth(qreal width) {
  if (qFuzzyCompare(m_viewport, width)) return;
  m_viewport = width;
  emit geometryChanged();
  setOffset(std::min(m_offset, maxOffset()));
}

void SlotSnapScroller::setContentWidth(qreal width) {
  if (qFuzzyCompare(m_content, width)) return;
  m_content = width;
  emit geometryChanged();
  setOffset(std::min(m_offset, maxOffset()));
}

void SlotSnapScroller::setOffset(qreal offset) {
  // Adding 1 keeps the relative comparison usable around offset 0. Nothing is clamped here,
  // because the spring may swing past either end.
  if (qFuzzyCompare(m_offset + 1, offset + 1)) return;
  m_offset = offset;
  emit offsetChanged();
}

void SlotSnapScroller::dragBy(qreal delta) {
  if (m_timer.isActive()) {
    m_timer.cancel();
    emit settlingChanged();
  }
  setOffset(std::clamp<qreal>(m_offset + delta, 0, maxOffset()));
}

void SlotSnapScroller::release(qreal velocity) {
  if (maxOffset() <= 0) return;
  const double end = target(m_offset, velocity, slotExtent(m_viewport), maxOffset());
  if (std::abs(end - m_offset) < kDistanceTolerance && std::abs(velocity) < kVelocityTolerance) {
    setOffset(end);
    // With no timer active, tick() skips the spring and only reports the slot.
    tick();
    return;
  }
  m_spring = {.start = m_offset, .end = end, .velocity = velocity};
  m_springStartMicros = clock().nowMicros();
  m_timer = clock().periodic(kFrame, [this] { tick(); });
  emit settlingChanged();
}

void SlotSnapScroller::tick() {
  const bool running = m_timer.isActive();
  if (running) {
    // Elapsed clock time drives the spring, not a count of ticks, so late ticks do not slow it
    // down.
    const double seconds = double(clock().nowMicros() - m_springStartMicros) / 1e6;
    const double position = m_spring.positionAt(seconds);
    // Both limits must be met: a spring crossing its end at speed has not arrived.
    if (std::abs(position - m_spring.end) >= kDistanceTolerance ||
        std::abs(m_spring.velocityAt(seconds)) >= kVelocityTolerance) {
      setOffset(position);
      return;
    }
    setOffset(m_spring.end);
    m_timer.cancel();
    emit settlingChanged();
  }
  const double extent = slotExtent(m_viewport);
  const int slot = extent > 0 ? int(std::lround(m_offset / extent)) : 0;
  if (slot != m_lastSlot) {
    m_lastSlot = slot;
    emit slotSettled(slot);
  }
}

}  // namespace mrv
