/*
 * Checks the mascots' motion twice: first as plain functions of a progress value from 0 to 1, then
 * on the real QML item. The view test repeats the shoulder point that the pure test pins for a
 * width of 260, so a change to that geometry has to reach both.
 */
#include <gtest/gtest.h>

#include <QQuickItem>

#include "app/components/mascot_motion.h"
#include "app/look_and_feel_fixture.h"
#include "support/qml_harness.h"

namespace mrv {
namespace {

TEST(MascotMotionTest, TheFaceTipCrossFadesAndSwellsOverItsLoop) {
  struct Case {
    qreal v;
    qreal clear;  // the face-clear frame's opacity; the covered one's is 1 - clear
    qreal scale;
  };
  // Opacity is eased but scale is linear in each half: at 0.125, a quarter into the swell, the
  // scale is 1 + 0.05 * 0.25 = 1.0125, while the opacity is only 0.12916.
  const Case cases[] = {
      {0, 0, 1},          {0.125, 0.12916, 1.0125},  // ease-in-out, not linear
      {0.25, 0.5, 1.025}, {0.5, 1, 1.05},           {0.75, 0.5, 1.025}, {0.999, 0, 1},
  };
  for (const Case& c : cases) {
    const FaceTipStep step = FaceTipStep::at(c.v);
    EXPECT_NEAR(step.clearOpacity, c.clear, 0.005) << c.v;
    EXPECT_NEAR(step.coverOpacity, 1 - c.clear, 0.005) << c.v;
    EXPECT_NEAR(step.clearScale, c.scale, 0.0005) << c.v;
  }
}

TEST(MascotMotionTest, TheHandSwingsFromMinus22To3DegreesAboutTheScaledShoulder) {
  EXPECT_NEAR(LumoWave::handAngle(0), -22, 1e-9);
  EXPECT_NEAR(LumoWave::handAngle(0.5), -9.5, 1e-6);
  // The same easing over a 25 degree swing: 3.229 - 22 is about -18.77.
  EXPECT_NEAR(LumoWave::handAngle(0.25), 25 * 0.12916 - 22, 0.01);
  EXPECT_NEAR(LumoWave::handAngle(1), 3, 1e-9);
  const QPointF pivot = MascotMotion::lumoPivot(260);
  EXPECT_NEAR(pivot.x(), 212.5185, 1e-4);
  EXPECT_NEAR(pivot.y(), 111.87615, 1e-4);
}

class MascotViewsTest : public test::LookAndFeelTest {};

TEST_F(MascotViewsTest, TheWavingMascotKeepsItsAspectAndTurnsItsHandAboutTheShoulder) {
  test::QmlHarness harness(QSize(300, 400));
  ASSERT_TRUE(harness.loadData(R"(
import QtQuick
import Marovine
Item { LumoWaveAnimation { objectName: "lumo"; width: 260 } }
)")) << harness.errors().toStdString();
  QQuickItem* lumo = test::findItem(harness.root(), QStringLiteral("lumo"));
  ASSERT_NE(lumo, nullptr);
  EXPECT_NEAR(lumo->height(), 260 / 0.7901594754556712, 0.01);
  // Held still at the end of the swing.
  lumo->findChild<QObject*>(QStringLiteral("mascotLoop"))->setProperty("running", false);
  // Set only after the loop has stopped, or its next tick could overwrite the value.
  lumo->setProperty("progress", 1.0);
  QQuickItem* hand = test::findItem(lumo, QStringLiteral("lumoHand"));
  const QPointF pivot(212.5185, 111.87615);
  // The pivot stays where it is; the hand's tip above it moves.
  EXPECT_LT(QLineF(hand->mapToItem(lumo, pivot), pivot).length(), 0.01);
  // A point 111.876 straight above the pivot moves right by 111.876 * sin(3 degrees), about 5.86.
  const QPointF turned = hand->mapToItem(lumo, QPointF(pivot.x(), 0));
  EXPECT_NEAR(turned.x(), pivot.x() + pivot.y() * std::sin(qDegreesToRadians(3.0)), 0.01);
}

}  // namespace
}  // namespace mrv
