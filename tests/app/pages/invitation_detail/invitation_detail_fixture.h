#pragma once

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "app/look_and_feel_fixture.h"
#include "app/models/activity.h"
#include "app/models/person.h"
#include "app/models/record/global_references.h"
#include "app/services/invitation_service.h"
#include "app/services/notifications/messaging_service.h"
#include "backend/access_rules.h"
#include "backend/embedded_auth.h"
#include "backend/file_store.h"
#include "backend/function_host.h"
#include "backend/sqlite_backend.h"
#include "backend/steps/guest_steps.h"
#include "backend/steps/participation_steps.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"
#include "platform/auth/auth_caller_identity.h"
#include "platform/files/storage_network_access.h"
#include "platform/functions/callable_functions.h"
#include "platform/images/image_compressor.h"
#include "platform/images/image_picker.h"
#include "platform/store/document_store.h"
#include "support/qml_harness.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv::test {

// Members "host", "bob" and "carol" on one backend file. The app reaches it as the signed-in
// member does: through the account client, a store that the access rules guard and the
// participation steps run as the backend runs them. `signInAs` changes the member.
class InvitationDetailTest : public LookAndFeelTest, protected TaskHelpers {
 protected:
  void SetUp() override {
    LookAndFeelTest::SetUp();
    backend::Accounts::Options options;
    options.hashCost = backend::PasswordHashCost::Minimal;
    accounts = std::make_shared<backend::EmbeddedAuth>(workspace.backendFile(), options);
    auth = std::make_shared<platform::auth::Auth>(
        accounts, workspace.profileDir() + QStringLiteral("/auth_session"));
    await(auth->ready());
    auto& plugins = PluginRegistry::instance();
    plugins.clear();
    plugins.registrar(QStringLiteral("auth")).provide(auth);
    const auto identity = std::make_shared<platform::auth::AuthCallerIdentity>();
    plugins.registrar(QStringLiteral("document_store"))
        .provide(std::make_shared<platform::store::DocumentStore>(
            std::make_shared<backend::SqliteBackend>(workspace.backendFile(), identity,
                                                     backend::AccessRules::builtIn())));
    functionHost = std::make_shared<backend::FunctionHost>(backendStore, nullptr, accounts);
    backend::registerParticipationSteps(*functionHost);
    backend::registerGuestSteps(*functionHost, workspace.backendFile());
    plugins.registrar(QStringLiteral("callable_functions"))
        .provide(std::make_shared<platform::functions::CallableFunctions>(functionHost, identity));
    models::resetGlobalReferences();
    ServiceRegistry::instance().put(std::make_shared<InvitationService>(
        InvitationService::Dependencies{.signedInUid = [this]() -> std::optional<QString> {
          if (!auth->currentUser()) return std::nullopt;
          return auth->currentUser()->uid;
        }}));
    // The activity invitations of the invite sheet go out through it.
    ServiceRegistry::instance().put(std::make_shared<MessagingService>(
        MessagingDependencies{.store = plugins.get<platform::store::DocumentStore>(),
                              .uid = [this]() -> std::optional<QString> {
                                if (!auth->currentUser()) return std::nullopt;
                                return auth->currentUser()->uid;
                              }}));
    for (const char* name : {"host", "bob", "carol"}) {
      const QString who = QString::fromLatin1(name);
      uids.insert(
          who, run(auth->createUserWithEmailAndPassword(who + "@example.com", kPassword)).user.uid);
      // The host is verified, so that members who are strangers to it may read what it opens to
      // strangers.
      run(backendStore.doc("users/" + uids[who])
              .set(models::toFirestore(models::Person{
                  .uid = uids[who], .username = who, .isVerified = who == QLatin1String("host")})));
    }
    run(auth->signOut());
  }
  void TearDown() override {
    harness.reset();
    OverlayService::instance().clear();
    LookAndFeelTest::TearDown();
    models::resetGlobalReferences();
    PluginRegistry::instance().clear();
  }

