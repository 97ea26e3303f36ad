#include "app/components/photo/corner_mask.h"

#include <QPainter>
#include <QPainterPath>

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
  const QRectF area(0, 0, width(), height());
  QPainterPath outside;
  outside.addRect(area);
  QPainterPath inside;
  inside.addRoundedRect(area, m_radius, m_radius);
  QPainterPath square;
  if (m_squareBottomLeft) square.addRect(0, height() - m_radius, m_radius, m_radius);
  if (m_squareBottomRight)
    square.addRect(width() - m_radius, height() - m_radius, m_radius, m_radius);
  if (!square.isEmpty()) inside = inside.united(square);
  painter->setRenderHint(QPainter::Antialiasing);
  painter->fillPath(outside.subtracted(inside), m_color);
}

}  // namespace mrv
