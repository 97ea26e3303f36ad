#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <functional>
#include <memory>

#include "engine/clock.h"
#include "engine/error.h"
#include "engine/fake_clock.h"
#include "platform/caller_identity.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv::backend::test {

// A temporary backend file and profile, the fake clock, and a caller the test signs in and out.
class CloudTest : public ::testing::Test, protected mrv::test::TaskHelpers {
 protected:
  static constexpr auto kMember = "member0000000000000000000001";

  static bool waitFor(const std::function<bool()>& condition, int ms = 10000) {
    return QTest::qWaitFor(condition, ms);
  }

  void signIn(const QString& uid = QString::fromLatin1(kMember)) {
    identity->set(platform::Caller{uid, QStringLiteral("token-of-") + uid});
  }
  void signOut() { identity->set({}); }

  mrv::test::TempWorkspace workspace;
  FakeClock fakeClock;
  ClockOverride clockOverride{fakeClock};
  std::shared_ptr<platform::FixedCallerIdentity> identity =
      std::make_shared<platform::FixedCallerIdentity>();
};

}  // namespace mrv::backend::test
