#pragma once

#include <QtQml/qqmlregistration.h>
#include <QQuickItem>

namespace mrv {

// Frames the crop editor in a hole of the final slide's shape, centred in the item: the view
// places the editor at `holeRect` and rounds its corners by `cornerRadius`. Without a display to
// measure the hole is the whole item (the editor goes unframed).
class LifestyleCropScreenHoleFrame : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  // Width / height of the hole; 0 or less means the Explore slide's.
  Q_PROPERTY(double aspectRatio READ aspectRatio WRITE setAspectRatio NOTIFY aspectRatioChanged)
  Q_PROPERTY(double cornerRadius MEMBER m_cornerRadius NOTIFY cornerRadiusChanged)
  Q_PROPERTY(QRectF holeRect READ holeRect NOTIFY holeRectChanged)

 public:
  explicit LifestyleCropScreenHoleFrame(QQuickItem* parent = nullptr);

  double aspectRatio() const { return m_aspectRatio; }
  void setAspectRatio(double ratio);
  QRectF holeRect() const { return m_holeRect; }

 signals:
  void aspectRatioChanged();
  void cornerRadiusChanged();
  void holeRectChanged();

 protected:
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void itemChange(ItemChange change, const ItemChangeData& data) override;

 private:
  void updateHole();

  double m_aspectRatio = 0;
  double m_cornerRadius = 12;
  QRectF m_holeRect;
};

}  // namespace mrv
