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
#include "platform/remote/remote_store.h"
#include "platform/store/document_store.h"
#include "support/loopback_server.h"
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

// A member enrolled before (maybe by another process of the test) signing in again.
inline platform::Caller signInMember(const QString& backendFile, const QString& name) {
  Accounts accounts(backendFile, {PasswordHashCost::Minimal, {}});
  const auto session =
      accounts.signIn(platform::auth::AuthCredential::emailPassword(
                          name + QStringLiteral("@example.com"), QStringLiteral("secret-1")),
                      clock().nowMicros());
  return {session.user.uid, accounts.getIdToken(session.token, clock().nowMicros()).token};
}

// What the member's app reads and writes on the backend file: the member's own rights, checked by
// the built-in access rules.
inline std::shared_ptr<DocumentStore> memberStore(const QString& backendFile,
                                                  const platform::Caller& caller) {
  return std::make_shared<DocumentStore>(std::make_shared<SqliteBackend>(
      backendFile, std::make_shared<platform::FixedCallerIdentity>(caller),
      AccessRules::builtIn()));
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

// Which adapter a store suite runs on: the embedded file itself, or a network server on loopback
// over the same file (the same rules checked by the same code, through the remote adapter).
enum class Adapter { Embedded, Remote };

inline std::string adapterName(const ::testing::TestParamInfo<Adapter>& info) {
  return info.param == Adapter::Embedded ? "Embedded" : "Remote";
}

// A store on a fresh backend file of its own, with the backend's rights; on the remote adapter a
// signed-out connection to a server whose rules allow everything, so the store's own semantics
// are what is checked.
class StoreTest : public ::testing::Test, protected mrv::test::TaskHelpers {
 protected:
  explicit StoreTest(Adapter adapter = Adapter::Embedded)
      : adapter(adapter),
        server(adapter == Adapter::Remote
                   ? std::make_unique<mrv::test::LoopbackServer>(
                         workspace.backendFile(), mrv::test::LoopbackServer::openRules())
                   : nullptr),
        backend(adapter == Adapter::Remote
                    ? std::shared_ptr<StoreBackend>(
                          std::make_shared<platform::remote::RemoteStoreBackend>(server->connect()))
                    : std::make_shared<SqliteBackend>(workspace.backendFile())),
        store(backend) {}

  // A member's connection, checked by the built-in rules: to the embedded file, or (remote) its
  // own connection to the server, which checks the rules as the member its token proves.
  std::shared_ptr<DocumentStore> connectAs(std::shared_ptr<platform::CallerIdentity> identity) {
    if (adapter == Adapter::Remote) {
      if (!rulesServer)
        rulesServer = std::make_unique<mrv::test::LoopbackServer>(workspace.backendFile(),
                                                                  AccessRules::builtIn());
      return std::make_shared<DocumentStore>(std::make_shared<platform::remote::RemoteStoreBackend>(
          rulesServer->connect(std::move(identity))));
    }
    return std::make_shared<DocumentStore>(std::make_shared<SqliteBackend>(
        workspace.backendFile(), std::move(identity), AccessRules::builtIn()));
  }

  static QStringList ids(const QuerySnapshot& snapshot) {
    QStringList out;
    for (const auto& d : snapshot.docs()) out.append(d.id());
    return out;
  }
  static bool waitFor(const std::function<bool()>& condition, int ms = 5000) {
    return QTest::qWaitFor(condition, ms);
  }

  const Adapter adapter;
  mrv::test::TempWorkspace workspace;
  std::unique_ptr<mrv::test::LoopbackServer> server;
  std::unique_ptr<mrv::test::LoopbackServer> rulesServer;
  std::shared_ptr<StoreBackend> backend;
  DocumentStore store;
};

// A store suite that runs on both adapters.
class BothAdapters : public StoreTest, public ::testing::WithParamInterface<Adapter> {
 protected:
  BothAdapters() : StoreTest(GetParam()) {}
  // For a test of the embedded file itself (its indexes, its file, its worker).
  bool embeddedOnly() const { return adapter != Adapter::Embedded; }
};

#define MAROVINE_BOTH_ADAPTERS(suite)                                                      \
  INSTANTIATE_TEST_SUITE_P(, suite, ::testing::Values(Adapter::Embedded, Adapter::Remote), \
                           adapterName)

}  // namespace mrv::backend::test
