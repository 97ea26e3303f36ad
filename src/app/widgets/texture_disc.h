#pragma once

#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QQuickItem>

namespace mrv {

// Shows the texture of a texture provider (a ShaderEffectSource) stretched over this item and
// clipped to the circle inscribed in it. Qt Quick clips children to rectangles only and this Qt
// has no mask effect that the software renderer draws, so the circle is built from one image
// node per row of device pixels, all sampling the one texture: it stays live (the provider's
// picture is refreshed by the scene graph, only when its source changes) with either renderer.
class TextureDisc : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QQuickItem* source READ source WRITE setSource NOTIFY sourceChanged)

 public:
  explicit TextureDisc(QQuickItem* parent = nullptr);

  QQuickItem* source() const { return m_source; }
  void setSource(QQuickItem* source);

 signals:
  void sourceChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  QPointer<QQuickItem> m_source;
};

}  // namespace mrv
