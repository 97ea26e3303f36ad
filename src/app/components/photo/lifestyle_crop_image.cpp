/*
 * Turns the state's image and transform into two scene graph nodes, a transform node with an image
 * node below it. Signals from the state only schedule an update; updatePaintNode reads the current
 * values when the scene graph next syncs. m_imageChanged links the two sides, so that a texture is
 * made only for a new image, a new state or new nodes.
 */
#include "app/components/photo/lifestyle_crop_image.h"

#include <QMatrix4x4>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTransformNode>

#include "app/components/photo/lifestyle_crop_editor_state.h"

namespace mrv {

LifestyleCropImage::LifestyleCropImage(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents);
}

void LifestyleCropImage::setCropState(LifestyleCropEditorState* state) {
  if (m_state == state) return;
  if (m_state) disconnect(m_state, nullptr, this, nullptr);
  m_state = state;
  m_imageChanged = true;
  if (m_state) {
    connect(m_state, &LifestyleCropEditorState::transformChanged, this, &QQuickItem::update);
    connect(m_state, &LifestyleCropEditorState::childSizeChanged, this, &QQuickItem::update);
    connect(m_state, &LifestyleCropEditorState::displayImageChanged, this, [this] {
      m_imageChanged = true;
      update();
    });
  }
  emit cropStateChanged();
  update();
}

QSGNode* LifestyleCropImage::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  if (!m_state || m_state->displayImage().isNull()) {
    // Deleting the root takes the image node and its texture along; the next image starts from new
    // nodes.
    delete old;
    return nullptr;
  }
  auto* root = static_cast<QSGTransformNode*>(old);
  if (!root) {
    root = new QSGTransformNode;
    QSGImageNode* image = window()->createImageNode();
    image->setOwnsTexture(true);
    image->setFiltering(QSGTexture::Linear);
    // The photo is usually drawn far below its own size: mipmaps keep it smooth there.
    image->setMipmapFiltering(QSGTexture::Linear);
    root->appendChildNode(image);
    m_imageChanged = true;
  }
  auto* image = static_cast<QSGImageNode*>(root->firstChild());
  if (m_imageChanged) {
    image->setTexture(
        window()->createTextureFromImage(m_state->displayImage(), QQuickWindow::TextureHasMipmaps));
    m_imageChanged = false;
  }
  image->setRect(QRectF(QPointF(0, 0), m_state->childSize()));
  const lifestyle_crop::CropTransform view = m_state->transform();
  QMatrix4x4 matrix;
  // Each call multiplies on the right, so a point is scaled first and then moved: with k = 2 and
  // tx = 10, x = 5 lands at 20. In the other order it would land at 30.
  matrix.translate(static_cast<float>(view.tx), static_cast<float>(view.ty));
  matrix.scale(static_cast<float>(view.k));
  root->setMatrix(matrix);
  return root;
}

}  // namespace mrv
