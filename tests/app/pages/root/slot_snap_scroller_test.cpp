#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/pages/root/slot_snap_scroller.h"
#include "engine/fake_clock.h"

namespace mrv {
namespace {

using namespace std::chrono_literals;

TEST(SlotSnapScrollerTest, SlotsShareTheBarAtMostFiveAtATime) {
  const struct {
    int visible;
    double width;
  } cases[] = {{4, 93.75}, {5, 75}, {6, 75}, {7, 75}, {1, 375}, {0, 375}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(SlotSnapScroller::slotWidth(375, c.visible), c.width);
}

// A 375-wide dock: slots of 75; ten slots scroll over 375.
TEST(SlotSnapScrollerTest, AReleaseComesToRestOnTheSlotThePositionAndSpeedChoose) {
  const double extent = SlotSnapScroller::slotExtent(375);
  ASSERT_DOUBLE_EQ(extent, 75);
  const struct {
    double offset;
    double velocity;
    double max;
    double rest;
  } cases[] = {
      {30, 0, 150, 0},          // a slow drag of 30 snaps back
      {45, 0, 150, 75},         // of 45 moves on by one slot
      {45, 249, 150, 75},       // below the fling speed: the nearest slot
      {150, 300, 375, 225},     // a fling from exactly two slots lands on three
      {150, -300, 375, 75},     // or on one the other way
      {150.75, 300, 375, 225},  // 2.01 slots counts as two
      {187.5, 300, 375, 225},   // 2.5 slots flung forward: three
      {187.5, -300, 375, 150},  // and backward: two
      {150, 300, 150, 150},     // never past the end
      {10, -900, 150, 0},       // nor before the start
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(SlotSnapScroller::target(c.offset, c.velocity, extent, c.max), c.rest)
        << c.offset << " at " << c.velocity;
  }
}

TEST(SlotSnapScrollerTest, TheSpringCarriesTheRowOntoTheSlotOnTheFakeClock) {
  FakeClock fake;
  ClockOverride useFake(fake);
  SlotSnapScroller scroller;
  scroller.setViewportWidth(375);
  scroller.setContentWidth(750);  // ten slots
  QSignalSpy settled(&scroller, &SlotSnapScroller::slotSettled);

  scroller.dragBy(160);
  scroller.release(600);
  EXPECT_TRUE(scroller.settling());
  fake.advance(16ms);
  EXPECT_GT(scroller.offset(), 160);  // it starts with the finger's speed
  fake.advance(2s);
  EXPECT_FALSE(scroller.settling());
  EXPECT_DOUBLE_EQ(scroller.offset(), 225);
  ASSERT_EQ(settled.count(), 1);
  EXPECT_EQ(settled.at(0).at(0).toInt(), 3);

  // A drag stops the spring where it is.
  scroller.release(-600);
  fake.advance(32ms);
  const double caught = scroller.offset();
  scroller.dragBy(0);
  fake.advance(1s);
  EXPECT_DOUBLE_EQ(scroller.offset(), caught);

  // With nothing to scroll the row stays put.
  scroller.setContentWidth(300);
  EXPECT_DOUBLE_EQ(scroller.offset(), 0);
  scroller.release(900);
  EXPECT_FALSE(scroller.settling());
}

// The spring's own law: from rest it ends where it was sent and starts at its velocity.
TEST(SlotSnapScrollerTest, TheSpringStartsAtItsVelocityAndEndsOnItsTarget) {
  const SlotSnapScroller::Spring spring{.start = 30, .end = 0, .velocity = 0};
  EXPECT_DOUBLE_EQ(spring.positionAt(0), 30);
  EXPECT_NEAR(spring.velocityAt(0), 0, 1e-9);
  EXPECT_NEAR(spring.positionAt(2), 0, 0.01);
  const SlotSnapScroller::Spring fling{.start = 0, .end = 75, .velocity = 500};
  EXPECT_NEAR(fling.velocityAt(0), 500, 1e-9);
  // Derivative check: the velocity is that of the position.
  EXPECT_NEAR((fling.positionAt(0.101) - fling.positionAt(0.099)) / 0.002, fling.velocityAt(0.1),
              0.01);
}

}  // namespace
}  // namespace mrv
