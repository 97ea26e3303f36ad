#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>

namespace mrv {

// Paints `color` outside a rounded rectangle of `radius` that fills the item: laid over a picture
// on a plain background, it rounds the picture's corners. (This Qt has no mask effect that the
// software renderer draws, and a clip in Qt Quick is only ever rectangular.)
class CornerMask : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
  Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
  // Bottom corners left square (a chat bubble's tail).
  Q_PROPERTY(bool squareBottomLeft MEMBER m_squareBottomLeft NOTIFY cornersChanged)
  Q_PROPERTY(bool squareBottomRight MEMBER m_squareBottomRight NOTIFY cornersChanged)

 public:
  explicit CornerMask(QQuickItem* parent = nullptr);

  QColor color() const { return m_color; }
  void setColor(const QColor& color);
  qreal radius() const { return m_radius; }
  void setRadius(qreal radius);
  void paint(QPainter* painter) override;

 signals:
  void colorChanged();
  void radiusChanged();
  void cornersChanged();

 private:
  QColor m_color;
  qreal m_radius = 0;
  bool m_squareBottomLeft = false;
  bool m_squareBottomRight = false;
};

}  // namespace mrv
