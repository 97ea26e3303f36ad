#pragma once

#include <QSet>
#include <memory>

#include "app/models/person.h"
#include "app/models/record/global_references.h"
#include "app/services/launch_hints_service.h"
#include "app/services/member_session.h"
#include "app/services/public_id_service.h"
#include "app/services/push_binding_service.h"
#include "app/services/session_restore_service.h"
#include "app/services/session_security_service.h"
#include "app/services/user_service.h"
#include "backend/embedded_auth.h"
#include "backend/function_host.h"
#include "backend/steps/account_steps.h"
#include "backend/store_fixture.h"
#include "engine/fake_clock.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "platform/auth/auth.h"
#include "platform/functions/callable_functions.h"
#include "platform/keystore/secure_store.h"
#include "platform/messaging/push_client.h"
#include "platform/notifications/local_notifications.h"
#include "platform/prefs/file_preferences.h"

inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace mrv::test {

using namespace mrv::platform::store;

// The device's push client: a token, the topics it listens to, and a hand-driven refresh.
class FakePushClient : public platform::PushClient {
 public:
  std::optional<QString> deviceToken = QStringLiteral("push-token-1");
  QSet<QString> topics;
  int deletedTokens = 0;
  std::function<void(const QString&)> refresh;

  QCoro::Task<std::optional<QString>> token() override { co_return deviceToken; }
  Subscription onTokenRefresh(std::function<void(const QString&)> listener) override {
    refresh = std::move(listener);
    return Subscription([this] { refresh = nullptr; });
  }
  QCoro::Task<> subscribeToTopic(QString topic) override {
    topics.insert(topic);
    co_return;
  }
  QCoro::Task<> unsubscribeFromTopic(QString topic) override {
    topics.remove(topic);
    co_return;
  }
  QCoro::Task<> deleteToken() override {
    deviceToken.reset();
    ++deletedTokens;
    co_return;
  }
};

// The desktop's shown notifications: how many times all were taken down.
class DeviceNotifications : public platform::notifications::LocalNotifications {
 public:
  int shown = 0;
  int cancelledAll = 0;

  QCoro::Task<> show(platform::notifications::LocalNotification) override {
    ++shown;
    co_return;
  }
  QCoro::Task<> cancel(int) override { co_return; }
  QCoro::Task<> cancelAll() override {
    ++cancelledAll;
    shown = 0;
    co_return;
  }
  Subscription onResponse(
      std::function<void(const platform::notifications::NotificationResponse&)>) override {
    return {};
  }
};

// The account service on a workspace's backend file, with the cheapest password hashing.
inline std::shared_ptr<backend::EmbeddedAuth> testAccounts(const TempWorkspace& workspace) {
  backend::Accounts::Options options;
  options.hashCost = backend::PasswordHashCost::Minimal;
  return std::make_shared<backend::EmbeddedAuth>(workspace.backendFile(), options);
}

// A ready account client of one profile of the workspace.
inline std::shared_ptr<platform::auth::Auth> authClient(
    const std::shared_ptr<backend::EmbeddedAuth>& accounts, const TempWorkspace& workspace,
    const QString& profile = QStringLiteral("default")) {
  auto client = std::make_shared<platform::auth::Auth>(
      accounts, workspace.profileDir(profile) + QStringLiteral("/auth_session"));
  await(client->ready());
  return client;
}

// Whoever one device's account client has signed in, as the backend's services see the caller.
class DeviceCaller final : public platform::CallerIdentity {
 public:
  explicit DeviceCaller(std::shared_ptr<platform::auth::Auth> auth) : m_auth(std::move(auth)) {}
  QCoro::Task<platform::Caller> currentCaller() override {
    if (!m_auth->currentUser()) co_return platform::Caller{};
    const QString uid = m_auth->currentUser()->uid;
    auto token = m_auth->getIdToken();
    const QString idToken = co_await std::move(token);
    co_return platform::Caller{uid, idToken};
  }

 private:
  std::shared_ptr<platform::auth::Auth> m_auth;
};

// The server-side steps of the member session (the public id), run on the workspace's backend
// file with the backend's rights, called as the device's signed-in account.
inline std::shared_ptr<platform::functions::CallableFunctions> sessionSteps(
    const std::shared_ptr<backend::EmbeddedAuth>& accounts, const TempWorkspace& workspace,
    const std::shared_ptr<platform::auth::Auth>& auth) {
  auto host = std::make_shared<backend::FunctionHost>(
      DocumentStore(std::make_shared<backend::SqliteBackend>(workspace.backendFile())), nullptr,
      accounts);
  backend::registerAccountSteps(*host);
  return std::make_shared<platform::functions::CallableFunctions>(
      host, std::make_shared<DeviceCaller>(auth));
}

// One app instance: its own profile (auth session, preferences, key store, push client) on the
// shared backend file, with the member session registered as start-up registers it.
struct Device {
  Device(const std::shared_ptr<backend::EmbeddedAuth>& accounts, const TempWorkspace& workspace,
         const QString& profile)
      : auth(authClient(accounts, workspace, profile)),
        prefs(std::make_shared<platform::FilePreferences>(workspace.profileDir(profile) +
                                                          QStringLiteral("/preferences.json"))),
        keys(std::make_shared<platform::MemorySecureStore>()),
        push(std::make_shared<FakePushClient>()),
        restore(&registry.put(std::make_shared<SessionRestoreService>(registry, auth))),
        service(
            &registerMemberSession(registry, {.auth = auth,
                                              .prefs = prefs,
                                              .push = push,
                                              .keys = keys,
                                              .functions = sessionSteps(accounts, workspace, auth),
                                              .notifications = notifications})),
        security(registry.find<SessionSecurityService>()),
        hints(registry.find<LaunchHintsService>()) {
    // As start-up installs it: a sign-in elsewhere signs this device out.
    security.onRemoteLoginDetected = [this](const QString&) {
      return service->forceRemoteLogout();
    };
  }
  ~Device() { registry.reset(); }

  // Until the background work of the session and of the services that follow it is done.
  void settled() {
    await(service->settled());
    await(registry.find<PushBindingService>().settled());
    await(registry.find<PublicIdService>().settled());
  }

  std::shared_ptr<platform::auth::Auth> auth;
  std::shared_ptr<platform::FilePreferences> prefs;
  std::shared_ptr<platform::MemorySecureStore> keys;
  std::shared_ptr<FakePushClient> push;
  std::shared_ptr<DeviceNotifications> notifications = std::make_shared<DeviceNotifications>();
  ServiceRegistry registry;
  SessionRestoreService* restore = nullptr;
  UserService* service = nullptr;
  SessionSecurityService& security;
  LaunchHintsService& hints;
};

class ServicesTest : public backend::test::StoreTest {
 protected:
  ServicesTest() : clockOverride(fakeClock), accounts(testAccounts(workspace)) {
    PluginRegistry::instance().clear();
    PluginRegistry::instance()
        .registrar(QStringLiteral("document_store"))
        .provide(std::make_shared<DocumentStore>(backend));
    models::resetGlobalReferences();
  }
  ~ServicesTest() override {
    devices.clear();
    models::resetGlobalReferences();
    PluginRegistry::instance().clear();
  }

  Device& device(const QString& profile = QStringLiteral("default")) {
    devices.push_back(std::make_unique<Device>(accounts, workspace, profile));
    return *devices.back();
  }
  // Signs the device in with e-mail and password (creating the account the first time).
  QString signIn(Device& d, const QString& email = QStringLiteral("ann@example.com")) {
    const QString password = QStringLiteral("secret-pass-1");
    try {
      return run(d.auth->signInWithEmailAndPassword(email, password)).user.uid;
    } catch (const Error&) {
      return run(d.auth->createUserWithEmailAndPassword(email, password)).user.uid;
    }
  }
  void advance(std::chrono::milliseconds by) { fakeClock.advance(by); }
  MapValue stored(const QString& path) { return run(store.doc(path).get()).data(); }

  FakeClock fakeClock;
  ClockOverride clockOverride;
  std::shared_ptr<backend::EmbeddedAuth> accounts;
  std::vector<std::unique_ptr<Device>> devices;
};

}  // namespace mrv::test
