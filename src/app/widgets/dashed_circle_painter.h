#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QVector>

class QPainter;

namespace mrv {

// The ring of dashes around the add-a-venue button (`DashedCirclePainter`).
struct DashedCircleGeometry {
  static constexpr qreal kMinFraction = 0.05;
  static constexpr qreal kMaxFraction = 0.95;

  QRectF circle;  // the circle the dashes lie on, centred in the area
  // Start angle and sweep of each dash, in degrees clockwise from the right (0 is 3 o'clock).
  QVector<std::pair<qreal, qreal>> dashes;

  static DashedCircleGeometry compute(const QSizeF& area, qreal strokeWidth, int dashCount,
                                      qreal dashFraction);
};

void paintDashedCircle(QPainter& painter, const QSizeF& area, const QColor& color,
                       qreal strokeWidth, int dashCount, qreal dashFraction);

// The painter as a view item; DashedCircle.qml puts it around a centred child. Like the original
// painter, only a new colour asks for a repaint.
class DashedCirclePicture : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
  Q_PROPERTY(qreal strokeWidth MEMBER m_strokeWidth NOTIFY shapeChanged)
  Q_PROPERTY(int dashCount MEMBER m_dashCount NOTIFY shapeChanged)
  Q_PROPERTY(qreal dashFraction MEMBER m_dashFraction NOTIFY shapeChanged)

 public:
  explicit DashedCirclePicture(QQuickItem* parent = nullptr);
  QColor color() const { return m_color; }
  void setColor(const QColor& color);
  void paint(QPainter* painter) override;

 signals:
  void colorChanged();
  void shapeChanged();

 private:
  QColor m_color = Qt::black;
  qreal m_strokeWidth = 1.6;
  int m_dashCount = 20;
  qreal m_dashFraction = 0.5;
};

}  // namespace mrv
