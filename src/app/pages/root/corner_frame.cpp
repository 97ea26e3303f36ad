/*
 * Strokes four separate brackets whose arcs and arms are derived from the item's size and a
 * requested radius. path() and armLength() both pass that radius through clampedRadius(), so arcs
 * and arms agree on the radius drawn. The setters ignore unchanged values, share one signal and
 * schedule the repaint.
 */
#include "app/pages/root/corner_frame.h"

#include <QPainter>
#include <algorithm>

namespace mrv {
namespace {

double clampedRadius(double width, double radius) {
  // Half the inset width is the limit, 24 for a width of 60. The inner max keeps the upper bound
  // from falling below the lower one, which std::clamp requires.
  return std::clamp(radius, 0.0, std::max(0.0, (width - 2 * CornerFrame::kInset) / 2));
}

}  // namespace

CornerFrame::CornerFrame(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
}

double CornerFrame::armLength(double width, double radius) {
  // Width 60 and radius 12.6 give (48 - 25.2 - 6.1) / 2 = 8.35.
  return ((width - 2 * kInset) - 2 * clampedRadius(width, radius) - kGap) / 2;
}

QPainterPath CornerFrame::path(const QSizeF& size, double radius) {
  const double w = size.width();
  const double h = size.height();
  const double i = kInset;
  const double r = clampedRadius(w, radius);
  const double c = armLength(w, radius);
  const double d = 2 * r;
  QPainterPath path;
  // Each bracket: an arm, the corner's quarter circle clockwise, the other arm.
  path.moveTo(i, i + r + c);
  path.lineTo(i, i + r);
  // A negative sweep turns clockwise in Qt: from nine o'clock to twelve here.
  path.arcTo(i, i, d, d, 180, -90);
  path.lineTo(i + r + c, i);
  path.moveTo(w - i - r - c, i);
  path.lineTo(w - i - r, i);
  path.arcTo(w - i - d, i, d, d, 90, -90);
  path.lineTo(w - i, i + r + c);
  path.moveTo(w - i, h - i - r - c);
  path.lineTo(w - i, h - i - r);
  path.arcTo(w - i - d, h - i - d, d, d, 0, -90);
  path.lineTo(w - i - r - c, h - i);
  path.moveTo(i + r + c, h - i);
  path.lineTo(i + r, h - i);
  path.arcTo(i, h - i - d, d, d, 270, -90);
  path.lineTo(i, h - i - r - c);
  return path;
}

void CornerFrame::setColor(const QColor& color) {
  if (m_color == color) return;
  m_color = color;
  emit changed();
  update();
}

void CornerFrame::setRadius(qreal radius) {
  if (qFuzzyCompare(m_radius, radius)) return;
  m_radius = radius;
  emit changed();
  update();
}

void CornerFrame::paint(QPainter* painter) {
  painter->setRenderHint(QPainter::Antialiasing);
  QPen pen(m_color, kStrokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter->strokePath(path(size(), m_radius), pen);
}

}  // namespace mrv
