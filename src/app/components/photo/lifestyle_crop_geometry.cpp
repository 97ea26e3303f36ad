/*
 * The arithmetic behind the crop editor, free of any state. A transform takes a point of the child
 * (the picture in logical units) to the viewer by scaling with k and then adding tx and ty.
 * coverTransform gives the resting view, and idleSnapDecision tells whether to return to it. A
 * crop passes through rawNormalizedCrop, aspectAdjustedCrop and pixelCrop in that order, going
 * from viewer coordinates to fractions of the picture to pixels.
 */
#include "app/components/photo/lifestyle_crop_geometry.h"

#include <algorithm>
#include <cmath>

namespace mrv::lifestyle_crop {

std::optional<CropTransform> CropTransform::inverted() const {
  if (!std::isfinite(k) || k == 0 || !std::isfinite(tx) || !std::isfinite(ty)) return std::nullopt;
  // Solves v = c * k + t for c. With k = 2 and tx = 10, child 10 shows at 30, and the inverse
  // (0.5, -5) takes 30 back to 10.
  return CropTransform{1 / k, -tx / k, -ty / k};
}

QSizeF childLogicalSize(QSize pixels, double devicePixelRatio) {
  // An empty picture counts as 1 x 1, so later divisions by the child's size stay defined.
  if (pixels.width() <= 0 || pixels.height() <= 0) return {1, 1};
  const double ratio = devicePixelRatio > kMinDevicePixelRatio ? devicePixelRatio : 1.0;
  return {pixels.width() / ratio, pixels.height() / ratio};
}

QSizeF expandedViewport(QSizeF visible) {
  return {visible.width() + 2 * kOutsetX, visible.height() + 2 * kOutsetY};
}

// The largest centred rectangle of this aspect in the child: 400 x 300 at aspect 1 gives 300 x 300
// with left 50.
QRectF baseCoverRectInChild(QSizeF child, double aspect) {
  const double cw = child.width(), ch = child.height();
  if (aspect < cw / ch) return {(cw - aspect * ch) / 2, 0, aspect * ch, ch};
  return {0, (ch - cw / aspect) / 2, cw, cw / aspect};
}

CropTransform coverTransform(QSizeF viewport, QSizeF child) {
  if (child.width() < 1 || child.height() < 1 || viewport.width() < 1 || viewport.height() < 1) {
    return {};
  }
  const QRectF cover = baseCoverRectInChild(child, viewport.width() / viewport.height());
  // The width alone fixes the scale because the rectangle has the viewport's aspect. For that 400
  // x 300 child in a 600 x 600 viewport, k = 2, tx = -100 and ty = 0.
  const double k = viewport.width() / cover.width();
  return {k, -cover.left() * k, -cover.top() * k};
}

bool nearCover(const CropTransform& view, const CropTransform& cover) {
  return std::abs(view.k - cover.k) <= kNearCoverScale &&
         std::abs(view.tx - cover.tx) <= kNearCoverOffset &&
         std::abs(view.ty - cover.ty) <= kNearCoverOffset;
}

IdleSnap idleSnapDecision(const CropTransform& view, const CropTransform& cover) {
  // Tested first, so a zoomed-in view stays wherever it was panned; only the others are measured
  // against the cover.
  if (view.k > cover.k + kZoomInTolerance) return IdleSnap::StayZoomedIn;
  if (nearCover(view, cover)) return IdleSnap::AlreadyAtCover;
  return IdleSnap::SnapToCover;
}

bool sameLayout(QSizeF storedExpanded, QSize storedPixels, QSizeF newVisible, QSize newPixels) {
  // The stored size already includes the outsets, so the new one must be grown before comparing. A
  // stored width of 0 means no layout yet and never matches.
  const QSizeF expanded = expandedViewport(newVisible);
  return storedExpanded.width() > 0 &&
         std::abs(expanded.width() - storedExpanded.width()) < kViewportChange &&
         std::abs(expanded.height() - storedExpanded.height()) < kViewportChange &&
         storedPixels == newPixels;
}

double easeOutCubic(double t) {
  // Fast at first, then slowing: t = 0.5 already gives 1 - 0.125 = 0.875.
  const double u = 1 - std::clamp(t, 0.0, 1.0);
  return 1 - u * u * u;
}

CropTransform lerp(const CropTransform& from, const CropTransform& to, double t) {
  return {from.k + (to.k - from.k) * t, from.tx + (to.tx - from.tx) * t,
          from.ty + (to.ty - from.ty) * t};
}

QRectF rawNormalizedCrop(const CropTransform& view, const QRectF& inner, QSizeF child) {
  const QRectF whole(0, 0, 1, 1);
  const auto inverse = view.inverted();
  if (!inverse || child.width() <= 0 || child.height() <= 0) return whole;
  // A uniform scale keeps the rectangle axis-aligned: two corners say where all four go.
  const QPointF a = inverse->map(inner.topLeft());
  const QPointF b = inverse->map(inner.bottomRight());
  // Clamping cuts off what lies beyond the picture: on a child 400 wide, -40 to 200 becomes 0 to
  // 0.5.
  const auto fraction = [](double v, double of) { return std::clamp(v / of, 0.0, 1.0); };
  const double left = fraction(std::min(a.x(), b.x()), child.width());
  const double right = fraction(std::max(a.x(), b.x()), child.width());
  const double top = fraction(std::min(a.y(), b.y()), child.height());
  const double bottom = fraction(std::max(a.y(), b.y()), child.height());
  // A frame wholly off the picture has both edges clamped to the same side and ends here too.
  if (right <= left + kDegenerateCrop || bottom <= top + kDegenerateCrop) return whole;
  return QRectF(QPointF(left, top), QPointF(right, bottom));
}

QRectF aspectAdjustedCrop(const QRectF& raw, QSize pixels, double aspect) {
  const double wp = pixels.width(), hp = pixels.height();
  if (wp <= 0 || hp <= 0 || !(aspect > 0)) return raw;
  // Clamping may have changed the shape, so the longer side is trimmed about the centre and the
  // result stays inside `raw`. All of a 400 x 300 picture at aspect 1 becomes width 0.75 from left
  // 0.125.
  if (raw.width() * wp / (raw.height() * hp) > aspect) {
    const double width = raw.height() * hp * aspect / wp;
    return {raw.center().x() - width / 2, raw.top(), width, raw.height()};
  }
  const double height = raw.width() * wp / aspect / hp;
  return {raw.left(), raw.center().y() - height / 2, raw.width(), height};
}

PixelCrop pixelCrop(const QRectF& crop, QSize pixels) {
  const QRectF source(crop.left() * pixels.width(), crop.top() * pixels.height(),
                      crop.width() * pixels.width(), crop.height() * pixels.height());
  // The source keeps its fractions; only the output size is rounded, and to at least one pixel.
  const QSize size(std::max(1, static_cast<int>(std::lround(source.width()))),
                   std::max(1, static_cast<int>(std::lround(source.height()))));
  return {source, size};
}

std::optional<QRectF> holeFrameRect(QSizeF box, double aspect) {
  const double w = box.width(), h = box.height();
  if (!(w > 0) || !(h > 0) || !(aspect > 0)) return std::nullopt;
  // A 400 x 600 box at aspect 0.75 is limited by its width: the hole is 400 x 533.3, with 33.3
  // above and below.
  const QSizeF hole = w / h > aspect ? QSizeF(aspect * h, h) : QSizeF(w, w / aspect);
  return QRectF(QPointF((w - hole.width()) / 2, (h - hole.height()) / 2), hole);
}

CropTransform zoomedAbout(const CropTransform& view, double factor, QPointF focal) {
  if (!(factor > 0) || !std::isfinite(factor)) return view;
  const double k = std::clamp(view.k * factor, kMinScale, kMaxScale);
  // Taken from the clamped scale, so at a zoom limit the picture does not drift while the gesture
  // goes on.
  const double applied = k / view.k;
  // The child point under the focal point stays under it.
  return {k, focal.x() - (focal.x() - view.tx) * applied,
          focal.y() - (focal.y() - view.ty) * applied};
}

CropTransform keptInReach(const CropTransform& view, QSizeF viewport, QSizeF child) {
  const double cx = viewport.width() / 2, cy = viewport.height() / 2;
  const double width = view.k * child.width(), height = view.k * child.height();
  // Keeps the viewport's centre on the picture: with a viewport 600 wide and a picture 400 wide on
  // screen, tx stays within -100 to 300.
  return {view.k, std::clamp(view.tx, cx - width, cx), std::clamp(view.ty, cy - height, cy)};
}

}  // namespace mrv::lifestyle_crop
