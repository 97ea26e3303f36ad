#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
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

// An app instance in another process (tests/platform/cloud/cloud_test_helper.cpp).
class Instance {
 public:
  explicit Instance(const QStringList& arguments) {
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(CLOUD_TEST_HELPER),
                    QStringList{QStringLiteral("listen")} + arguments);
  }
  ~Instance() {
    m_process.kill();
    m_process.waitForFinished(5000);
  }
  // Waits for a line that starts with `prefix`; gives the rest of it.
  QString waitForLine(const QString& prefix) {
    QString found;
    (void)QTest::qWaitFor(
        [&] {
          while (found.isEmpty() && m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            m_lines.append(line);
            if (line.startsWith(prefix)) found = line.mid(prefix.size());
          }
          return !found.isEmpty() || m_process.state() == QProcess::NotRunning;
        },
        20000);
    return found;
  }
  QStringList linesStartingWith(const QString& prefix) const {
    return m_lines.filter(QRegularExpression(u'^' + prefix));
  }

 private:
  QProcess m_process;
  QStringList m_lines;
};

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
