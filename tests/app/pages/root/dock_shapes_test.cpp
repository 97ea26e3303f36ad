#include <gtest/gtest.h>

#include "app/pages/root/cookie_shape.h"
#include "app/pages/root/corner_frame.h"
#include "app/pages/root/nav_dock_notch_border.h"

namespace mrv {
namespace {

TEST(DockShapesTest, TheAddSlotsCornersLeaveAGapInTheMiddleOfEachSide) {
  EXPECT_NEAR(CornerFrame::armLength(54, 12.6), 5.35, 1e-9);
  // A radius larger than the frame allows is cut to half the inner width.
  EXPECT_NEAR(CornerFrame::armLength(54, 100), (42 - 42 - 6.1) / 2, 1e-9);
  const QPainterPath frame = CornerFrame::path(QSizeF(54, 54), 12.6);
  const QRectF bounds = frame.boundingRect();
  EXPECT_NEAR(bounds.left(), 6, 1e-6);
  EXPECT_NEAR(bounds.right(), 48, 1e-6);
  // Four brackets, none touching the middle of a side.
  EXPECT_EQ(frame.toSubpathPolygons().size(), 4);
  for (const QPolygonF& bracket : frame.toSubpathPolygons()) {
    for (const QPointF& point : bracket) {
      const bool onVerticalMiddle =
          std::abs(point.y() - 27) < 3 && (point.x() < 7 || point.x() > 47);
      const bool onHorizontalMiddle =
          std::abs(point.x() - 27) < 3 && (point.y() < 7 || point.y() > 47);
      EXPECT_FALSE(onVerticalMiddle || onHorizontalMiddle) << point.x() << "," << point.y();
    }
  }
}

TEST(DockShapesTest, TheCookieHoldsTheIconAndLeavesTheCornersAndSideMiddlesOut) {
  const QPainterPath cookie = CookieShape::path(QSizeF(64, 64));
  EXPECT_TRUE(cookie.contains(QPointF(32, 32)));
  EXPECT_TRUE(cookie.contains(QPointF(10, 10)));  // the soft corners are in
  for (const QPointF outside : {QPointF(0.5, 0.5), QPointF(63.5, 63.5), QPointF(32, 2),
                                QPointF(2, 32), QPointF(62, 32), QPointF(32, 62)}) {
    EXPECT_FALSE(cookie.contains(outside)) << outside.x() << "," << outside.y();
  }
}

TEST(DockShapesTest, TheDockEdgeIsStraightUnlessTheNotchIsOverHalfAPixel) {
  const QRectF dock(0, 0, 400, 80);
  const struct {
    double scale;
    bool notched;
  } cases[] = {{0, false}, {0.015, false}, {0.5, true}, {1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    const NavDockNotchBorder border{.notchScale = c.scale, .notchRadius = 32};
    const QPainterPath outline = border.outerPath(dock);
    // Under the top edge's centre: cut away by a notch, inside the plain rectangle.
    EXPECT_EQ(outline.contains(QPointF(200, 8)), !c.notched);
    EXPECT_TRUE(outline.contains(QPointF(200, 70)));
    EXPECT_TRUE(outline.contains(QPointF(20, 2)));
    EXPECT_EQ(outline.boundingRect(), dock);
  }
  // The full notch reaches 32 down; half of it 16.
  const QPainterPath full = NavDockNotchBorder{.notchScale = 1}.outerPath(dock);
  EXPECT_FALSE(full.contains(QPointF(200, 31)));
  EXPECT_TRUE(full.contains(QPointF(200, 33)));
  EXPECT_TRUE(NavDockNotchBorder{.notchScale = 0.5}.outerPath(dock).contains(QPointF(200, 17)));
}

// Beside the circle the edge bends down in a shoulder that starts 16 beyond the radius and
// meets the circle where its tangent points at the shoulder's corner, on both sides alike.
TEST(DockShapesTest, TheNotchMeetsTheEdgeInSoftShoulders) {
  const QRectF dock(0, 0, 400, 80);
  const QPainterPath outline = NavDockNotchBorder{.notchScale = 1}.outerPath(dock);
  for (const double side : {-1.0, 1.0}) {
    SCOPED_TRACE(side);
    // Outside the circle (34 from the centre) but under the shoulder.
    EXPECT_FALSE(outline.contains(QPointF(200 + side * 34, 1)));
    // Beyond the shoulder's start at 48 the edge is straight.
    EXPECT_TRUE(outline.contains(QPointF(200 + side * 50, 1)));
    // The shoulder reaches the circle about 7.8 down, 31 from the centre.
    EXPECT_FALSE(outline.contains(QPointF(200 + side * 30.5, 7)));
    EXPECT_TRUE(outline.contains(QPointF(200 + side * 33, 8)));
  }
  // Half the scale halves every length: the notch opens 24 either side of the centre.
  const QPainterPath half = NavDockNotchBorder{.notchScale = 0.5}.outerPath(dock);
  EXPECT_TRUE(half.contains(QPointF(175, 0.5)));
  EXPECT_FALSE(half.contains(QPointF(183, 0.5)));
}

TEST(DockShapesTest, NotchBordersScaleAndInterpolateValueByValue) {
  const NavDockNotchBorder a{.side = {Qt::black, 2}, .notchScale = 0, .notchRadius = 32};
  const NavDockNotchBorder b{.side = {Qt::white, 4}, .notchScale = 1, .notchRadius = 16};
  const NavDockNotchBorder half = NavDockNotchBorder::lerp(a, b, 0.5);
  EXPECT_DOUBLE_EQ(half.notchScale, 0.5);
  EXPECT_DOUBLE_EQ(half.notchRadius, 24);
  EXPECT_DOUBLE_EQ(half.side.width, 3);
  EXPECT_EQ(NavDockNotchBorder::lerp(a, b, 0), a);
  EXPECT_EQ(NavDockNotchBorder::lerp(a, b, 1), b);
  // Growing from no border: radius and side width from nothing; the scale stays.
  const NavDockNotchBorder grown = b.lerpFromNothing(0.25);
  EXPECT_DOUBLE_EQ(grown.notchRadius, 4);
  EXPECT_DOUBLE_EQ(grown.side.width, 1);
  EXPECT_DOUBLE_EQ(grown.notchScale, 1);
  EXPECT_EQ(b.lerpToNothing(0), b);
  EXPECT_EQ(a.copyWith({Qt::red, 1}).side, (NavDockNotchBorder::Side{Qt::red, 1}));
  // The inner path lies the side's width inside the outer one.
  EXPECT_EQ(b.innerPath(QRectF(0, 0, 100, 50)).boundingRect(), QRectF(4, 4, 92, 42));
}

}  // namespace
}  // namespace mrv
