#include <gtest/gtest.h>

#include <QCoreApplication>

#include "main_road/main_road_scenario.h"
#include "support/temp_workspace.h"

namespace mrv::test::main_road {
namespace {

// A member with something in every area opens every page of the program, and every sheet, menu,
// panel and dialog a member opens on them, in the light and the dark mode: each draws without a
// QML warning, a page that failed to load, a raw translation key or text in another language,
// and no guard keeps one closed (the grabs go to test-output/route-sweep/sweep).
TEST(MainRoad, EveryScreenOpensAndDrawsCleanly) {
  TempWorkspace workspace;
  const ScenarioResult result = runRouteSweep(
      QStringLiteral(MAROVINE_MAIN_ROAD_MEMBER), workspace.root(),
      QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output/route-sweep"));
  EXPECT_TRUE(result.failure.isEmpty()) << result.failure.toStdString();
}

}  // namespace
}  // namespace mrv::test::main_road
