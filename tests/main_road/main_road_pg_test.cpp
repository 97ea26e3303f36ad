#include <gtest/gtest.h>

#include <QCoreApplication>

#include "main_road/main_road_scenario.h"
#include "support/pg_test_location.h"
#include "support/temp_workspace.h"

namespace mrv::test::main_road {
namespace {

// Alice and Bob, each in a copy of the program on a machine of their own, meet through the network
// server on PostgreSQL: sign-up with a photo from the file chooser and the face check, an
// invitation found on Explore, asked for and accepted; a text, a picture, a voice message and a
// mention in its room; a friendship made from the room; the invitation's QR card kept as a picture
// that reads back as its link; and the cancel, seen on every screen that showed the invitation.
TEST(MainRoad, TwoMachinesMeetThroughTheServerOnPostgreSQL) {
  const QString store = freshPgLocation();
  if (store.isEmpty()) return;
  TempWorkspace workspace;
  const ScenarioResult result = runTwoMachines(
      QStringLiteral(MAROVINE_MAIN_ROAD_MEMBER), QStringLiteral(MAROVINE_SERVER_TOOL), store,
      workspace.root(),
      QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output/main-road-2"));
  EXPECT_TRUE(result.failure.isEmpty()) << result.failure.toStdString();
  // What each step took, for reading a slow run; the benchmark measures them (mainroad_bench).
  for (const StepTime& step : result.steps)
    std::printf("%-32s %6lld ms\n", qPrintable(step.name), static_cast<long long>(step.ms));
}

}  // namespace
}  // namespace mrv::test::main_road
