#pragma once

#include <QTest>
#include <functional>

#include "app/look_and_feel_fixture.h"
#include "app/models/activity.h"
#include "app/models/record/global_references.h"
#include "app/services/invitation_service.h"
#include "app/services/notifications/messaging_service.h"
#include "backend/access_rules.h"
#include "backend/embedded_auth.h"
#include "backend/function_host.h"
#include "backend/sqlite_backend.h"
#include "backend/steps/share_link_steps.h"
#include "backend/store_fixture.h"
#include "engine/plugin_registry.h"
#include "platform/caller_identity.h"
#include "platform/functions/callable_functions.h"
#include "platform/store/document_store.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv::test {

// The card's world: the member `host` signed in, a backend file of its own that the app reaches
// under the access rules and through the backend's share-link steps (the test arranges it with the
// backend's full rights), and the fake clock at 2026-01-01 00:00 UTC.
class CardTest : public LookAndFeelTest, protected TaskHelpers {
 protected:
  void SetUp() override {
    LookAndFeelTest::SetUp();
    PluginRegistry::instance().clear();
    PluginRegistry::instance()
        .registrar(QStringLiteral("document_store"))
        .provide(std::make_shared<platform::store::DocumentStore>(
            std::make_shared<backend::SqliteBackend>(workspace.backendFile(), identity,
                                                     backend::AccessRules::builtIn())));
    // The share-link steps the card's share asks for, as the backend runs them.
    backend::registerShareLinkSteps(*functionHost);
    PluginRegistry::instance()
        .registrar(QStringLiteral("callable_functions"))
        .provide(std::make_shared<platform::functions::CallableFunctions>(functionHost, identity));
    models::resetGlobalReferences();
    // The host's member document, as every member has one.
    run(store.doc("users/" + host).set({{"uid", host}}));
    ServiceRegistry::instance().put(std::make_shared<InvitationService>(
        InvitationService::Dependencies{.signedInUid = [this] { return signedIn; }}));
    // What queues the release notices: no pushes or desktop notifications here.
    ServiceRegistry::instance().put(std::make_shared<MessagingService>(MessagingDependencies{
        .store = PluginRegistry::instance().get<platform::store::DocumentStore>(),
        .uid = [this] { return signedIn; }}));
  }
  void TearDown() override {
    OverlayService::instance().clear();
    LookAndFeelTest::TearDown();
    models::resetGlobalReferences();
    PluginRegistry::instance().clear();
  }

  // An activity of the host's in the store, one day ahead and one hour long unless `change` says
  // otherwise.
  models::Activity put(const QString& id,
                       const std::function<void(models::Activity&)>& change = {}) {
    models::Activity a{.uid = host,
                       .name = "Picnic",
                       .createdAt = platform::store::DateTime::now(true),
                       .age = 30,
                       .gender = models::Gender::female};
    a.startedAt = platform::store::DateTime::now(true).addSecs(86400);
    a.duration = 3600;
    a.participants = {host};
    a.icons = {"Food"};
    if (change) change(a);
    run(store.doc("activities/" + id).set(models::toFirestore(a)));
    a.id = id;
    return a;
  }
  platform::store::MapValue doc(const QString& path) { return run(store.doc(path).get()).data(); }
  bool exists(const QString& path) { return run(store.doc(path).get()).exists(); }
  static bool waitFor(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 5000);
  }
  // Answers the newest alert with the action `id` once it shows.
  static void answerAlert(const QString& id) {
    ASSERT_TRUE(waitFor(
        [] { return OverlayService::instance().topLayer(OverlayService::LayerKind::Alert) >= 0; }));
    OverlayService::instance().close(
        OverlayService::instance().topLayer(OverlayService::LayerKind::Alert), id);
  }

  // Closes the newest bottom sheet with `answer` once it shows (a venue search: the venue's id).
  static void answerSheet(const QVariant& answer) {
    ASSERT_TRUE(waitFor(
        [] { return OverlayService::instance().topLayer(OverlayService::LayerKind::Sheet) >= 0; }));
    OverlayService::instance().close(
        OverlayService::instance().topLayer(OverlayService::LayerKind::Sheet), answer);
  }

  // The caller the access rules see: whoever `signedIn` names, signed in for real when it names
  // the host.
  class SignedInIdentity final : public platform::CallerIdentity {
   public:
    SignedInIdentity(const std::optional<QString>& uid, std::shared_ptr<backend::Accounts> accounts,
                     platform::auth::Session host)
        : m_uid(uid), m_hostUid(host.user.uid), m_host(std::move(accounts)) {
      m_host.set(std::move(host));
    }
    QCoro::Task<platform::Caller> currentCaller() override {
      if (m_uid == m_hostUid) co_return co_await m_host.currentCaller();
      co_return platform::Caller{m_uid.value_or(QString()), {}};
    }

   private:
    const std::optional<QString>& m_uid;
    const QString m_hostUid;
    backend::test::MemberIdentity m_host;
  };

  TempWorkspace workspace;
  std::shared_ptr<backend::Accounts> accounts = std::make_shared<backend::Accounts>(
      workspace.backendFile(), backend::Accounts::Options{backend::PasswordHashCost::Minimal, {}});
  const platform::auth::Session hostSession = accounts->createUserWithEmail(
      QStringLiteral("host@example.com"), QStringLiteral("secret-1"), clock().nowMicros());
  const QString host = hostSession.user.uid;
  std::optional<QString> signedIn = host;
  std::shared_ptr<SignedInIdentity> identity =
      std::make_shared<SignedInIdentity>(signedIn, accounts, hostSession);
  std::shared_ptr<backend::SqliteBackend> backend =
      std::make_shared<backend::SqliteBackend>(workspace.backendFile());
  platform::store::DocumentStore store{backend};
  std::shared_ptr<backend::FunctionHost> functionHost = std::make_shared<backend::FunctionHost>(
      store, nullptr, std::make_shared<backend::EmbeddedAuth>(workspace.backendFile()));
};

}  // namespace mrv::test
