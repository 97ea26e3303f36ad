/*
 * Recomputes one rectangle, the hole, when the aspect, the item's geometry or its window changes.
 * All three paths end in updateHole, which signals only a rectangle that differs from the stored
 * one. Until the first of these calls the hole is an empty rectangle.
 */
#include "app/components/photo/lifestyle_crop_hole_frame.h"

#include <QQuickWindow>

#include "app/components/photo/lifestyle_crop_geometry.h"
#include "app/utils/display_image_decode.h"

namespace mrv {

LifestyleCropScreenHoleFrame::LifestyleCropScreenHoleFrame(QQuickItem* parent)
    : QQuickItem(parent) {}

void LifestyleCropScreenHoleFrame::setAspectRatio(double ratio) {
  if (ratio == m_aspectRatio) return;
  m_aspectRatio = ratio;
  emit aspectRatioChanged();
  updateHole();
}

void LifestyleCropScreenHoleFrame::geometryChange(const QRectF& newGeometry,
                                                  const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  updateHole();
}

void LifestyleCropScreenHoleFrame::itemChange(ItemChange change, const ItemChangeData& data) {
  QQuickItem::itemChange(change, data);
  // The display is looked up through the item, so the answer can change when the item enters or
  // leaves a window.
  if (change == ItemSceneChange) updateHole();
}

void LifestyleCropScreenHoleFrame::updateHole() {
  const QRectF whole(0, 0, width(), height());
  QRectF hole = whole;
  // A usable display is required even when an aspect is set; without one the hole is the whole
  // item.
  if (const auto screen = DisplayImageDecode::metricsOf(this);
      screen && screen->width > 0 && screen->height > 0) {
    const double aspect = m_aspectRatio > 0
                              ? m_aspectRatio
                              : DisplayImageDecode::exploreInvitationBackgroundAspectRatio(screen);
    hole = lifestyle_crop::holeFrameRect(whole.size(), aspect).value_or(whole);
  }
  if (hole == m_holeRect) return;
  m_holeRect = hole;
  emit holeRectChanged();
}

}  // namespace mrv
