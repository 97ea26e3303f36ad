/*
 * Renders a text as a QR code into an image and shows that image as a scene graph texture. Setting
 * the text encodes it; a change of text, colour, margin or size redraws the image at once and
 * marks it as changed. updatePaintNode() later uploads it, and keeps the existing texture when the
 * mark is not set.
 */
#include "qr_code_item.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <cmath>

namespace mrv {
namespace {

constexpr int kEye = 7;  // a finder eye is 7 × 7 modules

bool inEye(int x, int y, int size) {
  const bool left = x < kEye;
  const bool right = x >= size - kEye;
  const bool top = y < kEye;
  const bool bottom = y >= size - kEye;
  // For size 21 the right and bottom bands start at 14. The bottom right corner is left out of the
  // test, as a QR code has no finder eye there and its modules are drawn as dots.
  return (left && top) || (right && top) || (left && bottom);
}

}  // namespace

QrCodeItem::QrCodeItem(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents);
}

void QrCodeItem::setText(const QString& text) {
  if (m_text == text) return;
  m_text = text;
  // Encoded before the signal, which also announces moduleCount.
  m_modules = platform::qr::encodeQr(text);
  emit textChanged();
  redraw();
}

void QrCodeItem::setColor(const QColor& color) {
  if (m_color == color) return;
  m_color = color;
  emit colorChanged();
  redraw();
}

void QrCodeItem::setMargin(qreal margin) {
  if (qFuzzyCompare(m_margin, margin)) return;
  m_margin = margin;
  emit marginChanged();
  redraw();
}

void QrCodeItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.size() != oldGeometry.size()) redraw();
}

void QrCodeItem::paintModules(QPainter& painter, const QRectF& area,
                              const platform::qr::QrModules& modules, const QColor& color) {
  if (modules.size <= 0 || area.isEmpty()) return;
  const qreal side = std::min(area.width(), area.height());
  const qreal unit = side / modules.size;
  const QPointF origin(area.center().x() - side / 2, area.center().y() - side / 2);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  const int n = modules.size;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      if (!modules.at(x, y) || inEye(x, y, n)) continue;
      painter.drawEllipse(QRectF(origin.x() + x * unit, origin.y() + y * unit, unit, unit));
    }
  }
  // Each eye: a square ring one module wide around a square of three.
  for (const QPoint corner : {QPoint(0, 0), QPoint(n - kEye, 0), QPoint(0, n - kEye)}) {
    const QRectF outer(origin.x() + corner.x() * unit, origin.y() + corner.y() * unit, kEye * unit,
                       kEye * unit);
    // A path is filled by the odd-even rule by default, so the inner rectangle becomes a hole and
    // the ring stays transparent inside.
    QPainterPath ring;
    ring.addRect(outer);
    ring.addRect(outer.adjusted(unit, unit, -unit, -unit));
    painter.drawPath(ring);
    painter.drawRect(outer.adjusted(2 * unit, 2 * unit, -2 * unit, -2 * unit));
  }
  painter.restore();
}

void QrCodeItem::redraw() {
  // At least 3 pixels per logical unit; the painter is scaled alike, so paintModules() works in
  // logical coordinates.
  const qreal scale =
      std::max(kCaptureScale, window() ? window()->effectiveDevicePixelRatio() : 1.0);
  const QSize pixels(int(std::ceil(width() * scale)), int(std::ceil(height() * scale)));
  if (pixels.isEmpty()) {
    m_picture = QImage();
  } else {
    m_picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_picture.fill(Qt::transparent);
    QPainter painter(&m_picture);
    painter.scale(scale, scale);
    const QRectF area =
        QRectF(0, 0, width(), height()).adjusted(m_margin, m_margin, -m_margin, -m_margin);
    paintModules(painter, area, m_modules, m_color);
  }
  m_pictureChanged = true;
  update();
}

QSGNode* QrCodeItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  auto* node = static_cast<QSGImageNode*>(old);
  if (m_picture.isNull()) {
    delete node;
    return nullptr;
  }
  if (!node) {
    node = window()->createImageNode();
    // The node deletes its texture when it gets another or is destroyed, so a redraw leaves no old
    // texture behind.
    node->setOwnsTexture(true);
    node->setFiltering(QSGTexture::Linear);
    // A new node has no texture, so the picture must be uploaded even if it has not changed since
    // the last upload.
    m_pictureChanged = true;
  }
  if (m_pictureChanged) {
    node->setTexture(window()->createTextureFromImage(m_picture));
    m_pictureChanged = false;
  }
  node->setRect(boundingRect());
  return node;
}

}  // namespace mrv
