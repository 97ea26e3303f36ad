#pragma once

#include <QtQml/qqmlregistration.h>
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QSharedPointer>

class QQuickItemGrabResult;

namespace mrv {

// Draws `source` clipped to the circle inscribed in this item, anti-aliased. Qt Quick offers
// child items no clip but a rectangular one (and this Qt has no mask effects), so the source
// stays in the scene at zero opacity (still taking taps) and its grabbed picture is painted here.
// It is grabbed again when either item changes size, when the theme's scheme changes and on
// refresh(). With a `radius` of 0 or more it clips to this item's rectangle with corners of that
// radius instead of the circle.
class CirclePicture : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QQuickItem* source READ source WRITE setSource NOTIFY sourceChanged)
  // True once the source's picture has been grabbed at least once.
  Q_PROPERTY(bool ready READ isReady NOTIFY readyChanged)
  Q_PROPERTY(qreal radius MEMBER m_radius NOTIFY radiusChanged)

 public:
  explicit CirclePicture(QQuickItem* parent = nullptr);
  ~CirclePicture() override;

  QQuickItem* source() const { return m_source; }
  void setSource(QQuickItem* source);
  bool isReady() const { return !m_picture.isNull(); }
  Q_INVOKABLE void refresh();
  void paint(QPainter* painter) override;

 signals:
  void sourceChanged();
  void readyChanged();
  void radiusChanged();

 protected:
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  void scheduleGrab();

  QPointer<QQuickItem> m_source;
  QSharedPointer<QQuickItemGrabResult> m_pending;
  QImage m_picture;
  bool m_grabQueued = false;
  qreal m_radius = -1;  // below 0: the circle
};

}  // namespace mrv
