/*
 * Takes a position from the platform and keeps the first one that succeeds. determinePosition()
 * answers from the kept fix or runs askPlatform() under a time limit, and maybeGetPosition() wraps
 * the same path. The device source is looked up only when it is first needed.
 */
#include "app/services/location_service.h"

#include "app/i18n/translator.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"

namespace mrv {
namespace {

using platform::location::LocationPermission;

Error locationRefusal(const char* key) {
  return Error(errc::kPermissionDenied, tr(QString::fromLatin1(key)));
}

}  // namespace

LocationService::LocationService(std::shared_ptr<platform::location::DevicePosition> device)
    : m_device(std::move(device)) {}

LocationService& LocationService::to() {
  return ServiceRegistry::instance().find<LocationService>();
}

platform::location::DevicePosition& LocationService::device() {
  // When the lookup throws, m_device stays null, so the next call tries again.
  if (!m_device) m_device = PluginRegistry::instance().get<platform::location::DevicePosition>();
  return *m_device;
}

bool LocationService::openLocationSettings() {
  try {
    return device().openLocationSettings();
  } catch (const Error&) {
    return false;  // no platform position at all: no page to open either
  }
}

QCoro::Task<LocationService::Position> LocationService::determinePosition() {
  if (m_current) co_return *m_current;
  // The limit spans all of askPlatform(), the permission prompt included: an answer given after
  // more than 20 seconds comes too late.
  const Position fix = co_await withTimeout(askPlatform(), kPositionTimeout);
  // Reached only on success, so a refusal or timeout is not remembered.
  m_current = fix;
  co_return fix;
}

QCoro::Task<LocationService::Position> LocationService::askPlatform() {
  platform::location::DevicePosition& platform = device();
  if (!co_await platform.servicesEnabled()) throw locationRefusal("locationDisabled");
  LocationPermission permission = co_await platform.checkPermission();
  // Only a plain Denied leads to a prompt. DeniedForever skips it and is caught below, where the
  // check also covers a member who chooses it in the prompt.
  if (permission == LocationPermission::Denied) {
    permission = co_await platform.requestPermission();
    if (permission == LocationPermission::Denied) throw locationRefusal("locationDenied");
  }
  if (permission == LocationPermission::DeniedForever)
    throw locationRefusal("locationDeniedForever");
  co_return co_await platform.currentPosition();
}

QCoro::Task<LocationPermission> LocationService::requestPermission() {
  try {
    co_return co_await device().requestPermission();
  } catch (const Error&) {
    co_return LocationPermission::Denied;  // no platform position at all
  }
}

QCoro::Task<std::optional<LocationService::Position>> LocationService::maybeGetPosition() {
  try {
    co_return co_await determinePosition();
  } catch (...) {
    co_return std::nullopt;
  }
}

}  // namespace mrv
