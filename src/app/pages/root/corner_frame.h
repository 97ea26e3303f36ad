#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>

namespace mrv {

// Four rounded corner brackets inside an inset, with a gap in the middle of each side: the frame
// of the dock's add slot.
class CornerFrame : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
  Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY changed)

 public:
  static constexpr double kInset = 6;
  static constexpr double kStrokeWidth = 2;
  static constexpr double kGap = 6.1;

  explicit CornerFrame(QQuickItem* parent = nullptr);

  // The straight length of each bracket's arms.
  static double armLength(double width, double radius);
  static QPainterPath path(const QSizeF& size, double radius);

  QColor color() const { return m_color; }
  void setColor(const QColor& color);
  qreal radius() const { return m_radius; }
  void setRadius(qreal radius);
  void paint(QPainter* painter) override;

 signals:
  void changed();

 private:
  QColor m_color;
  qreal m_radius = 12.6;
};

}  // namespace mrv
