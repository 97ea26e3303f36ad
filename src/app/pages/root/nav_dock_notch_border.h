#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>

class QPainter;

namespace mrv {

// The outline of the navigation dock: a rectangle whose top edge can carry a round notch with soft
// shoulders at its centre, of radius notchRadius × notchScale (0: no notch), with an optional
// stroke along the top edge. Shape changes between two such borders interpolate each value
// linearly.
struct NavDockNotchBorder {
  struct Side {
    QColor color = Qt::black;
    double width = 0;  // 0: no side
    friend bool operator==(const Side&, const Side&) = default;
  };

  Side side;
  double notchScale = 0;
  double notchRadius = 32;

  QPainterPath outerPath(const QRectF& rect) const;
  // The outer path of the rectangle shrunk on every side by the side's width.
  QPainterPath innerPath(const QRectF& rect) const;
  // The top edge alone, which the side strokes.
  QPainterPath topPath(const QRectF& rect) const;
  // The notch radius and the side's width multiplied by t.
  NavDockNotchBorder scaled(double t) const;
  NavDockNotchBorder copyWith(const Side& newSide) const;
  static NavDockNotchBorder lerp(const NavDockNotchBorder& a, const NavDockNotchBorder& b,
                                 double t);
  // Entering from no border grows this one from nothing; leaving to none shrinks it away.
  NavDockNotchBorder lerpFromNothing(double t) const { return scaled(t); }
  NavDockNotchBorder lerpToNothing(double t) const { return scaled(1 - t); }
  void paint(QPainter* painter, const QRectF& rect) const;

  friend bool operator==(const NavDockNotchBorder&, const NavDockNotchBorder&) = default;
};

// The dock's surface in the shape of its border (the dock uses no notch and no side).
class NavDockSurface : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
  Q_PROPERTY(qreal notchScale READ notchScale WRITE setNotchScale NOTIFY changed)
  Q_PROPERTY(qreal notchRadius READ notchRadius WRITE setNotchRadius NOTIFY changed)

 public:
  explicit NavDockSurface(QQuickItem* parent = nullptr);

  QColor color() const { return m_color; }
  void setColor(const QColor& color);
  qreal notchScale() const { return m_border.notchScale; }
  void setNotchScale(qreal scale);
  qreal notchRadius() const { return m_border.notchRadius; }
  void setNotchRadius(qreal radius);
  void paint(QPainter* painter) override;

 signals:
  void changed();

 private:
  QColor m_color;
  NavDockNotchBorder m_border;
};

}  // namespace mrv
