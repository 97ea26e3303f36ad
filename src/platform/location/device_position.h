#pragma once

#include <QCoro/QCoroTask>
#include <chrono>

namespace mrv::platform::location {

struct Position {
  double latitude = 0;
  double longitude = 0;
};

enum class LocationPermission { Denied, DeniedForever, WhileInUse, Always, Undetermined };

// The device's position as the platform gives it. Every call ends: a platform with no position
// source says its location services are off, and a fix that does not come in time fails.
class DevicePosition {
 public:
  static constexpr const char* kInterfaceId = "marovine.device_position";

  virtual ~DevicePosition() = default;
  virtual QCoro::Task<bool> servicesEnabled() = 0;
  virtual QCoro::Task<LocationPermission> checkPermission() = 0;
  // Asks the member once; answers what the member chose.
  virtual QCoro::Task<LocationPermission> requestPermission() = 0;
  // One fix at the best accuracy. Fails with mrv::Error "unavailable" (no source, or the source
  // failed) or "deadline-exceeded" (no fix in time).
  virtual QCoro::Task<Position> currentPosition() = 0;
  // Opens the system's settings page for location access where the desktop has a known address
  // for one; whether a page was opened.
  virtual bool openLocationSettings();
};

// Qt Positioning's default source (GeoClue on a Linux desktop that runs it). Desktops ask no
// permission of their own, so it reads as given.
class QtDevicePosition final : public DevicePosition {
 public:
  static constexpr std::chrono::milliseconds kFixTimeout{15'000};

  QCoro::Task<bool> servicesEnabled() override;
  QCoro::Task<LocationPermission> checkPermission() override;
  QCoro::Task<LocationPermission> requestPermission() override;
  QCoro::Task<Position> currentPosition() override;
};

}  // namespace mrv::platform::location
