#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>
#include <QVariantList>

class QPainter;

namespace mrv {

// The disc and ring of `ColorfulContainer`: a circle filled with `fill` (transparent for none)
// and a ring of `strokeWidth` inside its edge, either one `ringColor` or, when `sweepColors`
// holds the six colours, a clockwise sweep from 3 o'clock through them at the stops 0, 0.25,
// 0.45, 0.65, 0.85 and 1.
class ColorfulRingPicture : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor fill MEMBER m_fill NOTIFY lookChanged)
  Q_PROPERTY(QColor ringColor MEMBER m_ringColor NOTIFY lookChanged)
  Q_PROPERTY(QVariantList sweepColors MEMBER m_sweepColors NOTIFY lookChanged)
  Q_PROPERTY(qreal strokeWidth MEMBER m_strokeWidth NOTIFY lookChanged)

 public:
  static constexpr qreal kStops[6] = {0, 0.25, 0.45, 0.65, 0.85, 1};

  explicit ColorfulRingPicture(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;

 signals:
  void lookChanged();

 private:
  QColor m_fill = Qt::transparent;
  QColor m_ringColor = Qt::transparent;
  QVariantList m_sweepColors;
  qreal m_strokeWidth = 2;
};

}  // namespace mrv
