#include "platform/location/device_position.h"

#include <QDesktopServices>
#include <QGeoPositionInfoSource>
#include <QUrl>
#include <memory>

#include "engine/clock.h"
#include "engine/completer.h"
#include "engine/error.h"

namespace mrv::platform::location {
namespace {

// The location page of the system settings, by the address its desktop opens it under. Linux
// desktops have none: GNOME's and KDE's settings register no URL scheme (only their own command
// lines open a page), so there the member is left to open them.
QUrl locationSettingsUrl() {
#if defined(Q_OS_WIN)
  return QUrl(QStringLiteral("ms-settings:privacy-location"));
#elif defined(Q_OS_MACOS)
  return QUrl(QStringLiteral(
      "x-apple.systempreferences:com.apple.preference.security?Privacy_LocationServices"));
#else
  return {};
#endif
}

// A source reports its fix or its failure from inside its own handlers (GeoClue's from its
// time-out timer), and the waiting task may end right there: the source must outlive that call.
struct DeleteLater {
  void operator()(QObject* object) const { object->deleteLater(); }
};
using SourcePtr = std::unique_ptr<QGeoPositionInfoSource, DeleteLater>;

SourcePtr defaultSource() {
  return SourcePtr(QGeoPositionInfoSource::createDefaultSource(nullptr));
}

}  // namespace

QCoro::Task<bool> QtDevicePosition::servicesEnabled() {
  co_return !QGeoPositionInfoSource::availableSources().isEmpty();
}

QCoro::Task<LocationPermission> QtDevicePosition::checkPermission() {
  co_return LocationPermission::WhileInUse;
}

QCoro::Task<LocationPermission> QtDevicePosition::requestPermission() {
  co_return LocationPermission::WhileInUse;
}

QCoro::Task<Position> QtDevicePosition::currentPosition() {
  SourcePtr source = defaultSource();
  if (!source) throw Error(errc::kUnavailable, QStringLiteral("no position source on this device"));
  source->setPreferredPositioningMethods(QGeoPositionInfoSource::AllPositioningMethods);
  Completer<Position> fix;
  QObject::connect(
      source.get(), &QGeoPositionInfoSource::positionUpdated,
      [fix](const QGeoPositionInfo& info) mutable {
        fix.complete(Position{info.coordinate().latitude(), info.coordinate().longitude()});
      });
  QObject::connect(
      source.get(), &QGeoPositionInfoSource::errorOccurred,
      [fix](QGeoPositionInfoSource::Error error) mutable {
        if (error == QGeoPositionInfoSource::UpdateTimeoutError) {
          fix.fail(Error(errc::kDeadlineExceeded, QStringLiteral("no position came in time")));
        } else {
          fix.fail(Error(
              errc::kUnavailable,
              QStringLiteral("the position source failed (%1)").arg(static_cast<int>(error))));
        }
      });
  // The source's own time-out, and ours in case a broken source never reports at all.
  source->requestUpdate(static_cast<int>(kFixTimeout.count()));
  const Timer guard = clock().singleShot(kFixTimeout + std::chrono::seconds(1), [fix]() mutable {
    fix.fail(Error(errc::kDeadlineExceeded, QStringLiteral("no position came in time")));
  });
  co_return co_await fix;
}

bool DevicePosition::openLocationSettings() {
  const QUrl page = locationSettingsUrl();
  return page.isValid() && QDesktopServices::openUrl(page);
}

}  // namespace mrv::platform::location
