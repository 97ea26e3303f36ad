#pragma once

#include <QtQml/qqmlregistration.h>
#include <QImage>
#include <QQuickPaintedItem>

namespace mrv {

// Draws a bitmap that a controller already decoded off the interface thread: fitted inside the
// item (the cropper's image) or covering it (the filter thumbnails). `paintedRect` says where the
// fitted bitmap landed, for overlays drawn over it.
class PhotoView : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
  Q_PROPERTY(bool cover READ cover WRITE setCover NOTIFY coverChanged)
  Q_PROPERTY(QRectF paintedRect READ paintedRect NOTIFY paintedRectChanged)

 public:
  explicit PhotoView(QQuickItem* parent = nullptr);

  QImage image() const { return m_image; }
  void setImage(const QImage& image);
  bool cover() const { return m_cover; }
  void setCover(bool cover);
  QRectF paintedRect() const { return m_paintedRect; }
  void paint(QPainter* painter) override;

 signals:
  void imageChanged();
  void coverChanged();
  void paintedRectChanged();

 protected:
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  void updatePaintedRect();

  QImage m_image;
  bool m_cover = false;
  QRectF m_paintedRect;
};

}  // namespace mrv
