#pragma once

#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QQuickItem>

namespace mrv {

// Shows the texture of a texture provider (a ShaderEffectSource) stretched over this item and
// clipped to the circle inscribed in it, or with a `radius` of 0 or more to this item's rectangle
// with corners of that radius. Qt Quick clips children to rectangles only and this Qt has no mask
// effect that the software renderer draws, so the shape is built from one image node per row of
// device pixels, all sampling the one texture: it stays live (the provider's picture is refreshed
// by the scene graph, only when its source changes) with either renderer.
class TextureDisc : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QQuickItem* source READ source WRITE setSource NOTIFY sourceChanged)
  Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)

 public:
  explicit TextureDisc(QQuickItem* parent = nullptr);

  QQuickItem* source() const { return m_source; }
  void setSource(QQuickItem* source);
  qreal radius() const { return m_radius; }
  void setRadius(qreal radius);

 signals:
  void sourceChanged();
  void radiusChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  QPointer<QQuickItem> m_source;
  qreal m_radius = -1;  // below 0: the circle
};

}  // namespace mrv
