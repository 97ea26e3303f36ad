#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QSize>
#include <optional>

class QQuickItem;
class QQmlEngine;
class QJSEngine;

namespace mrv {

// The size in physical pixels at which a picture is decoded and cached, so that it is
// decoded at the size it is drawn at. Stateless; QML reads it as the singleton DisplayImageDecode
// (for an Image's sourceSize).
class DisplayImageDecode : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  static constexpr int kMinPixels = 1;
  static constexpr int kMaxPixels = 4096;
  static constexpr double kLifestyleCarouselFactor = 1.28;
  static constexpr double kDefaultBackgroundAspect = 0.5625;  // 9:16
  static constexpr double kMinUsableHeight = 160;
  static constexpr double kMaxUsableHeight = 20000;

  // What a view context knows of its display: the screen's logical size and the bottom system
  // inset (not the keyboard).
  struct ScreenMetrics {
    double width = 0;
    double height = 0;
    double bottomInset = 0;
  };

  explicit DisplayImageDecode(QObject* parent = nullptr) : QObject(parent) {}

  static int memCachePixelsForDpr(double logicalSize, double devicePixelRatio);
  // With the device pixel ratio of the item's window (1 without a window).
  static int memCachePixels(const QQuickItem* context, double logicalSize);
  static int memCacheLifestyleCarouselWidth(const QQuickItem* context, double logicalWidth);
  static QSize memCacheSquare(const QQuickItem* context, double logicalSide);
  static double exploreInvitationBackgroundAspectRatio(const std::optional<ScreenMetrics>& metrics);
  // The item's window stands for the screen on the desktop; no window means no display metrics.
  static double exploreInvitationBackgroundAspectRatio(const QQuickItem* context);
  static std::optional<ScreenMetrics> metricsOf(const QQuickItem* context);

  // The floating round button's slot above the bottom edge.
  static double glassRoundFabSlotBottom(double bottomSafeAreaPadding) {
    return bottomSafeAreaPadding + 8;
  }

  Q_INVOKABLE int pixels(QQuickItem* context, double logicalSize) const {
    return memCachePixels(context, logicalSize);
  }
  Q_INVOKABLE int pixelsForDpr(double logicalSize, double dpr) const {
    return memCachePixelsForDpr(logicalSize, dpr);
  }
  Q_INVOKABLE int carouselWidth(QQuickItem* context, double logicalWidth) const {
    return memCacheLifestyleCarouselWidth(context, logicalWidth);
  }
  Q_INVOKABLE QSize square(QQuickItem* context, double logicalSide) const {
    return memCacheSquare(context, logicalSide);
  }
  Q_INVOKABLE double backgroundAspectRatio(QQuickItem* context) const {
    return exploreInvitationBackgroundAspectRatio(context);
  }
  Q_INVOKABLE double fabSlotBottom(QQuickItem*) const { return glassRoundFabSlotBottom(0); }
};

}  // namespace mrv
