#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <functional>
#include <memory>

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
