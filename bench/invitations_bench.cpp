// The invitations tab's figure: BENCH <name> <value> <unit>.
//
// invitations.tab_open_ms  the tab of a member with 200 invitations, from making its page to the
//                          first frame drawn with the list (median of 15 openings)
//
// The page runs in a window of this process on Qt's offscreen platform with the software
// renderer, against a backend file of its own.
#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <memory>

#include "app/models/activity.h"
#include "app/models/record/global_references.h"
#include "app/pages/root/children/invitations/invitations_logic.h"
#include "app/services/invitation_service.h"
#include "app/theme/fonts.h"
#include "app/theme/system_appearance.h"
#include "app/theme/theme.h"
#include "backend/sqlite_backend.h"
#include "bench_report.h"
#include "bench_views.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "platform/store/document_store.h"
#include "support/tasks.h"

using namespace mrv;
using namespace mrv::platform::store;

namespace {

constexpr int kInvitations = 200;
constexpr int kRuns = 15;
constexpr auto kHost = "host";

void seed(DocumentStore& store) {
  const models::ActivityState states[] = {models::ActivityState::scheduled,
                                          models::ActivityState::incomplete,
                                          models::ActivityState::finished};
  for (int start = 0; start < kInvitations; start += 100) {
    WriteBatch batch = store.batch();
    for (int i = start; i < start + 100; ++i) {
      models::Activity a{.uid = kHost,
                         .name = QStringLiteral("Invitation %1").arg(i),
                         .createdAt = DateTime::now(true).addSecs(-60 * i),
                         .age = 30,
                         .gender = models::Gender::female};
      a.state = states[i % 3];
      a.startedAt = DateTime::now(true).addSecs(3600 * (i + 1));
      a.duration = 3600;
      a.address = QStringLiteral("Pier %1").arg(i);
      a.icons = {QStringLiteral("Music"), QStringLiteral("Food")};
      a.participants = {QString::fromLatin1(kHost)};
      batch.set(store.doc(QStringLiteral("activities/a%1").arg(i)), models::toFirestore(a));
    }
    mrv::test::await(batch.commit());
  }
}

// One opening: a new controller and page, until the first frame drawn with the whole list.
double openOnce(QQmlEngine& engine) {
  QQuickWindow window;
  window.resize(430, 880);
  window.show();
  QElapsedTimer timer;
  timer.start();
  auto& logic = ServiceRegistry::instance().put(
      std::make_shared<InvitationsLogic>(InvitationsLogic::Dependencies{
          .member = [] { return std::optional<models::Person>(models::Person{.uid = kHost}); }}));
  std::unique_ptr<QObject> page = bench::openPage(engine, window, "InvitationsPage");
  bool drawn = false;
  const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] {
    if (logic.status() == InvitationsLogic::Ready &&
        logic.invitations()->rowCount() == kInvitations)
      drawn = true;
  });
  while (!drawn) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    window.update();
  }
  const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  QObject::disconnect(connection);
  mrv::test::await(logic.settled());
  page.reset();
  ServiceRegistry::instance().remove<InvitationsLogic>();
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  bench::drawOffscreenInSoftware();
  QGuiApplication app(argc, argv);
  QTemporaryDir folder;
  auto store = bench::useStoreAndLightTheme(folder.filePath(QStringLiteral("backend.sqlite")));
  ServiceRegistry::instance().put(std::make_shared<InvitationService>(
      InvitationService::Dependencies{.signedInUid = [] { return QString::fromLatin1(kHost); }}));
  seed(*store);

  QQmlEngine engine;
  engine.addImportPath(QStringLiteral(MAROVINE_QML_DIR));
  openOnce(engine);  // warm-up: QML types, fonts, the backend's caches
  QList<double> runs;
  for (int i = 0; i < kRuns; ++i) runs.append(openOnce(engine));
  bench::report("invitations.tab_open_ms", bench::median(runs), "ms");
  ServiceRegistry::instance().reset();
  models::resetGlobalReferences();
  PluginRegistry::instance().clear();
  return 0;
}
