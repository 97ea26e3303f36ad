/*
 * Computes the mascots' poses as pure functions of an animation value, holding no timer or
 * progress; one easing curve shapes both the cross-fade and the hand's swing.
 */
#include "app/components/mascot_motion.h"

#include <QEasingCurve>
#include <QVariantMap>
#include <algorithm>
#include <cmath>

namespace mrv {

qreal easeInOut(qreal progress) {
  static const QEasingCurve curve = [] {
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return c;
  }();
  return curve.valueForProgress(std::clamp<qreal>(progress, 0, 1));
}

FaceTipStep FaceTipStep::at(qreal v) {
  // The halves meet without a jump: at v = 0.5 the second gives 1 - easeInOut(0) = 1, while a = 0
  // makes the scale 1 + 0.1 * 0.5 = 1.05.
  const qreal t = v < 0.5 ? easeInOut(2 * v) : 1 - easeInOut(2 * (v - 0.5));
  const qreal a = std::abs(v - 0.5);
  return {.coverOpacity = std::clamp<qreal>(1 - t, 0, 1),
          .clearOpacity = std::clamp<qreal>(t, 0, 1),
          .clearScale = 1 + 0.1 * (0.5 - a)};
}

qreal LumoWave::handAngle(qreal v) {
  return 25 * easeInOut(v) - 22;
}

QVariantMap MascotMotion::faceTip(qreal v) {
  const FaceTipStep step = FaceTipStep::at(v);
  return {{QStringLiteral("coverOpacity"), step.coverOpacity},
          {QStringLiteral("clearOpacity"), step.clearOpacity},
          {QStringLiteral("clearScale"), step.clearScale}};
}

}  // namespace mrv
