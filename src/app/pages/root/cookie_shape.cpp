/*
 * Fills one closed outline whose points are fractions of the item's width and height, so the same
 * numbers serve any size and stretch with its proportions. The setter stores the colour, signals
 * and schedules a repaint, and paint() then rebuilds the path from the current size.
 */
#include "app/pages/root/cookie_shape.h"

#include <QPainter>

namespace mrv {

CookieShape::CookieShape(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
}

QPainterPath CookieShape::path(const QSizeF& size) {
  const auto at = [&](double x, double y) { return QPointF(x * size.width(), y * size.height()); };
  QPainterPath path(at(0.22, 0.04));
  path.cubicTo(at(0.40, 0.12), at(0.60, 0.12), at(0.78, 0.04));
  // At 100 × 100 this corner runs from (78, 4) to (96, 22), pulled towards (92, 0) and (100, 8).
  path.cubicTo(at(0.92, 0), at(1, 0.08), at(0.96, 0.22));
  path.cubicTo(at(0.88, 0.40), at(0.88, 0.60), at(0.96, 0.78));
  path.cubicTo(at(1, 0.92), at(0.92, 1), at(0.78, 0.96));
  path.cubicTo(at(0.60, 0.88), at(0.40, 0.88), at(0.22, 0.96));
  path.cubicTo(at(0.08, 1), at(0, 0.92), at(0.04, 0.78));
  path.cubicTo(at(0.12, 0.60), at(0.12, 0.40), at(0.04, 0.22));
  path.cubicTo(at(0, 0.08), at(0.08, 0), at(0.22, 0.04));
  path.closeSubpath();
  return path;
}

void CookieShape::setColor(const QColor& color) {
  if (m_color == color) return;
  m_color = color;
  emit colorChanged();
  update();
}

void CookieShape::paint(QPainter* painter) {
  painter->setRenderHint(QPainter::Antialiasing);
  painter->fillPath(path(size()), m_color);
}

}  // namespace mrv
