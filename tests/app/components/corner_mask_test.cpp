#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>

#include "app/look_and_feel_fixture.h"
#include "support/qml_harness.h"

namespace mrv {
namespace {

using CornerMaskTest = test::LookAndFeelTest;

// A red picture under masks in the white of the page: the four corners rounded, or the bottom
// ones left square as a chat bubble's tail wants.
TEST_F(CornerMaskTest, PaintsThePageOverTheRoundedCornersOnly) {
  const struct {
    const char* corners;
    bool squareBottomLeft;
    bool squareBottomRight;
  } cases[] = {{"round", false, false}, {"left_tail", true, false}, {"right_tail", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.corners);
    test::QmlHarness harness(QSize(120, 100));
    ASSERT_TRUE(harness.loadData(
        QStringLiteral(R"(
import QtQuick
import Marovine
Rectangle {
    color: "white"
    Rectangle { x: 10; y: 10; width: 100; height: 80; color: "red" }
    CornerMask {
        x: 10; y: 10; width: 100; height: 80
        radius: 20
        color: "white"
        squareBottomLeft: %1
        squareBottomRight: %2
    }
}
)")
            .arg(c.squareBottomLeft ? "true" : "false", c.squareBottomRight ? "true" : "false")
            .toUtf8()))
        << harness.errors().toStdString();
    ASSERT_TRUE(harness.waitForFrame());
    const QImage grab = harness.grab().convertToFormat(QImage::Format_RGB32);
    const auto red = [&](int x, int y) { return QColor(grab.pixel(x, y)) == QColor(Qt::red); };
    const auto white = [&](int x, int y) { return QColor(grab.pixel(x, y)) == QColor(Qt::white); };
    // The tip of each corner, then just inside the arc along its diagonal (20 - 20/√2 ≈ 5.9).
    EXPECT_TRUE(white(11, 11));
    EXPECT_TRUE(white(108, 11));
    EXPECT_EQ(red(11, 88), c.squareBottomLeft);
    EXPECT_EQ(red(108, 88), c.squareBottomRight);
    EXPECT_TRUE(red(10 + 8, 10 + 8));
    EXPECT_TRUE(red(110 - 9, 10 + 8));
    // The edges between the corners and the middle show the picture.
    for (const QPoint p :
         {QPoint(60, 10), QPoint(60, 89), QPoint(10, 50), QPoint(109, 50), QPoint(60, 50)})
      EXPECT_TRUE(red(p.x(), p.y())) << p.x() << "," << p.y();
  }
}

}  // namespace
}  // namespace mrv
