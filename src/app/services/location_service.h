#pragma once

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

#include "engine/clock.h"
#include "engine/service_registry.h"
#include "platform/location/device_position.h"

namespace mrv {

// The device's position for the whole app: the first fix it takes, kept for the run. While it
// holds none, every request asks the platform again (the member may have switched location on
// meanwhile). No request waits forever: a platform that never answers fails after
// kPositionTimeout, and the member then chooses a place instead.
class LocationService : public Service {
 public:
  using Position = platform::location::Position;
  static constexpr Millis kPositionTimeout{20'000};

  // Null: the platform's, from the plug-in registry ("not implemented" fails every request).
  explicit LocationService(std::shared_ptr<platform::location::DevicePosition> device = nullptr);

  // The registered service (made at its first lookup).
  static LocationService& to();

  // Fails with mrv::Error whose message is the translated text of a refusal (locationDisabled,
  // locationDenied, locationDeniedForever); else with the platform's error or a TimeoutError.
  QCoro::Task<Position> determinePosition();
  // Nothing on any failure.
  QCoro::Task<std::optional<Position>> maybeGetPosition();
  // Asks the member for location access once; what the member answered. A platform without a
  // position source answers Denied.
  QCoro::Task<platform::location::LocationPermission> requestPermission();
  // The kept fix; never starts one.
  std::optional<Position> currentPosition() const { return m_current; }
  // The system's location settings page, where the desktop has one; whether it opened.
  bool openLocationSettings();

 private:
  QCoro::Task<Position> askPlatform();
  platform::location::DevicePosition& device();

  std::shared_ptr<platform::location::DevicePosition> m_device;
  std::optional<Position> m_current;
};

}  // namespace mrv
