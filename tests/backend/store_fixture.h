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
#include "support/pg_test_location.h"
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

// Which adapter a store suite runs on: the embedded file itself, a network server on loopback
// over the same file (the same rules checked by the same code, through the remote adapter), or
// the embedded store's code on a PostgreSQL database in place of the file.
enum class Adapter { Embedded, Remote, Postgres };

inline std::string adapterName(const ::testing::TestParamInfo<Adapter>& info) {
  switch (info.param) {
    case Adapter::Embedded:
      return "Embedded";
    case Adapter::Remote:
      return "Remote";
    case Adapter::Postgres:
      break;
  }
  return "Postgres";
}

// Where a suite's store lives: a fresh schema of the test program's PostgreSQL cluster, or the
// workspace's backend file. A machine without PostgreSQL skips the test, and one whose cluster
// fails fails it, saying why (its set-up then runs on the file, harmlessly).
inline QString storeLocation(Adapter adapter, const mrv::test::TempWorkspace& workspace) {
  if (adapter != Adapter::Postgres) return workspace.backendFile();
  const QString location = mrv::test::freshPgLocation();
  return location.isEmpty() ? workspace.backendFile() : location;
}

// A store on a fresh backend file of its own, with the backend's rights; on the remote adapter a
// signed-out connection to a server whose rules allow everything, so the store's own semantics
// are what is checked.
class StoreTest : public ::testing::Test, protected mrv::test::TaskHelpers {
 protected:
  explicit StoreTest(Adapter adapter = Adapter::Embedded)
      : adapter(adapter),
        location(storeLocation(adapter, workspace)),
        server(adapter == Adapter::Remote ? std::make_unique<mrv::test::LoopbackServer>(
                                                location, mrv::test::LoopbackServer::openRules())
                                          : nullptr),
        backend(adapter == Adapter::Remote
                    ? std::shared_ptr<StoreBackend>(
                          std::make_shared<platform::remote::RemoteStoreBackend>(server->connect()))
                    : std::make_shared<SqliteBackend>(location)),
        store(backend) {}

  // A member's connection, checked by the built-in rules: to the embedded file, or (remote) its
  // own connection to the server, which checks the rules as the member its token proves.
  std::shared_ptr<DocumentStore> connectAs(std::shared_ptr<platform::CallerIdentity> identity) {
    if (adapter == Adapter::Remote) {
      if (!rulesServer)
        rulesServer = std::make_unique<mrv::test::LoopbackServer>(location, AccessRules::builtIn());
      return std::make_shared<DocumentStore>(std::make_shared<platform::remote::RemoteStoreBackend>(
          rulesServer->connect(std::move(identity))));
    }
    return std::make_shared<DocumentStore>(
        std::make_shared<SqliteBackend>(location, std::move(identity), AccessRules::builtIn()));
  }

  // Another client with the store's rights: a second connection to the file (as another process
  // has), or a second connection to the server.
  DocumentStore otherConnection() const {
    if (adapter == Adapter::Remote)
      return DocumentStore(
          std::make_shared<platform::remote::RemoteStoreBackend>(server->connect()));
    return DocumentStore(std::make_shared<SqliteBackend>(location));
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
  const QString location;  // the store's: the backend file, or a PostgreSQL schema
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

// The program of the PostgreSQL suites compiles the same suites on that store alone, so the
// embedded ones stay fast.
#ifdef MAROVINE_STORE_ON_POSTGRES
#define MAROVINE_BOTH_ADAPTERS(suite) \
  INSTANTIATE_TEST_SUITE_P(, suite, ::testing::Values(Adapter::Postgres), adapterName)
#else
#define MAROVINE_BOTH_ADAPTERS(suite)                                                      \
  INSTANTIATE_TEST_SUITE_P(, suite, ::testing::Values(Adapter::Embedded, Adapter::Remote), \
                           adapterName)
#endif

}  // namespace mrv::backend::test
