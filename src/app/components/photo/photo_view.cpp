/*
 * Keeps one painted rectangle in step with the image, the cover mode and the item's size, and
 * paints the image into it.
 */
#include "app/components/photo/photo_view.h"

#include <QPainter>

namespace mrv {

PhotoView::PhotoView(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void PhotoView::setImage(const QImage& image) {
  m_image = image;
  emit imageChanged();
  updatePaintedRect();
  // Asked for even when the rectangle stays the same, since a new image of equal size still needs
  // painting.
  update();
}

void PhotoView::setCover(bool cover) {
  if (m_cover == cover) return;
  m_cover = cover;
  emit coverChanged();
  updatePaintedRect();
  update();
}

void PhotoView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
  updatePaintedRect();
}

void PhotoView::updatePaintedRect() {
  QRectF painted;
  if (!m_image.isNull() && width() > 0 && height() > 0) {
    // A 400x200 image in a 100x100 item is fitted as 100x50 at (0, 25), or covers as 200x100 at
    // (-50, 0).
    const QSizeF size = QSizeF(m_image.size())
                            .scaled(width(), height(),
                                    m_cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    painted = QRectF((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                     size.height());
  }
  if (painted == m_paintedRect) return;
  m_paintedRect = painted;
  emit paintedRectChanged();
}

void PhotoView::paint(QPainter* painter) {
  if (m_image.isNull()) return;
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  // A covering image is larger than the item on one side; the clip cuts off the overhang.
  painter->setClipRect(QRectF(0, 0, width(), height()));
  painter->drawImage(m_paintedRect, m_image);
}

}  // namespace mrv
