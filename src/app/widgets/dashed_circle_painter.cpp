/*
 * Computes a ring of evenly spaced dashes and draws it with round-capped arcs. DashedCirclePicture
 * passes its size and properties to paintDashedCircle, which takes the geometry from compute on
 * each paint.
 */
#include "app/widgets/dashed_circle_painter.h"

#include <QPainter>
#include <QPen>
#include <algorithm>

namespace mrv {

DashedCircleGeometry DashedCircleGeometry::compute(const QSizeF& area, qreal strokeWidth,
                                                   int dashCount, qreal dashFraction) {
  DashedCircleGeometry geometry;
  // Less one stroke width, so the stroke's outer edge stays inside the area; a stroke wider than
  // the area gives an empty circle.
  const qreal diameter = std::max<qreal>(0, std::min(area.width(), area.height()) - strokeWidth);
  geometry.circle =
      QRectF((area.width() - diameter) / 2, (area.height() - diameter) / 2, diameter, diameter);
  // Leaves the dashes empty and avoids dividing by zero below.
  if (dashCount <= 0) return geometry;
  const qreal step = 360.0 / dashCount;
  const qreal sweep = std::clamp(dashFraction, kMinFraction, kMaxFraction) * step;
  // With 20 dashes and a fraction of 0.5, the step is 18 and the sweep 9 degrees; dashes start at
  // -90 (the top), -72 and so on.
  for (int i = 0; i < dashCount; ++i) geometry.dashes.append({-90.0 + i * step, sweep});
  return geometry;
}

void paintDashedCircle(QPainter& painter, const QSizeF& area, const QColor& color,
                       qreal strokeWidth, int dashCount, qreal dashFraction) {
  const DashedCircleGeometry geometry =
      DashedCircleGeometry::compute(area, strokeWidth, dashCount, dashFraction);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(color, strokeWidth);
  // Round caps lengthen each dash by half the stroke width at both ends, so the visible gaps are
  // shorter than computed.
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // QPainter counts angles counter-clockwise in sixteenths of a degree: negate for clockwise.
  for (const auto& [start, sweep] : geometry.dashes) {
    painter.drawArc(geometry.circle, qRound(-start * 16), qRound(-sweep * 16));
  }
  painter.restore();
}

DashedCirclePicture::DashedCirclePicture(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  // A shape that changes after the first paint (a progress arc) is painted again.
  connect(this, &DashedCirclePicture::shapeChanged, this, [this] { update(); });
}

void DashedCirclePicture::setColor(const QColor& color) {
  if (m_color == color) return;
  m_color = color;
  emit colorChanged();
  update();
}

void DashedCirclePicture::paint(QPainter* painter) {
  paintDashedCircle(*painter, size(), m_color, m_strokeWidth, m_dashCount, m_dashFraction);
}

}  // namespace mrv
