#include <gtest/gtest.h>

#include "app/pages/root/cookie_shape.h"
#include "app/pages/root/corner_frame.h"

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

}  // namespace
}  // namespace mrv
