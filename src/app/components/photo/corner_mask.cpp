#include "app/components/photo/corner_mask.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace mrv {

CornerMask::CornerMask(QQuickItem* parent) : QQuickPaintedItem(parent) {
  connect(this, &CornerMask::cornersChanged, this, [this] { update(); });
  setAntialiasing(true);
}

void CornerMask::setColor(const QColor& color) {
  if (m_color == color) return;
  m_color = color;
  emit colorChanged();
  update();
}

void CornerMask::setRadius(qreal radius) {
  if (qFuzzyCompare(m_radius, radius)) return;
  m_radius = radius;
  emit radiusChanged();
  update();
}

void CornerMask::paint(QPainter* painter) {
  // The rectangle and the rounded outline in one path filled odd-even: the ring between them is
  // painted without a path subtraction, which took many times the fill's own time, four times
  // for every picture row that scrolls in.
  const qreal w = width();
  const qreal h = height();
  const qreal r = std::min(m_radius, std::min(w, h) / 2);
  const qreal d = 2 * r;
  QPainterPath mask;
  mask.setFillRule(Qt::OddEvenFill);
  mask.addRect(0, 0, w, h);
  mask.moveTo(r, 0);
  mask.arcTo(w - d, 0, d, d, 90, -90);
  if (m_squareBottomRight) {
    mask.lineTo(w, h);
  } else {
    mask.arcTo(w - d, h - d, d, d, 0, -90);
  }
  if (m_squareBottomLeft) {
    mask.lineTo(0, h);
  } else {
    mask.arcTo(0, h - d, d, d, 270, -90);
  }
  mask.arcTo(0, 0, d, d, 180, -90);
  mask.closeSubpath();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->fillPath(mask, m_color);
}

}  // namespace mrv
