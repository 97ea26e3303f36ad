// A member's profile: BENCH <name> <value> <unit>.
//
// profile.open_ms   a member with 50 invitations for all friends and 500 friends, opened by one
//                   of those friends: from making the page's controller and view to the first
//                   frame drawn with the member's name and the cards of the invitations tab
//                   (median of 5 openings)
//
// The page runs in a window of this process on Qt's offscreen platform with the software
// renderer, against a backend file of its own, through the viewer's connection (the access rules
// judging every read, the backend's steps answering mutual friends and groups).
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <memory>

#include "app/models/record/global_references.h"
#include "app/pages/user_info/user_info_logic.h"
#include "app/services/invitation_service.h"
#include "backend/access_rules.h"
#include "backend/accounts.h"
#include "backend/embedded_auth.h"
#include "backend/function_host.h"
#include "backend/sqlite_backend.h"
#include "backend/steps/explore_steps.h"
#include "backend/stored_documents.h"
#include "bench_report.h"
#include "bench_views.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "platform/caller_identity.h"
#include "platform/functions/callable_functions.h"
#include "platform/store/document_store.h"
#include "support/tasks.h"

using namespace mrv;
using namespace mrv::platform::store;

namespace {

constexpr int kFriends = 500;
constexpr int kInvitations = 50;
constexpr int kRuns = 5;
constexpr int kDrainMs = 500;
constexpr int kGiveUpMs = 20'000;
const QString kHost = QStringLiteral("host");

QString friendUid(int i) {
  return QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0'));
}

// The host, its friends (the viewer among them) and its invitations, with the backend's rights.
void seed(DocumentStore& store, const QString& viewer) {
  WriteBatch batch = store.batch();
  int pending = 0;
  const auto set = [&](const QString& path, const MapValue& data) {
    batch.set(store.doc(path), data);
    if (++pending >= 400) {
      test::await(batch.commit());
      batch = store.batch();
      pending = 0;
    }
  };
  set("users/" + kHost, {{"uid", kHost},
                         {"username", "Host"},
                         {"is_verified", true},
                         {"languages", Value::array({"English", "Eesti"})},
                         {"sports", Value::array({"Climbing", "Sailing"})}});
  QStringList everyone{viewer};
  for (int i = 0; i < kFriends - 1; ++i) everyone.append(friendUid(i));
  for (const QString& uid : everyone) {
    if (uid != viewer) set("users/" + uid, {{"uid", uid}, {"username", uid}});
    set("friends/" + backend::friendshipDocId(kHost, uid),
        {{"users", Value::array({std::min(kHost, uid), std::max(kHost, uid)})},
         {"friendship_kind", "friend"}});
    set(backend::friendListPath(uid), {{"uids", Value(QStringList{kHost})}});
  }
  set(backend::friendListPath(kHost), {{"uids", Value(everyone)}});
  for (int i = 0; i < kInvitations; ++i) {
    set(QStringLiteral("activities/a%1").arg(i, 3, 10, QLatin1Char('0')),
        {{"uid", kHost},
         {"name", QStringLiteral("Invitation %1").arg(i)},
         {"state", "scheduled"},
         {"invisible", false},
         {"deleted_at", Value()},
         {"groups", Value::array({"all"})},
         {"allow_strangers_to_see", false},
         {"participants", Value::array({kHost})},
         {"created_at", Timestamp{1'700'000'000 + i, 0}},
         {"started_at", Timestamp{1'900'000'000 + i * 60, 0}},
         {"duration", 3600},
         {"icons", Value::array({"Music"})},
         {"age", 30},
         {"gender", "female"},
         {"languages", Value::array({"English"})}});
  }
  if (pending > 0) test::await(batch.commit());
}

struct Viewer {
  QString uid;
  std::shared_ptr<DocumentStore> store;
  std::shared_ptr<platform::functions::CallableFunctions> functions;
};

// One opening: a new controller and view, until the first frame drawn with the cards.
double openOnce(QQmlEngine& engine, const Viewer& viewer) {
  QQuickWindow window;
  window.resize(430, 880);
  window.show();
  QElapsedTimer timer;
  timer.start();
  auto& logic = ServiceRegistry::instance().put(
      std::make_shared<UserInfoLogic>(
          kHost, std::nullopt, std::nullopt, std::nullopt,
          UserInfoLogic::Dependencies{
              .store = viewer.store,
              .functions = viewer.functions,
              .signedInUid = [uid = viewer.uid] { return std::optional(uid); }}),
      PutOptions{.tag = UserInfoLogic::tagFor(kHost, std::nullopt, std::nullopt, std::nullopt)});
  engine.rootContext()->setContextProperty(QStringLiteral("profileLogic"), &logic);
  QQmlComponent component(&engine);
  component.setData(
      "import QtQuick\nimport Marovine\n"
      "UserInfoView { width: 430; height: 880; logic: profileLogic }",
      QUrl());
  std::unique_ptr<QObject> page(component.create());
  auto* item = qobject_cast<QQuickItem*>(page.get());
  if (!item) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    std::exit(1);
  }
  item->setParentItem(window.contentItem());
  bool drawn = false;
  const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] {
    if (logic.status() == QLatin1String("ready") && logic.invitations().size() == kInvitations)
      drawn = true;
  });
  while (!drawn) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    window.update();
    if (timer.elapsed() > kGiveUpMs) {
      std::fprintf(stderr, "the profile did not open: %s, invitations %s (%lld) %s\n",
                   qPrintable(logic.status()), qPrintable(logic.invitationsStatus()),
                   static_cast<long long>(logic.invitations().size()),
                   qPrintable(logic.invitationsError()));
      std::exit(1);
    }
  }
  const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  QObject::disconnect(connection);
  page.reset();
  ServiceRegistry::instance().remove<UserInfoLogic>(
      UserInfoLogic::tagFor(kHost, std::nullopt, std::nullopt, std::nullopt));
  // What the closed page still had in flight (viewed marks, photos of mutual friends) ends within
  // a moment; the next opening starts on an idle backend.
  QElapsedTimer drain;
  drain.start();
  while (drain.elapsed() < kDrainMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  bench::drawOffscreenInSoftware();
  QGuiApplication app(argc, argv);
  QTemporaryDir folder;
  const QString file = folder.filePath(QStringLiteral("backend.sqlite"));
  auto own = bench::useStoreAndLightTheme(file);
  backend::Accounts accounts(file, {.hashCost = backend::PasswordHashCost::Minimal});
  const auto session =
      accounts.createUserWithEmail(QStringLiteral("viewer@example.org"),
                                   QStringLiteral("bench-password"), mrv::clock().nowMicros());
  const QString me = session.user.uid;
  test::await(own->doc("users/" + me).set({{"uid", me}, {"username", "viewer"}}));
  seed(*own, me);
  const platform::Caller caller{me,
                                accounts.getIdToken(session.token, mrv::clock().nowMicros()).token};
  auto identity = std::make_shared<platform::FixedCallerIdentity>(caller);
  auto host = std::make_shared<backend::FunctionHost>(
      *own, nullptr, std::make_shared<backend::EmbeddedAuth>(file));
  backend::registerExploreSteps(*host);
  const Viewer viewer{me,
                      std::make_shared<DocumentStore>(std::make_shared<backend::SqliteBackend>(
                          file, identity, backend::AccessRules::builtIn())),
                      std::make_shared<platform::functions::CallableFunctions>(host, identity)};
  PluginRegistry::instance().clear();
  PluginRegistry::instance().registrar(QStringLiteral("document_store")).provide(viewer.store);
  models::resetGlobalReferences();

  // The invitation cards' footers ask it whether the viewer takes part.
  ServiceRegistry::instance().put(std::make_shared<InvitationService>(
      InvitationService::Dependencies{.signedInUid = [me] { return std::optional(me); }}));
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral(MAROVINE_QML_DIR));
  openOnce(engine, viewer);  // warm-up: QML types, fonts, the backend's caches
  QList<double> runs;
  for (int i = 0; i < kRuns; ++i) runs.append(openOnce(engine, viewer));
  bench::report("profile.open_ms", bench::median(runs), "ms");
  ServiceRegistry::instance().reset();
  return 0;
}
