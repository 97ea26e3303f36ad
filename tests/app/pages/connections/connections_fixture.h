/*
 * Sets up a backend in a temporary workspace, with accounts, documents and callable functions on
 * one file, and puts the app's global services on top of it for the connection page tests. Two
 * stores open that file: `admin` without a caller or rules, for writing and checking data, and the
 * app's own, which is held to the access rules for whoever `identity` names. A test typically
 * creates members with `join`, links them with `edge`, chooses the viewer with `viewAs` and loads
 * QML with `show`. The globals are process-wide, so SetUp and TearDown both clear them.
 */
#pragma once

#include <QCoreApplication>
#include <QHash>
#include <QQmlContext>
#include <QQuickItem>
#include <memory>

#include "app/i18n/translator.h"
#include "app/look_and_feel_fixture.h"
#include "app/models/record/global_references.h"
#include "app/navigation/routes.h"
#include "app/pages/fake_guard_session.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/profile_connections_service.h"
#include "app/services/user_service.h"
#include "backend/access_rules.h"
#include "backend/embedded_auth.h"
#include "backend/function_host.h"
#include "backend/sqlite_backend.h"
#include "backend/steps/connection_steps.h"
#include "backend/steps/people_steps.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"
#include "platform/caller_identity.h"
#include "platform/functions/callable_functions.h"
#include "support/qml_harness.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

// GoogleTest finds PrintTo by argument-dependent lookup. QString lives in the global namespace, so
// this overload must too; inside mrv::test it would not be found.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace mrv::test {

// Members on one backend file under the real access rules, and the app's globals (store, account
// client, functions client, member service, router) as the running app has them for whoever
// views. `admin` writes the fixtures with the backend's own rights.
class ConnectionsTest : public LookAndFeelTest, protected TaskHelpers {
 protected:
  struct Member {
    std::shared_ptr<platform::auth::Auth> auth;
    QString uid;
  };

  void SetUp() override {
    LookAndFeelTest::SetUp();
    backend::Accounts::Options options;
    // Each `join` hashes a password, so the cheapest setting keeps the setup quick.
    options.hashCost = backend::PasswordHashCost::Minimal;
    accounts = std::make_shared<backend::EmbeddedAuth>(workspace.backendFile(), options);
    admin = std::make_unique<platform::store::DocumentStore>(
        std::make_shared<backend::SqliteBackend>(workspace.backendFile()));
    auto& plugins = PluginRegistry::instance();
    plugins.clear();
    // This store shares the `identity` object with the functions client below, so one
    // `identity->set` in viewAs changes the caller for both.
    plugins.registrar(QStringLiteral("document_store"))
        .provide(std::make_shared<platform::store::DocumentStore>(
            std::make_shared<backend::SqliteBackend>(workspace.backendFile(), identity,
                                                     backend::AccessRules::builtIn())));
    // The functions work on the admin store, so their own writes do not pass through the viewer's
    // access rules; who is calling reaches them through `identity`.
    auto host = std::make_shared<backend::FunctionHost>(*admin, nullptr, accounts);
    backend::registerConnectionSteps(*host);
    backend::registerPeopleSteps(*host);
    plugins.registrar(QStringLiteral("callable_functions"))
        .provide(std::make_shared<platform::functions::CallableFunctions>(host, identity));
    models::resetGlobalReferences();
    // The registry owns the router; the member is a plain pointer to it and is valid only while it
    // stays registered.
    router = &ServiceRegistry::instance().put(std::make_shared<MarovineRouter>(session));
  }
  void TearDown() override {
    // The QML goes first, while the services and plugins its items use are still registered.
    // Pending events then run before the rest is taken down.
    harness.reset();
    QCoreApplication::processEvents();
    LookAndFeelTest::TearDown();
    models::resetGlobalReferences();
    PluginRegistry::instance().clear();
  }

