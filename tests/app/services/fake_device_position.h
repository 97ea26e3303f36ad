#pragma once

#include "engine/completer.h"
#include "platform/location/device_position.h"

namespace mrv::test {

// A platform whose answers the test sets, counting what was asked. With `answers` false the
// fix never comes, as with a desktop where no position source runs.
class FakeDevicePosition : public platform::location::DevicePosition {
 public:
  QCoro::Task<bool> servicesEnabled() override {
    ++asked;
    co_return enabled;
  }
  QCoro::Task<platform::location::LocationPermission> checkPermission() override {
    ++permissionReads;
    co_return permission;
  }
  QCoro::Task<platform::location::LocationPermission> requestPermission() override {
    ++requests;
    co_return answer;
  }
  QCoro::Task<platform::location::Position> currentPosition() override {
    ++fixes;
    if (!answers) co_await never;
    co_return position;
  }

  bool openLocationSettings() override {
    ++settingsOpened;
    return true;
  }

  bool enabled = true;
  bool answers = true;
  platform::location::LocationPermission permission =
      platform::location::LocationPermission::WhileInUse;
  platform::location::LocationPermission answer =
      platform::location::LocationPermission::WhileInUse;
  platform::location::Position position{48.85, 2.35};
  Completer<> never;
  int asked = 0, permissionReads = 0, requests = 0, fixes = 0, settingsOpened = 0;
};

}  // namespace mrv::test
