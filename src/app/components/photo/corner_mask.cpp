#include "app/components/photo/corner_mask.h"

#include <QPainter>
#include <QPainterPath>

namespace mrv {

CornerMask::CornerMask(QQuickItem* parent) : QQuickPaintedItem(parent) {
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
  const QRectF area(0, 0, width(), height());
  QPainterPath outside;
  outside.addRect(area);
  QPainterPath inside;
  inside.addRoundedRect(area, m_radius, m_radius);
  painter->setRenderHint(QPainter::Antialiasing);
  painter->fillPath(outside.subtracted(inside), m_color);
}

}  // namespace mrv