  QString uid(const char* name) const { return uids.value(QString::fromLatin1(name)); }
  // Photos come through the desktop's own file chooser and the platform's image encoder.
  static void useDesktopPhotoPicker() {
    auto& plugins = PluginRegistry::instance();
    plugins.registrar(QStringLiteral("photo_library"))
        .provide<platform::images::ImagePicker>(
            std::make_shared<platform::images::DesktopImagePicker>(
                platform::images::chooseImageFileWithDialog));
    plugins.registrar(QStringLiteral("image_compression"))
        .provide<platform::images::ImageCompressor>(
            std::make_shared<platform::images::QtImageCompressor>());
  }
  void signInAs(const char* name) {
    if (auth->currentUser()) run(auth->signOut());
    if (name)
      run(auth->signInWithEmailAndPassword(QString::fromLatin1(name) + "@example.com", kPassword));
  }
  // A published activity of the host's, open to strangers, an hour from now for two hours, as the
  // backend holds it.
  models::Activity publish(const QString& id,
                           const std::function<void(models::Activity&)>& change = {}) {
    models::Activity a{.uid = uid("host"),
                       .name = "Sunset climbing",
                       .createdAt = platform::store::DateTime::now(true),
                       .age = 30,
                       .gender = models::Gender::female};
    a.state = models::ActivityState::scheduled;
    a.icons = {"Outdoor", "Sports"};
    a.startedAt = platform::store::DateTime::now(true).addSecs(3600);
    a.duration = 7200;
    a.maxParticipants = 6;
    a.address = "North Pier 4, Harbour Town";
    a.description = "Bring shoes. Route map at https://example.com/routes.";
    a.participants = {uid("host")};
    a.groups = {"all"};
    a.allowStrangersToSee = true;
    if (change) change(a);
    run(backendStore.doc("activities/" + id).set(models::toFirestore(a)));
    a.id = id;
    return a;
  }
  platform::store::MapValue stored(const QString& path) {
    return run(backendStore.doc(path).get()).data();
  }
  static bool waitFor(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 5000);
  }

  // The detail page of `activity` with the overlay host over it, as the app shows them.
  void open(const models::Activity& activity) {
    harness.reset();
    OverlayService::instance().clear();
    harness = std::make_unique<QmlHarness>(QSize(430, 880));
    // The app's own storage answers its download URLs in process, as the program's window does.
    harness->engine().setNetworkAccessManagerFactory(&network);
    harness->engine().rootContext()->setContextProperty(QStringLiteral("openedActivity"),
                                                        QVariant::fromValue(activity));
    ASSERT_TRUE(harness->loadData(R"(
import QtQuick
import Marovine
Rectangle {
    width: 430; height: 880
    color: Theme.pageBackground
    InvitationInfoPage { objectName: "page"; anchors.fill: parent; activity: openedActivity }
    OverlayHost { anchors.fill: parent; animated: false }
}
)")) << harness->errors().toStdString();
    harness->waitForFrame();
  }
  QQuickItem* find(const QString& name) const { return findItem(harness->root(), name); }
  QObject* pageLogic() const {
    auto* view = find(QStringLiteral("invitationInfoView"));
    return view ? view->property("logic").value<QObject*>() : nullptr;
  }
  // Scrolls the page so that `item` is on screen (again while the page still grows).
  void reveal(QQuickItem* item) {
    auto* flick = find(QStringLiteral("invitationInfoScroll"));
    auto* content = flick->property("contentItem").value<QQuickItem*>();
    for (int attempt = 0; attempt < 5; ++attempt) {
      const qreal y = item->mapToItem(content, QPointF(0, 0)).y();
      flick->setProperty("contentY", std::max<qreal>(0, y - 300));
      harness->waitForFrame();
      const qreal onScreen = item->mapToScene(QPointF(0, item->height())).y();
      if (onScreen > 0 && onScreen < harness->window().height()) return;
    }
  }
  void clickVisible(const QString& name) {
    QQuickItem* item = nullptr;
    ASSERT_TRUE(waitFor([&] {
      item = find(name);
      return item && item->isVisible();
    })) << name.toStdString();
    reveal(item);
    harness->click(item);
  }
  // Both modes of the screen, scrolled to `shown` when one is named.
  void grabBoth(const QString& name, const QString& shown = {}) {
    for (const bool dark : {false, true}) {
      theme().applyMode(dark ? Theme::Mode::Dark : Theme::Mode::Light);
      QTest::qWait(300);  // the colour transitions of the shared elements
      if (!shown.isEmpty()) reveal(find(shown));
      harness->waitForFrame();
      EXPECT_TRUE(harness->grabTo(
          outputDir() +
          QStringLiteral("/invitation_detail/%1_%2.png").arg(name, dark ? "dark" : "light")));
    }
    theme().applyMode(Theme::Mode::Light);
  }

  static constexpr auto kPassword = "secret-pass-1";
  TempWorkspace workspace;
  std::shared_ptr<backend::SqliteBackend> backendConnection =
      std::make_shared<backend::SqliteBackend>(workspace.backendFile());
  // The backend's own rights, for what the test arranges and checks.
  platform::store::DocumentStore backendStore{backendConnection};
  std::shared_ptr<backend::EmbeddedAuth> accounts;
  std::shared_ptr<platform::auth::Auth> auth;
  std::shared_ptr<backend::FunctionHost> functionHost;
  QHash<QString, QString> uids;
  backend::FileStore files{workspace.backendFile()};
  platform::files::StorageNetworkAccessManagerFactory network{files.downloadServer()};
  std::unique_ptr<QmlHarness> harness;
};

}  // namespace mrv::test
