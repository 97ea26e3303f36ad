#include "app/pages/root/nav_dock_notch_border.h"

#include <QPainter>
#include <QPen>

namespace mrv {
namespace {

// Below half a pixel a notch would only blur the edge.
constexpr double kSmallestNotch = 0.5;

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

QPainterPath NavDockNotchBorder::topPath(const QRectF& rect) const {
  QPainterPath path(rect.topLeft());
  const double radius = notchRadius * notchScale;
  if (radius > kSmallestNotch) {
    const double centre = rect.center().x();
    path.lineTo(centre - radius, rect.top());
    // Down through the bottom of the circle centred on the edge, and back up on the right.
    path.arcTo(QRectF(centre - radius, rect.top() - radius, 2 * radius, 2 * radius), 180, 180);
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
