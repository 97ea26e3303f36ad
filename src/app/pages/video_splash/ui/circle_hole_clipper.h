#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>

namespace mrv {

// A layer of one colour over the whole item except a centred circle 100 px across, through which
// whatever lies below shows. Qt Quick has no clip path for items, so the layer is the rectangle
// minus the circle, painted.
class CircleHoleClipper : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

 public:
  // Logical pixels.
  static constexpr qreal kHoleDiameter = 100;

  explicit CircleHoleClipper(QQuickItem* parent = nullptr);

  QColor color() const { return m_color; }
  void setColor(const QColor& color);

  void paint(QPainter* painter) override;

 signals:
  void colorChanged();

 private:
  QColor m_color;
};

}  // namespace mrv
