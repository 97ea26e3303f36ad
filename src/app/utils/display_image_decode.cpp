/*
 * Converts logical sizes to the pixel sizes at which pictures are decoded, and works out the
 * aspect ratio of a background from the window. The item-based functions first read the device
 * pixel ratio from the item's window, then share one calculation that rounds and limits the
 * result. Nothing is stored between calls.
 */
#include "app/utils/display_image_decode.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <cmath>

namespace mrv {
namespace {

double ratioOf(const QQuickItem* context) {
  const QQuickWindow* window = context ? context->window() : nullptr;
  const double dpr = window ? window->effectiveDevicePixelRatio() : 1.0;
  // A ratio that is zero, negative, infinite or not a number counts as 1, so it cannot spoil the
  // product.
  return std::isfinite(dpr) && dpr > 0 ? dpr : 1.0;
}

}  // namespace

int DisplayImageDecode::memCachePixelsForDpr(double logicalSize, double devicePixelRatio) {
  if (!std::isfinite(logicalSize) || logicalSize <= 0) return kMinPixels;
  // std::round rounds halves away from zero, as decode sizes must.
  const double rounded = std::round(logicalSize * devicePixelRatio);
  // Written as a negation so that a NaN product also ends here. Both limits are checked before the
  // cast, since converting a double beyond the range of int is undefined. A size of 2000 at ratio
  // 3 gives 6000 and is cut to 4096.
  if (!(rounded >= kMinPixels)) return kMinPixels;
  if (rounded > kMaxPixels) return kMaxPixels;
  return static_cast<int>(rounded);
}

int DisplayImageDecode::memCachePixels(const QQuickItem* context, double logicalSize) {
  return memCachePixelsForDpr(logicalSize, ratioOf(context));
}

int DisplayImageDecode::memCacheLifestyleCarouselWidth(const QQuickItem* context,
                                                       double logicalWidth) {
  // The factor is applied before rounding: a width of 100 at ratio 2 gives 256.
  return memCachePixels(context, logicalWidth * kLifestyleCarouselFactor);
}

QSize DisplayImageDecode::memCacheSquare(const QQuickItem* context, double logicalSide) {
  const int side = memCachePixels(context, logicalSide);
  return {side, side};
}

double DisplayImageDecode::exploreInvitationBackgroundAspectRatio(
    const std::optional<ScreenMetrics>& metrics) {
  // The negated comparisons reject NaN along with zero and negative sizes.
  if (!metrics || !(metrics->width > 0) || !(metrics->height > 0)) return kDefaultBackgroundAspect;
  // The lower limit keeps the divisor above zero even when the inset exceeds the height. A window
  // of 400 by 800 gives 0.5; one of 400 by 100 counts as 160 high and gives 2.5.
  const double usable =
      std::clamp(metrics->height - metrics->bottomInset, kMinUsableHeight, kMaxUsableHeight);
  return metrics->width / usable;
}

std::optional<DisplayImageDecode::ScreenMetrics> DisplayImageDecode::metricsOf(
    const QQuickItem* context) {
  const QQuickWindow* window = context ? context->window() : nullptr;
  if (!window) return std::nullopt;
  // A desktop window has no system bars over its content: the bottom inset is 0.
  return ScreenMetrics{static_cast<double>(window->width()), static_cast<double>(window->height()),
                       0};
}

double DisplayImageDecode::exploreInvitationBackgroundAspectRatio(const QQuickItem* context) {
  // An item without a window has no metrics and so gets the default aspect of 0.5625.
  return exploreInvitationBackgroundAspectRatio(metricsOf(context));
}

}  // namespace mrv