  // A member with an account and a document holding `fields` besides its uid.
  QString join(const QString& name, platform::store::MapValue fields = {}) {
    // Each member keeps a session file in a profile directory of their own, so several can be
    // signed in side by side.
    Member m{.auth = std::make_shared<platform::auth::Auth>(
                 accounts, workspace.profileDir(name) + QStringLiteral("/auth_session"))};
    await(m.auth->ready());
    m.uid = run(m.auth->createUserWithEmailAndPassword(name + "@example.com", "secret-pass-1"))
                .user.uid;
    // Written last, so a "uid" passed in `fields` cannot differ from the account's. The username,
    // in contrast, is only a default: a caller's value stays.
    fields.insert(QStringLiteral("uid"), platform::store::Value(m.uid));
    if (!fields.contains(QStringLiteral("username")))
      fields.insert(QStringLiteral("username"), platform::store::Value(name));
    run(admin->doc("users/" + m.uid).set(fields));
    members.insert(name, m);
    return m.uid;
  }
  // An unknown name gives an empty string, not an error, so `join` has to come before any use of
  // the uid.
  QString uid(const QString& name) const { return members.value(name).uid; }
  // Writes a connection straight into the store. A friendship has no direction: its two uids are
  // sorted, so (ann, bob) and (bob, ann) name the same document. A follow keeps its direction,
  // with the follower first in both the id and `users`.
  void edge(const QString& from, const QString& to, bool follow) {
    QStringList users{uid(from), uid(to)};
    if (!follow) std::sort(users.begin(), users.end());
    const QString id = follow ? "follow_" + users[0] + "_" + users[1] : users.join("-");
    run(admin->doc("friends/" + id)
            .set({{"users", platform::store::Value(users)},
                  {"friendship_kind", follow ? "follow" : "friend"},
                  {"created_at", platform::store::Timestamp{1'700'000'000, 0}}}));
  }

  // The viewer from here on: its account client, its caller identity and its member record (as
  // the member service holds it once signed in); "" for a visitor without an account.
  void viewAs(const QString& name) {
    auto& registry = ServiceRegistry::instance();
    // Drops the earlier viewer's service first, so a visitor is left with none at all.
    registry.remove<UserService>({}, true);
    if (name.isEmpty()) {
      auto visitor = std::make_shared<platform::auth::Auth>(
          accounts, workspace.profileDir("visitor") + QStringLiteral("/auth_session"));
      await(visitor->ready());
      PluginRegistry::instance().registrar(QStringLiteral("auth")).provide(visitor);
      identity->set(platform::Caller{});
      session->user.reset();
      session->member.reset();
      return;
    }
    // The name must have joined already: on a missing key `operator[]` inserts an empty Member,
    // whose `auth` is null.
    const Member& m = members[name];
    PluginRegistry::instance().registrar(QStringLiteral("auth")).provide(m.auth);
    identity->set(platform::Caller{m.uid, run(m.auth->getIdToken())});
    auto& users = registry.put(std::make_shared<UserService>(m.auth, nullptr));
    users.setCurrent(models::Person{.uid = m.uid, .username = name});
    session->signInComplete(m.uid);
  }

  void show(const QByteArray& qml, QSize size = QSize(430, 880)) {
    // Replaces the harness, so item pointers taken from an earlier `show` must not be used
    // afterwards.
    harness = std::make_unique<QmlHarness>(size);
    // ASSERT in a helper returns only from the helper. When the QML fails to load, the failure is
    // recorded but the calling test goes on.
    ASSERT_TRUE(harness->loadData("import QtQuick\nimport Marovine\n" + qml))
        << harness->errors().toStdString();
    harness->waitForFrame();
  }
  // A missing item is reported as a failure and returned as null, so a caller that uses the result
  // directly relies on the name being there.
  QQuickItem* item(const QString& name) const {
    QQuickItem* found = harness->find(name);
    EXPECT_TRUE(found) << name.toStdString();
    return found;
  }
  QString textOf(const QString& name) const {
    QQuickItem* found = item(name);
    return found ? found->property("text").toString() : QString();
  }

  // The texts of the toasts on screen, oldest first.
  static QStringList toasts() {
    QAbstractItemModel* model = OverlayService::instance().toasts();
    // The role is looked up by its name, so the helper does not depend on the model's role
    // numbers.
    const int textRole = model->roleNames().key("text");
    QStringList out;
    for (int row = 0; row < model->rowCount(); ++row)
      out.append(model->index(row, 0).data(textRole).toString());
    return out;
  }

  // Declared first and so destroyed last, after the accounts and the store that were opened on its
  // file.
  TempWorkspace workspace;
  std::shared_ptr<backend::EmbeddedAuth> accounts;
  std::unique_ptr<platform::store::DocumentStore> admin;
  std::shared_ptr<platform::FixedCallerIdentity> identity =
      std::make_shared<platform::FixedCallerIdentity>();
  std::shared_ptr<FakeGuardSession> session = std::make_shared<FakeGuardSession>();
  MarovineRouter* router = nullptr;
  QHash<QString, Member> members;
  std::unique_ptr<QmlHarness> harness;
};

}  // namespace mrv::test
