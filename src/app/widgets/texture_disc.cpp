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
  const bool sameShape =
      node->size == size && node->ratio == ratio && node->textureSize == textureSize;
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
  node->ratio = ratio;
  node->textureSize = textureSize;

  const qreal side = std::min(size.width(), size.height());
  const qreal radius = side / 2;
  const QPointF centre(size.width() / 2, size.height() / 2);
  const qreal rowHeight = 1.0 / ratio;
  const int rows = std::max(1, int(std::ceil(side * ratio)));
  const qreal sx = textureSize.width() / size.width();
  const qreal sy = textureSize.height() / size.height();
  for (int i = 0; i < rows; ++i) {
    const qreal top = centre.y() - radius + i * rowHeight;
    const qreal dy = top + rowHeight / 2 - centre.y();
    const qreal half = std::sqrt(std::max<qreal>(0, radius * radius - dy * dy));
    if (half <= 0) continue;
    const QRectF rect(centre.x() - half, top, 2 * half, rowHeight);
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
