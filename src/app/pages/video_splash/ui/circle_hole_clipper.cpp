/*
 * Builds one path from the item's bounds and a centred circle and fills it in the current colour,
 * which repaints only when it really changes.
 */
#include "app/pages/video_splash/ui/circle_hole_clipper.h"

#include <QPainter>
#include <QPainterPath>

namespace mrv {

CircleHoleClipper::CircleHoleClipper(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
}

void CircleHoleClipper::setColor(const QColor& color) {
  if (m_color == color) return;
  m_color = color;
  emit colorChanged();
  update();
}

void CircleHoleClipper::paint(QPainter* painter) {
  const QRectF box = boundingRect();
  QPainterPath layer;
  // Inside the circle both shapes overlap, an even count, so it stays unfilled.
  layer.setFillRule(Qt::OddEvenFill);
  layer.addRect(box);
  layer.addEllipse(box.center(), kHoleDiameter / 2, kHoleDiameter / 2);
  painter->setRenderHint(QPainter::Antialiasing);
  painter->fillPath(layer, m_color);
}

}  // namespace mrv
