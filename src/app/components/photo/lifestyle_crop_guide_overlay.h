#pragma once

#include <QtQml/qqmlregistration.h>
#include <QQuickPaintedItem>
#include <QRectF>

#include "app/components/photo/lifestyle_crop_obstruction.h"

namespace mrv {

// Paints over the crop editor's image: the Explore obstruction preview (dark labelled blocks where
// the Explore screen's chrome will cover the slide), the composition guide and the frame's outline.
// It takes no pointer input and repaints only when a measure, the preview flag or a label changes.
class LifestyleCropGuideOverlayPainter : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  // Fractions (0..1) of the item: the crop frame, and the slide the chrome's fractions refer to.
  Q_PROPERTY(QRectF frameRectNorm MEMBER m_frameRectNorm WRITE setFrameRectNorm NOTIFY changed)
  Q_PROPERTY(QRectF hollowRectNorm MEMBER m_hollowRectNorm WRITE setHollowRectNorm NOTIFY changed)
  Q_PROPERTY(int composition MEMBER m_composition WRITE setComposition NOTIFY changed)
  Q_PROPERTY(LifestyleCropMeasures measures MEMBER m_measures WRITE setMeasures NOTIFY changed)
  Q_PROPERTY(bool showObstruction MEMBER m_showObstruction WRITE setShowObstruction NOTIFY changed)
  Q_PROPERTY(double cornerRadius MEMBER m_cornerRadius WRITE setCornerRadius NOTIFY changed)
  // Labels of the blocks, in ObstructionBlock::Label order: top, nav, card, publisher, bottom.
  Q_PROPERTY(QStringList labels MEMBER m_labels WRITE setLabels NOTIFY changed)

 public:
  explicit LifestyleCropGuideOverlayPainter(QQuickItem* parent = nullptr);

  void setFrameRectNorm(const QRectF& rect);
  void setHollowRectNorm(const QRectF& rect);
  void setComposition(int kind);
  void setMeasures(const LifestyleCropMeasures& measures);
  void setShowObstruction(bool show);
  void setCornerRadius(double radius);
  void setLabels(const QStringList& labels);

  void paint(QPainter* painter) override;
  // Draws on any painter, into a canvas of `size` (the item paints itself through it).
  void paintOn(QPainter* painter, QSizeF size) const;

 signals:
  void changed();

 private:
  template <class T>
  void assign(T& field, const T& value);
  void paintObstruction(QPainter* painter, const QRectF& frame, double hollowHeight) const;

  QRectF m_frameRectNorm{0, 0, 1, 1};
  QRectF m_hollowRectNorm{0, 0, 1, 1};
  int m_composition = LifestyleComposition::None;
  LifestyleCropMeasures m_measures;
  bool m_showObstruction = false;
  double m_cornerRadius = 12;
  QStringList m_labels;
};

}  // namespace mrv
