/*
 * Paints an optional filled disc and over it a ring, in one colour or as a conical sweep. The
 * properties share lookChanged, which the constructor ties to update().
 */
#include "app/widgets/colorful_ring_picture.h"

#include <QConicalGradient>
#include <QPainter>
#include <QPen>
#include <algorithm>

namespace mrv {

ColorfulRingPicture::ColorfulRingPicture(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &ColorfulRingPicture::lookChanged, this, [this] { update(); });
}

void ColorfulRingPicture::paint(QPainter* painter) {
  painter->setRenderHint(QPainter::Antialiasing);
  const qreal side = std::min(width(), height());
  const QPointF centre(width() / 2, height() / 2);
  if (side <= 0) return;
  if (m_fill.alpha() > 0) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_fill);
    painter->drawEllipse(centre, side / 2, side / 2);
  }
  QBrush ring(m_ringColor);
  if (m_sweepColors.size() == 6) {
    // QConicalGradient turns counter-clockwise on screen; the sweep turns clockwise, so each stop
    // s sits at 1 - s.
    QConicalGradient sweep(centre, 0);
    // Stop 0.25 lands at 0.75, which is 270 degrees counter-clockwise, or 6 o'clock.
    for (int i = 0; i < 6; ++i) sweep.setColorAt(1 - kStops[i], m_sweepColors[i].value<QColor>());
    ring = QBrush(sweep);
  }
  QPen pen(ring, m_strokeWidth);
  painter->setPen(pen);
  painter->setBrush(Qt::NoBrush);
  // The pen straddles its path, so the radius is inset by half the stroke: side 40 and stroke 2
  // give 19, with the outer edge at 20.
  const qreal radius = std::max<qreal>(0, (side - m_strokeWidth) / 2);
  painter->drawEllipse(centre, radius, radius);
}

}  // namespace mrv
