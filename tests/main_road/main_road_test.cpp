#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include "main_road/main_road_scenario.h"
#include "support/loopback_server.h"
#include "support/temp_workspace.h"

namespace mrv::test::main_road {
namespace {

// Two members meet through an invitation, each in a running copy of the program of their own on
// one backend file: sign-up, publishing, Explore, a join request, a desktop notification and the
// inbox, the activity's room with its unread badge, and the cancel with its notice.
TEST(MainRoad, TwoMembersMeetThroughAnInvitation) {
  TempWorkspace workspace;
  const ScenarioResult result = runMainRoad(
      QStringLiteral(MAROVINE_MAIN_ROAD_MEMBER), workspace.root(),
      QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output/main-road"));
  EXPECT_TRUE(result.failure.isEmpty()) << result.failure.toStdString();
  // What each step took, for reading a slow run; the benchmark measures them (mainroad_bench).
  for (const StepTime& step : result.steps)
    std::printf("%-28s %6lld ms\n", qPrintable(step.name), static_cast<long long>(step.ms));
  for (auto it = result.rssPeakMb.cbegin(); it != result.rssPeakMb.cend(); ++it)
    std::printf("%-28s %6.1f MB peak\n", qPrintable(it.key()), it.value());
}

// The same meeting with each app on the network server's remote adapter, a profile folder each
// and no backend file at all (only the server's address): the server on loopback carries every
// service, and neither app makes a backend of its own. The card's
// sheets close before their writes are answered, so the next sheet reads its card from the app's
// own pending writes, as it does on the embedded file.
TEST(MainRoad, TwoMembersMeetThroughTheNetworkServer) {
  TempWorkspace workspace;
  LoopbackServer server(workspace.path(QStringLiteral("backend.sqlite")), {}, {}, true);
  const QString certificate = workspace.path(QStringLiteral("server.crt"));
  QFile out(certificate);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(LoopbackServer::pem().certificate);
  out.close();
  const ScenarioResult result = runMainRoad(
      QStringLiteral(MAROVINE_MAIN_ROAD_MEMBER), workspace.root(),
      QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output/main-road-server"),
      server.url().toString(), certificate);
  EXPECT_TRUE(result.failure.isEmpty()) << result.failure.toStdString();
}

}  // namespace
}  // namespace mrv::test::main_road
