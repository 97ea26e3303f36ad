#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <functional>
#include <memory>
#include <optional>

#include "backend/accounts.h"
#include "backend/sqlite_backend.h"
#include "engine/clock.h"
#include "engine/error.h"
#include "platform/caller_identity.h"
#include "platform/store/document_store.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv::backend::test {

using namespace mrv::platform::store;

// A member with an account on the backend file ("<name>@example.com", password "secret-1"), as a
// caller whose ID token (issued now, on the app clock) the backend's services verify.
inline platform::Caller enrolMember(const QString& backendFile, const QString& name) {
  Accounts accounts(backendFile, {PasswordHashCost::Minimal, {}});
  const auto session = accounts.createUserWithEmail(
      name + QStringLiteral("@example.com"), QStringLiteral("secret-1"), clock().nowMicros());
  return {session.user.uid, accounts.getIdToken(session.token, clock().nowMicros()).token};
}

// The signed-in member as the app's account client gives it: an ID token kept until it expires
// at the fake clock's now, however far a test moves the clock. A session holds one token at a
// time, so a new one is asked for only when the last has expired (as the account client does):
// minting one per call would void a token another request is still carrying.
class MemberIdentity final : public platform::CallerIdentity {
 public:
  explicit MemberIdentity(std::shared_ptr<Accounts> accounts) : m_accounts(std::move(accounts)) {}
  void set(std::optional<platform::auth::Session> session) {
    m_session = std::move(session);
    m_token = {};
  }
  QCoro::Task<platform::Caller> currentCaller() override {
    if (!m_session) co_return platform::Caller{};
    const qint64 now = mrv::clock().nowMicros();
    if (m_token.token.isEmpty() || m_token.expiresAtMillis * 1000 <= now)
      m_token = m_accounts->getIdToken(m_session->token, now);
    co_return platform::Caller{m_session->user.uid, m_token.token};
  }

 private:
  std::shared_ptr<Accounts> m_accounts;
  std::optional<platform::auth::Session> m_session;
  platform::auth::IdToken m_token;
};

// A store on a fresh backend file of its own.
class StoreTest : public ::testing::Test, protected mrv::test::TaskHelpers {
 protected:
  StoreTest() : backend(std::make_shared<SqliteBackend>(workspace.backendFile())), store(backend) {}

  static QStringList ids(const QuerySnapshot& snapshot) {
    QStringList out;
    for (const auto& d : snapshot.docs()) out.append(d.id());
    return out;
  }
  static bool waitFor(const std::function<bool()>& condition, int ms = 5000) {
    return QTest::qWaitFor(condition, ms);
  }

  mrv::test::TempWorkspace workspace;
  std::shared_ptr<SqliteBackend> backend;
  DocumentStore store;
};

}  // namespace mrv::backend::test
