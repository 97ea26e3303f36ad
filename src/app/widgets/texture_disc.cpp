#include "app/widgets/texture_disc.h"

#include <QQuickWindow>
#include <QSGDynamicTexture>
#include <QSGImageNode>
#include <QSGTextureProvider>
#include <algorithm>
#include <cmath>

namespace mrv {
namespace {

// The rows of the disc. A provider that nothing draws directly (a hidden ShaderEffectSource) is
// not refreshed by the scene graph on its own: its consumer renders it before the frame, as Qt's
// shader effects do, and marks the rows dirty so that a renderer that repaints only what changed
// (the software one) draws the new picture. A transform node (with no transform), since the
// software renderer places a changed node by the nearest transform, clip or opacity node above
// it, and would draw the rows at the window's origin below a plain node.
class DiscNode : public QSGTransformNode {
 public:
  DiscNode() { setFlag(UsePreprocess); }

  void preprocess() override {
    auto* texture = provider ? qobject_cast<QSGDynamicTexture*>(provider->texture()) : nullptr;
    if (!texture || !texture->updateTexture()) return;
    for (QSGNode* row = firstChild(); row; row = row->nextSibling()) row->markDirty(DirtyMaterial);
  }

  QPointer<QSGTextureProvider> provider;
  QSizeF size;
  qreal radius = -1;
  qreal ratio = 0;
  QSize textureSize;
};

}  // namespace

TextureDisc::TextureDisc(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents);
}

void TextureDisc::setSource(QQuickItem* source) {
  if (m_source == source) return;
  m_source = source;
  emit sourceChanged();
  update();
}

void TextureDisc::setRadius(qreal radius) {
  if (qFuzzyCompare(m_radius, radius)) return;
  m_radius = radius;
  emit radiusChanged();
  update();
}

void TextureDisc::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.size() != oldGeometry.size()) update();
}

QSGNode* TextureDisc::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  auto* node = static_cast<DiscNode*>(old);
  QSGTextureProvider* provider =
      m_source && m_source->isTextureProvider() ? m_source->textureProvider() : nullptr;
  QSGTexture* texture = provider ? provider->texture() : nullptr;
  if (!texture || width() <= 0 || height() <= 0) {
    delete node;
    return nullptr;
  }
  if (!node) node = new DiscNode;
  if (node->provider != provider) {
    if (node->provider) disconnect(node->provider, nullptr, this, nullptr);
    node->provider = provider;
    // A new texture object (another size) needs new rows.
    connect(provider, &QSGTextureProvider::textureChanged, this, &QQuickItem::update,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
  }

  const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
  const QSize textureSize = texture->textureSize();
  const QSizeF size = this->size();
  const bool sameShape = node->size == size && node->radius == m_radius && node->ratio == ratio &&
                         node->textureSize == textureSize;
  if (sameShape && node->childCount() > 0) {
    for (QSGNode* row = node->firstChild(); row; row = row->nextSibling())
      static_cast<QSGImageNode*>(row)->setTexture(texture);
    return node;
  }
  while (QSGNode* row = node->firstChild()) {
    node->removeChildNode(row);
    delete row;
  }
  node->size = size;
  node->radius = m_radius;
  node->ratio = ratio;
  node->textureSize = textureSize;

  // Each row spans the shape's width at its middle: a circle's chord, or the rectangle less what
  // a corner's arc cuts off.
  const bool circle = m_radius < 0;
  const qreal side = std::min(size.width(), size.height());
  const qreal radius = circle ? side / 2 : std::min(m_radius, side / 2);
  const QRectF box = circle
                         ? QRectF((size.width() - side) / 2, (size.height() - side) / 2, side, side)
                         : QRectF(QPointF(0, 0), size);
  const qreal rowHeight = 1.0 / ratio;
  const int rows = std::max(1, int(std::ceil(box.height() * ratio)));
  const qreal sx = textureSize.width() / size.width();
  const qreal sy = textureSize.height() / size.height();
  for (int i = 0; i < rows; ++i) {
    const qreal top = box.top() + i * rowHeight;
    const qreal middle = std::min(top + rowHeight / 2, box.bottom());
    // How far the row's middle lies inside the band of the corners' arcs (0 outside it).
    const qreal fromEdge = std::min(middle - box.top(), box.bottom() - middle);
    const qreal dy = std::max<qreal>(0, radius - fromEdge);
    const qreal inset = radius - std::sqrt(std::max<qreal>(0, radius * radius - dy * dy));
    const QRectF rect(box.left() + inset, top, box.width() - 2 * inset,
                      std::min(rowHeight, box.bottom() - top));
    if (rect.width() <= 0 || rect.height() <= 0) continue;
    QSGImageNode* row = window()->createImageNode();
    row->setTexture(texture);
    row->setOwnsTexture(false);
    row->setFiltering(QSGTexture::Linear);
    row->setRect(rect);
    row->setSourceRect(QRectF(rect.x() * sx, rect.y() * sy, rect.width() * sx, rect.height() * sy));
    node->appendChildNode(row);
  }
  return node;
}

}  // namespace mrv
