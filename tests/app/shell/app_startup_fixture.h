/*
 * Sets up the surroundings in which app start-up can run inside a test: a plug-in registry filled
 * with fake, in-memory or workspace-backed parts, and process-wide state wiped before and after.
 * The constructor registers the plug-ins, a test may then adjust them, and startUp() drives
 * runAppStartup to its end, after which registered() gives access to the services that start-up
 * put into the registry. The fixture keeps shared pointers to its plug-ins, so a test can prepare
 * what start-up reads and inspect what it wrote.
 */
#pragma once

#include <gtest/gtest.h>

#include <QLocale>
#include <memory>

#include "app/look_and_feel_fixture.h"
#include "app/models/person.h"
#include "app/models/record/global_references.h"
#include "app/services/launch_hints_service.h"
#include "app/services/performance_reporter_service.h"
#include "app/services/services_fixture.h"
#include "app/services/session_restore_service.h"
#include "app/services/session_security_service.h"
#include "app/services/user_service.h"
#include "app/shell/app_shell.h"
#include "app/shell/app_startup.h"
#include "engine/error_sink.h"
#include "platform/appcheck/app_check.h"
#include "platform/crash/crash_reporter.h"

namespace mrv::test {

// Attestation that answers with a given token, fails, or never answers (no network).
class FakeAppCheck : public platform::appcheck::AppCheck {
 public:
  enum class Answer { Token, Empty, Fail, Never };
  Answer answer = Answer::Token;
  // The tests leave this uncompleted, so a getToken that awaits it stays suspended until the
  // caller stops waiting.
  Completer<QString> never;
  bool tokenAsked = false;

  QCoro::Task<> activate() override { co_return; }
  QCoro::Task<QString> getToken(bool) override {
    // Set before the switch, so a test can tell that the request has arrived even when no answer
    // follows.
    tokenAsked = true;
    switch (answer) {
      case Answer::Token:
        co_return QStringLiteral("token-123");
      case Answer::Empty:
        co_return QString();
      case Answer::Fail:
        throw Error(QStringLiteral("unavailable"), QStringLiteral("offline"));
      case Answer::Never:
        co_return co_await never;
    }
    co_return QString();
  }
  QCoro::Task<QString> getLimitedUseToken() override { co_return QString(); }
};

// Every plug-in start-up reads, on a fresh backend; the process-wide state of the app shell
// cleared, as in a new process.
class AppStartupTest : public ServicesTest {
 protected:
  AppStartupTest()
      : auth(authClient(accounts, workspace)),
        prefs(std::make_shared<MemoryPreferences>()),
        crash(std::make_shared<platform::crash::CrashReporter>(workspace.profileDir())) {
    // The members, including those with default values further down, are already built when this
    // body runs, so they can be registered here.
    registerPlugins(true);
    resetProcessState();
  }
  void registerPlugins(bool withStore) {
    auto& plugins = PluginRegistry::instance();
    // Clearing first makes a second call replace the whole set: registerPlugins(false) leaves no
    // store behind from the constructor's call, and registerPlugins(true) drops extra plug-ins
    // that a test added.
    plugins.clear();
    if (withStore)
      plugins.registrar(QStringLiteral("document_store"))
          .provide(std::make_shared<DocumentStore>(backend));
    plugins.registrar(QStringLiteral("auth")).provide(auth);
    plugins.registrar(QStringLiteral("preferences")).provide<platform::Preferences>(prefs);
    plugins.registrar(QStringLiteral("app_check")).provide<platform::appcheck::AppCheck>(appCheck);
    plugins.registrar(QStringLiteral("crash_reports")).provide(crash);
    plugins.registrar(QStringLiteral("push_messaging")).provide<platform::PushClient>(push);
    plugins.registrar(QStringLiteral("secure_storage")).provide<platform::SecureStore>(keys);
  }
  // A cleanup that throws should stop the run.
  ~AppStartupTest() override {  // NOLINT(bugprone-exception-escape)
    // The start-up login runs on unawaited; it must end before the services it uses go.
    if (auto* hints = ServiceRegistry::instance().tryFind<LaunchHintsService>())
      run(hints->awaitPendingStartupLoginIfAny());
    // Comes after the login has ended, because that login can itself lead to the monitoring
    // stopped here.
    if (auto* security = ServiceRegistry::instance().tryFind<SessionSecurityService>())
      await(security->stopMonitoring());
    resetProcessState();
  }
  // Also usable in the middle of a test to imitate a second launch: the plug-ins and what they
  // have stored stay, while the services and the error sink go.
  void resetProcessState() {
    ServiceRegistry::instance().reset();
    PerformanceReporterService::resetProcessStateForTests();
    AppShell::resetProcessStateForTests();
    setErrorSink({});
  }

  // Runs start-up to its end; true when it showed the root view.
  bool startUp(const QString& deviceLocale = QStringLiteral("de_AT")) {
    bool shown = false;
    const bool handedOver = run(runAppStartup({.buildNumber = QStringLiteral("7"),
                                               .deviceLocale = QLocale(deviceLocale),
                                               .showRoot = [&] { shown = true; }}));
    // The return value and the showRoot callback must tell the same story, so this is checked on
    // each run, including those expected to fail.
    EXPECT_EQ(handedOver, shown);
    return shown;
  }
  template <class T>
  static T& registered() {
    return ServiceRegistry::instance().find<T>();
  }
  // Signs in as the sign-in pages do: the account, then this device's one-device token.
  QString signInHere() {
    QString uid = run(auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"),
                                                           QStringLiteral("secret-pass-1")))
                      .user.uid;
    run(models::personsRef().doc(uid).reference().set(models::Person{.uid = uid}.toJson()));
    // This short-lived service works on the same auth and keys that start-up receives as plug-ins,
    // so a later start-up meets the login registered here.
    SessionSecurityService security(auth, keys);
    run(security.registerLogin(uid));
    return uid;
  }

  std::shared_ptr<platform::auth::Auth> auth;
  std::shared_ptr<MemoryPreferences> prefs;
  std::shared_ptr<FakeAppCheck> appCheck = std::make_shared<FakeAppCheck>();
  std::shared_ptr<platform::crash::CrashReporter> crash;
  std::shared_ptr<FakePushClient> push = std::make_shared<FakePushClient>();
  std::shared_ptr<platform::MemorySecureStore> keys =
      std::make_shared<platform::MemorySecureStore>();
};

}  // namespace mrv::test
