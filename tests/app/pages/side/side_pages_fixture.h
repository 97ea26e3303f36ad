#pragma once

#include <QQuickItem>
#include <QTest>
#include <memory>

#include "../explore/explore_population.h"
#include "app/look_and_feel_fixture.h"
#include "app/models/record/global_references.h"
#include "app/services/overlay/overlay_service.h"
#include "backend/accounts.h"
#include "backend/embedded_auth.h"
#include "backend/steps/bot_binding_steps.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"
#include "platform/auth/auth_caller_identity.h"
#include "support/qml_harness.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv::test {

using namespace platform::store;

// The drawer's side pages as the app wires them: members with accounts on one backend file, the
// profile's account client signed in as one of them, its connection (under the access rules) as
// the document store and the backend's steps called as that member. The clock stands at
// kNowSeconds.
class SidePagesTest : public LookAndFeelTest, protected TaskHelpers {
 protected:
  // A stored time `days` before the fake clock's now.
  static Timestamp daysAgo(int days) {
    return Timestamp::fromMicros(FakeClock::kDefaultStartMicros - days * 86'400'000'000LL);
  }

  void SetUp() override {
    LookAndFeelTest::SetUp();
    population = std::make_unique<ExplorePopulation>(workspace.backendFile());
    backend::registerBotBindingSteps(*population->steps());
    backend::Accounts::Options options;
    options.hashCost = backend::PasswordHashCost::Minimal;
    auth = std::make_shared<platform::auth::Auth>(
        std::make_shared<backend::EmbeddedAuth>(workspace.backendFile(), options),
        workspace.profileDir() + QStringLiteral("/auth_session"));
    run(auth->ready());
    auto identity = std::make_shared<platform::auth::AuthCallerIdentity>();
    auto& plugins = PluginRegistry::instance();
    plugins.clear();
    plugins.registrar(QStringLiteral("auth")).provide(auth);
    plugins.registrar(QStringLiteral("document_store"))
        .provide(std::make_shared<DocumentStore>(std::make_shared<backend::SqliteBackend>(
            workspace.backendFile(), identity, backend::AccessRules::builtIn())));
    plugins.registrar(QStringLiteral("callable_functions"))
        .provide(std::make_shared<platform::functions::CallableFunctions>(population->steps(),
                                                                          identity));
    models::resetGlobalReferences();
  }
  void TearDown() override {
    harness.reset();
    OverlayService::instance().clear();
    LookAndFeelTest::TearDown();
    models::resetGlobalReferences();
    PluginRegistry::instance().clear();
  }

  void signInAs(const char* name) {
    run(auth->signInWithEmailAndPassword(QString::fromLatin1(name) + "@example.com",
                                         QStringLiteral("secret-1")));
  }
  // `page` (a QML type of the app) filling a phone-sized window, with the overlay host on top.
  void open(const char* page) {
    harness = std::make_unique<QmlHarness>(QSize(430, 880));
    ASSERT_TRUE(harness->loadData(
        QByteArray("import QtQuick\nimport Marovine\n"
                   "Rectangle { width: 430; height: 880; color: Theme.pageBackground\n  ") +
        page +
        " { objectName: \"pageUnderTest\"; anchors.fill: parent }\n"
        "  OverlayHost { anchors.fill: parent; animated: false } }\n"))
        << harness->errors().toStdString();
    harness->waitForFrame();
  }
  QQuickItem* find(const QString& name) { return findItem(harness->root(), name); }
  // The controller the page made for itself.
  template <class Logic>
  Logic* logicOfPage() {
    QQuickItem* page = find(QStringLiteral("pageUnderTest"));
    return page ? qobject_cast<Logic*>(page->property("logic").value<QObject*>()) : nullptr;
  }
  QString textOf(const char* name) {
    return find(QLatin1String(name))->property("text").toString();
  }
  static bool waitFor(const std::function<bool()>& condition, int ms = 5000) {
    return QTest::qWaitFor(condition, ms);
  }

  TempWorkspace workspace;
  std::unique_ptr<ExplorePopulation> population;
  std::shared_ptr<platform::auth::Auth> auth;
  std::unique_ptr<QmlHarness> harness;
};

}  // namespace mrv::test
