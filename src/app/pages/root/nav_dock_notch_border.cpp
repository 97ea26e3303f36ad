#include "app/pages/root/nav_dock_notch_border.h"

#include <QPainter>
#include <QPen>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace mrv {
namespace {

// Below half a pixel a notch would only blur the edge.
constexpr double kSmallestNotch = 0.5;
// The shoulders' run along the edge and their corner's distance beyond the circle, at full scale.
constexpr double kShoulderWidth = 15;
constexpr double kShoulderGap = 1;

double mix(double a, double b, double t) {
  return a + (b - a) * t;
}

QColor mix(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(static_cast<float>(mix(a.redF(), b.redF(), t)),
                          static_cast<float>(mix(a.greenF(), b.greenF(), t)),
                          static_cast<float>(mix(a.blueF(), b.blueF(), t)),
                          static_cast<float>(mix(a.alphaF(), b.alphaF(), t)));
}

}  // namespace

// The notch is the lower part of a circle centred on the top edge, met by two soft shoulders:
// each a quadratic curve that leaves the edge a little before the circle and joins it where the
// circle's tangent points at the shoulder's corner. Every length grows with the notch scale.
QPainterPath NavDockNotchBorder::topPath(const QRectF& rect) const {
  QPainterPath path(rect.topLeft());
  const double radius = notchRadius * notchScale;
  if (radius > kSmallestNotch) {
    const double centre = rect.center().x();
    const double top = rect.top();
    const double shoulder = kShoulderWidth * notchScale;
    const double corner = -radius - kShoulderGap * notchScale;  // the shoulder's corner, left
    const double joinX = radius * radius / corner;
    const double joinY = std::sqrt(std::max(0.0, radius * radius - joinX * joinX));
    path.lineTo(centre + corner - shoulder, top);
    path.quadTo(centre + corner, top, centre + joinX, top + joinY);
    // Qt's angles turn counter-clockwise on screen from three o'clock: through six o'clock here.
    const double from = qRadiansToDegrees(std::atan2(-joinY, joinX));
    const double to = qRadiansToDegrees(std::atan2(-joinY, -joinX));
    path.arcTo(QRectF(centre - radius, top - radius, 2 * radius, 2 * radius), from, to - from);
    path.quadTo(centre - corner, top, centre - corner + shoulder, top);
  }
  path.lineTo(rect.topRight());
  return path;
}

QPainterPath NavDockNotchBorder::outerPath(const QRectF& rect) const {
  QPainterPath path = topPath(rect);
  path.lineTo(rect.bottomRight());
  path.lineTo(rect.bottomLeft());
  path.closeSubpath();
  return path;
}

QPainterPath NavDockNotchBorder::innerPath(const QRectF& rect) const {
  const double w = side.width;
  return outerPath(rect.adjusted(w, w, -w, -w));
}

NavDockNotchBorder NavDockNotchBorder::scaled(double t) const {
  NavDockNotchBorder out = *this;
  out.notchRadius = notchRadius * t;
  out.side.width = side.width * t;
  return out;
}

NavDockNotchBorder NavDockNotchBorder::copyWith(const Side& newSide) const {
  NavDockNotchBorder out = *this;
  out.side = newSide;
  return out;
}

NavDockNotchBorder NavDockNotchBorder::lerp(const NavDockNotchBorder& a,
                                            const NavDockNotchBorder& b, double t) {
  NavDockNotchBorder out;
  out.side = {mix(a.side.color, b.side.color, t), mix(a.side.width, b.side.width, t)};
  out.notchScale = mix(a.notchScale, b.notchScale, t);
  out.notchRadius = mix(a.notchRadius, b.notchRadius, t);
  return out;
}

void NavDockNotchBorder::paint(QPainter* painter, const QRectF& rect) const {
  if (side.width <= 0) return;
  QPen pen(side.color, side.width);
  painter->strokePath(topPath(rect), pen);
}

NavDockSurface::NavDockSurface(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &NavDockSurface::changed, this, [this] { update(); });
}

void NavDockSurface::setColor(const QColor& color) {
  if (m_color == color) return;
  m_color = color;
  emit changed();
}

void NavDockSurface::setNotchScale(qreal scale) {
  if (m_border.notchScale == scale) return;
  m_border.notchScale = scale;
  emit changed();
}

void NavDockSurface::setNotchRadius(qreal radius) {
  if (m_border.notchRadius == radius) return;
  m_border.notchRadius = radius;
  emit changed();
}

void NavDockSurface::paint(QPainter* painter) {
  const QRectF rect(0, 0, width(), height());
  painter->setRenderHint(QPainter::Antialiasing);
  painter->fillPath(m_border.outerPath(rect), m_color);
  m_border.paint(painter, rect);
}

}  // namespace mrv
