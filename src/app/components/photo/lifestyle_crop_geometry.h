#pragma once

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <optional>

#include "engine/clock.h"

namespace mrv {

// The numbers of the lifestyle crop editor, and the pure geometry it is made of: the view's
// transform, the cover view it springs back to, the crop read back through the transform and the
// hole the editor is framed in. Lengths are logical pixels unless a name says otherwise.
namespace lifestyle_crop {

// The viewer reaches beyond the visible frame by these on each side, so that at cover the image
// always overlaps the frame's edges a little.
inline constexpr double kOutsetX = 12;
inline constexpr double kOutsetY = 20;
// A viewport narrower or lower than this is not laid out for cover.
inline constexpr double kMinViewport = 8;
// A viewport change smaller than this in both directions is the same layout.
inline constexpr double kViewportChange = 0.5;
// A device pixel ratio at or below this is not believed; 1 is used.
inline constexpr double kMinDevicePixelRatio = 0.1;
inline constexpr Millis kIdleDelay{900};
inline constexpr Millis kSnapDuration{320};
// How far above cover scale a view still snaps back.
inline constexpr double kZoomInTolerance = 0.002;
// A view within these of the cover is at cover already.
inline constexpr double kNearCoverScale = 0.004;
inline constexpr double kNearCoverOffset = 0.8;
// A normalised crop this thin is degenerate; the whole image is used.
inline constexpr double kDegenerateCrop = 1e-6;
inline constexpr double kMinScale = 0.08;
inline constexpr double kMaxScale = 12;
inline constexpr double kHoleCornerRadius = 12;

// A uniform scale k and a translation: a child point (x, y) shows at (k x + tx, k y + ty).
struct CropTransform {
  double k = 1;
  double tx = 0;
  double ty = 0;

  QPointF map(QPointF child) const { return {k * child.x() + tx, k * child.y() + ty}; }
  // Nothing when the scale is zero or not a number.
  std::optional<CropTransform> inverted() const;
  friend bool operator==(const CropTransform&, const CropTransform&) = default;
};

// The image's size in logical pixels on a display of this pixel ratio; 1 x 1 for an empty image.
QSizeF childLogicalSize(QSize pixels, double devicePixelRatio);
// The viewer's viewport around a visible frame of this size.
QSizeF expandedViewport(QSizeF visible);
// The largest rectangle of the aspect (width / height) centred in the child.
QRectF baseCoverRectInChild(QSizeF child, double aspect);
// The transform that maps the cover rectangle exactly onto the expanded viewport; the identity
// when the child or the viewport is smaller than 1 in either direction.
CropTransform coverTransform(QSizeF expandedViewport, QSizeF child);
bool nearCover(const CropTransform& view, const CropTransform& cover);

// What the idle timer does with the view it finds.
enum class IdleSnap { StayZoomedIn, AlreadyAtCover, SnapToCover };
IdleSnap idleSnapDecision(const CropTransform& view, const CropTransform& cover);

// True when a new layout's viewport (visible size) and bitmap are the stored ones.
bool sameLayout(QSizeF storedExpanded, QSize storedPixels, QSizeF newVisible, QSize newPixels);

double easeOutCubic(double t);
CropTransform lerp(const CropTransform& from, const CropTransform& to, double t);

// The visible frame (`inner`, in viewer coordinates) read back into the child through the view,
// as fractions of the child clamped to it: (left, top, right, bottom) as a rectangle. The whole
// image when the view cannot be inverted or the crop collapses.
QRectF rawNormalizedCrop(const CropTransform& view, const QRectF& inner, QSizeF child);
// The largest part of `raw`, about its centre, whose pixel aspect is `aspect`.
QRectF aspectAdjustedCrop(const QRectF& raw, QSize pixels, double aspect);
// The crop's pixels in the bitmap: its source rectangle and the bitmap size it is drawn into
// (each side rounded to the nearest whole pixel, at least 1).
struct PixelCrop {
  QRectF source;
  QSize size;
};
PixelCrop pixelCrop(const QRectF& normalized, QSize pixels);

// The hole of an aspect (width / height) centred in a box: as wide as the box or as high; nothing
// when the box is empty (the editor then goes unframed).
std::optional<QRectF> holeFrameRect(QSizeF box, double aspect);

// A zoom by `factor` about a viewer point, the scale kept within the viewer's limits.
CropTransform zoomedAbout(const CropTransform& view, double factor, QPointF focal);
// The view moved so that the image still reaches the viewport's centre: however far the member
// drags, some of the picture stays under the frame to drag back.
CropTransform keptInReach(const CropTransform& view, QSizeF viewport, QSizeF child);

}  // namespace lifestyle_crop
}  // namespace mrv
