#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <functional>
#include <memory>

#include "backend/accounts.h"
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
  static bool waitFor(const std::function<bool()>& condition, int ms = 10000) {
    return QTest::qWaitFor(condition, ms);
  }

  // A member with an account in the backend file, as its client calls: its uid and a fresh ID
  // token that the backend verifies.
  platform::Caller newMember(const QString& name) {
    Accounts accounts(workspace.backendFile(), {PasswordHashCost::Minimal, {}});
    const qint64 now = fakeClock.nowMicros();
    const auto session =
        accounts.createUserWithEmail(name + QStringLiteral("@example.com"), "secret-1", now);
    return {session.user.uid, accounts.getIdToken(session.token, now).token};
  }
  // The member the test acts as when it names none; made on first use.
  const platform::Caller& member() {
    if (m_member.uid.isEmpty()) m_member = newMember(QStringLiteral("member"));
    return m_member;
  }

  void signIn() { identity->set(member()); }
  void signIn(const platform::Caller& caller) { identity->set(caller); }
  void signOut() { identity->set({}); }

  mrv::test::TempWorkspace workspace;
  FakeClock fakeClock;
  ClockOverride clockOverride{fakeClock};
  std::shared_ptr<platform::FixedCallerIdentity> identity =
      std::make_shared<platform::FixedCallerIdentity>();

 private:
  platform::Caller m_member;
};

}  // namespace mrv::backend::test
