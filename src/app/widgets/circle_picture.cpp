/*
 * Paints a grabbed picture of another item through a circular or rounded clip. Changes of source,
 * size, scene or theme end in scheduleGrab, which merges them into one queued grab. The grab
 * finishes later, stores its image in m_picture and asks for a repaint; until then the previous
 * picture stays in use.
 */
#include "app/widgets/circle_picture.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "app/theme/theme.h"

namespace mrv {

CirclePicture::CirclePicture(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(&Theme::instance(), &Theme::schemeChanged, this, &CirclePicture::scheduleGrab);
  // The radius affects only the clip, so the present picture is painted again without a new grab.
  connect(this, &CirclePicture::radiusChanged, this, [this] { update(); });
}

CirclePicture::~CirclePicture() = default;

void CirclePicture::setSource(QQuickItem* source) {
  if (m_source == source) return;
  // Without this, size changes of the former source would go on asking for grabs.
  if (m_source) disconnect(m_source, nullptr, this, nullptr);
  m_source = source;
  if (m_source) {
    connect(m_source, &QQuickItem::widthChanged, this, &CirclePicture::scheduleGrab);
    connect(m_source, &QQuickItem::heightChanged, this, &CirclePicture::scheduleGrab);
  }
  emit sourceChanged();
  scheduleGrab();
}

void CirclePicture::refresh() {
  scheduleGrab();
}

void CirclePicture::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.size() != oldGeometry.size()) scheduleGrab();
}

void CirclePicture::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickPaintedItem::itemChange(change, value);
  // The queued grab gives up without a window, so it is asked for again when the item enters one.
  if (change == ItemSceneChange && value.window) scheduleGrab();
}

// Grabs once per turn of the event loop, however many changes asked for it.
void CirclePicture::scheduleGrab() {
  if (m_grabQueued) return;
  m_grabQueued = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before the checks, so that an early return does not block later requests.
    m_grabQueued = false;
    if (!m_source || !window() || m_source->width() <= 0 || m_source->height() <= 0) return;
    const qreal ratio = window()->effectiveDevicePixelRatio();
    // The size is in device pixels, rounded up: a width of 33 at a ratio of 1.5 is 49.5 and
    // becomes 50.
    const QSize target(std::max(1, int(std::ceil(m_source->width() * ratio))),
                       std::max(1, int(std::ceil(m_source->height() * ratio))));
    QSharedPointer<QQuickItemGrabResult> grab = m_source->grabToImage(target);
    if (!grab) return;
    m_pending = grab;
    connect(grab.data(), &QQuickItemGrabResult::ready, this, [this, grab] {
      if (m_pending != grab) return;  // a newer grab is on its way
      const bool wasReady = isReady();
      m_picture = grab->image();
      m_pending.reset();
      update();
      if (!wasReady) emit readyChanged();
    });
  });
}

void CirclePicture::paint(QPainter* painter) {
  if (m_picture.isNull() || !m_source) return;
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  const qreal side = std::min(width(), height());
  QPainterPath clip;
  // A radius of 0 gives the plain rectangle.
  if (m_radius >= 0) {
    clip.addRoundedRect(QRectF(0, 0, width(), height()), m_radius, m_radius);
  } else {
    clip.addEllipse(QPointF(width() / 2, height() / 2), side / 2, side / 2);
  }
  painter->setClipPath(clip);
  // The source's picture keeps its own size, centred like the source.
  const QSizeF sourceSize(m_source->width(), m_source->height());
  // A source larger than this item gets a negative offset: 60 wide in 40 starts at -10, and the
  // clip cuts both sides evenly.
  const QRectF target(
      QPointF((width() - sourceSize.width()) / 2, (height() - sourceSize.height()) / 2),
      sourceSize);
  painter->drawImage(target, m_picture);
}

}  // namespace mrv
