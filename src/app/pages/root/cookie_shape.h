#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>

namespace mrv {

// The rounded "cookie" outline behind a catalogue card's icon: four soft corners joined by
// sides that bow inwards, filled with `color`.
class CookieShape : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

 public:
  explicit CookieShape(QQuickItem* parent = nullptr);

  static QPainterPath path(const QSizeF& size);

  QColor color() const { return m_color; }
  void setColor(const QColor& color);
  void paint(QPainter* painter) override;

 signals:
  void colorChanged();

 private:
  QColor m_color;
};

}  // namespace mrv
