/*
 * Checks how LocationService gets a position from the device and what it remembers. A request
 * passes the location switch, then the permission, then a permission prompt if that may still
 * help, and only then waits for a fix. The fake device counts these steps, which shows where a
 * refused request stopped. A first fix is kept and answers later calls, while a failure keeps
 * nothing; the fake clock drives the timeout without real waiting.
 */
#include <gtest/gtest.h>

#include "app/i18n/translator.h"
#include "app/services/fake_device_position.h"
#include "app/services/location_service.h"
#include "engine/fake_clock.h"
#include "support/tasks.h"

namespace mrv::test {
namespace {

using platform::location::LocationPermission;
using platform::location::Position;

class LocationServiceTest : public ::testing::Test, protected TaskHelpers {
 protected:
  FakeClock fakeClock;
  // Members are built in the order of declaration, so the clock must stand before its override and
  // the device before the service that receives it.
  ClockOverride clockOverride{fakeClock};
  std::shared_ptr<FakeDevicePosition> device = std::make_shared<FakeDevicePosition>();
  LocationService service{device};
};

TEST_F(LocationServiceTest, RefusalsFailWithTheirTextAndAskAgainNextTime) {
  const struct {
    const char* name;
    bool enabled;
    LocationPermission permission;
    LocationPermission answer;
    const char* text;
    int permissionReads;
    int requests;
  } cases[] = {
      {"location off: the permission is not read", false, LocationPermission::WhileInUse,
       LocationPermission::WhileInUse, "locationDisabled", 0, 0},
      {"denied, and denied again when asked", true, LocationPermission::Denied,
       LocationPermission::Denied, "locationDenied", 1, 1},
      {"denied, then denied for good when asked", true, LocationPermission::Denied,
       LocationPermission::DeniedForever, "locationDeniedForever", 1, 1},
      {"denied for good: nobody is asked", true, LocationPermission::DeniedForever,
       LocationPermission::WhileInUse, "locationDeniedForever", 1, 0},
  };
  // A new fake and service for each row keep the counters at zero and carry no fix over. In the
  // last row the prompt would grant access, so the refusal shows that it was not used.
  for (const auto& c : cases) {
    auto fake = std::make_shared<FakeDevicePosition>();
    fake->enabled = c.enabled;
    fake->permission = c.permission;
    fake->answer = c.answer;
    LocationService refused(fake);
    EXPECT_EQ(messageOf(refused.determinePosition()), tr(c.text)) << c.name;
    EXPECT_EQ(fake->permissionReads, c.permissionReads) << c.name;
    EXPECT_EQ(fake->requests, c.requests) << c.name;
    // maybeGetPosition() turns the same failure into an empty result. It comes after the counters
    // are checked because it goes through the steps again and would raise them.
    EXPECT_EQ(run(refused.maybeGetPosition()), std::nullopt) << c.name;
    EXPECT_EQ(fake->asked, 2) << c.name << ": no fix is kept, so the next call asks again";
    EXPECT_FALSE(refused.currentPosition()) << c.name;
  }
}

TEST_F(LocationServiceTest, TheFirstFixIsKeptForTheRun) {
  device->permission = LocationPermission::Denied;  // granted when asked
  const Position first = run(service.determinePosition());
  EXPECT_EQ(first.latitude, 48.85);
  // From here the device would refuse or report 1, 1, so the old coordinates can only come from
  // the kept fix.
  device->enabled = false;
  device->position = {1, 1};
  EXPECT_EQ(run(service.determinePosition()).latitude, 48.85);
  EXPECT_EQ(device->asked, 1) << "answered from memory";
  EXPECT_EQ(service.currentPosition()->longitude, 2.35);
}

TEST_F(LocationServiceTest, NoRequestWaitsForeverWhenNoSourceAnswers) {
  device->answers = false;
  std::optional<QString> code;
  // The service and the result are parameters, not captures: the lambda object is gone after this
  // statement, while parameters live in the coroutine's frame. An empty string means success, and
  // no value means still waiting.
  auto waiting = [](LocationService& s, std::optional<QString>& out) -> QCoro::Task<> {
    try {
      co_await s.determinePosition();
      out = QString();
    } catch (const Error& e) {
      out = e.code();
    }
  }(service, code);
  // One millisecond before the limit the request must still be pending; the next one ends it.
  fakeClock.advance(LocationService::kPositionTimeout - Millis(1));
  EXPECT_FALSE(code.has_value());
  fakeClock.advance(Millis(1));
  run(std::move(waiting));
  EXPECT_EQ(code, QString::fromLatin1(errc::kDeadlineExceeded));
  EXPECT_FALSE(service.currentPosition());
}

}  // namespace
}  // namespace mrv::test
