/*
 * Drives the loading clock with a fake clock, first through its state object alone and then
 * through the QML component in a window. The state takes its starting tag from the local second at
 * which it is created and steps on after 1500 ms, so the tests set the time with atLocalSecond
 * before they build anything. The caption lookup is static: tests set it before loading the
 * component, and TearDown clears it. The last test runs two clocks: m_clock changes the tag, then
 * an AnimationClock plays the transition.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include "app/components/loading_clock_state.h"
#include "app/look_and_feel_fixture.h"
#include "support/animation_clock.h"
#include "support/qml_harness.h"

namespace mrv {
namespace {

// The clock filling a black window, as the loading overlay shows it.
constexpr const char* kClockOnBlack = R"(
import QtQuick
import Marovine
Rectangle { color: "black"; LoadingClock { anchors.fill: parent } }
)";

class LoadingClockTest : public test::LookAndFeelTest {
 protected:
  // Moves the fake clock to the next moment whose local second is `second`.
  void atLocalSecond(int second) {
    // Sixty steps of one second cover a full minute, so a second from 0 to 59 is found; from 50,
    // reaching 47 takes 57 steps. Other values leave the clock a minute on without a message.
    for (int i = 0; i < 60; ++i) {
      if (QDateTime::fromMSecsSinceEpoch(m_clock.nowMillis()).toLocalTime().time().second() ==
          second)
        return;
      m_clock.advance(std::chrono::seconds(1));
    }
  }
  void TearDown() override {
    // The lookup belongs to the class and not to an instance, so one left set would feed captions
    // to later tests.
    LoadingClockState::setCaptionLookup({});
    LookAndFeelTest::TearDown();
  }
};

TEST_F(LoadingClockTest, TheFirstFifteenTagsInCatalogueOrder) {
  QStringList names;
  for (const auto& tag : LoadingClockState::tags()) names.append(tag.name);
  EXPECT_EQ(
      names.join(QLatin1Char(',')),
      QStringLiteral(
          "Outdoor,Music,Arts,Drinks,Coffee,Shopping,Movies,Games,Explore,Food,Ideas,Meditation,"
          "Social,Kids,Pets"));
}

TEST_F(LoadingClockTest, OpenedAtSecond47ItHighlightsArtsThenDrinks) {
  // 47 is 3 × 15 + 2, in line with index 2 (Arts, counted from 0) in the ring of fifteen.
  atLocalSecond(47);
  LoadingClockState state;
  EXPECT_EQ(state.index(), 2);
  QSignalSpy moved(&state, &LoadingClockState::indexChanged);
  m_clock.advance(std::chrono::milliseconds(1499));
  EXPECT_EQ(state.index(), 2);
  m_clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(state.index(), 3);
  EXPECT_EQ(moved.count(), 1);
  // With the step already taken this makes fifteen: 3 + 14 = 17, which wraps to 2.
  m_clock.advance(std::chrono::milliseconds(1500 * 14));
  EXPECT_EQ(state.index(), 2);  // round the ring
}

TEST_F(LoadingClockTest, TheCaptionJoinsFourTextsAndDropsEmptyLines) {
  struct Case {
    const char* name;
    QMap<QString, QString> texts;
    const char* caption;
  };
  // The keys are the tag's name in lower case, then the same with 1, 2 and 3. With arts2 missing,
  // the joined text is A, B, an empty line, D; both breaks around the gap go, so D lands directly
  // behind B.
  const Case cases[] = {
      {"four texts", {{"arts", "A"}, {"arts1", "B"}, {"arts2", "C"}, {"arts3", "D"}}, "A\nB\nC\nD"},
      {"only the first", {{"arts", "A"}}, "A"},
      {"first two", {{"arts", "A"}, {"arts1", "B"}}, "A\nB"},
      {"a gap in the middle is removed with its pair",
       {{"arts", "A"}, {"arts1", "B"}, {"arts3", "D"}},
       "A\nBD"},
      {"none", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lookup = [&c](const QString& key) { return c.texts.value(key); };
    EXPECT_EQ(LoadingClockState::captionFor(QStringLiteral("Arts"), lookup),
              QString::fromUtf8(c.caption));
  }
}

TEST_F(LoadingClockTest, TheRingPlacesTheHighlightedIconAndDots) {
  atLocalSecond(0);
  LoadingClockState::setCaptionLookup(
      [](const QString& key) { return key == QLatin1String("outdoor") ? key : QString(); });
  test::QmlHarness harness(QSize(304, 304));
  ASSERT_TRUE(harness.loadData(kClockOnBlack)) << harness.errors().toStdString();
  QQuickItem* card = test::findItem(harness.root(), QStringLiteral("loadingClockCard"));
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->width(), 240);
  QQuickItem* first = test::findItem(harness.root(), QStringLiteral("loadingClockAnchor0"));
  // The card is 240 wide, so its centre is at 120. Subtracting 17.5 turns the icon's centre into
  // its top left corner: x is 187.5 and y is 102.5.
  ASSERT_NE(first, nullptr);
  // Entry 0 sits at the right of the centre: R = 120 - 35 = 85.
  EXPECT_DOUBLE_EQ(first->x(), 120 + 85 - 17.5);
  EXPECT_DOUBLE_EQ(first->y(), 120 - 17.5);
  EXPECT_TRUE(test::findItem(harness.root(), QStringLiteral("loadingClockIcon0"))->isVisible());
  EXPECT_EQ(test::findItem(harness.root(), QStringLiteral("loadingClockCaption"))
                ->property("text")
                .toString(),
            QStringLiteral("outdoor"));
}

// The highlight's elastic curve swings the scale past 0. Nothing may be drawn then: a mirrored,
// nearly flat rounded rectangle makes the raster scaler read before its picture and crash.
TEST_F(LoadingClockTest, NothingIsDrawnWhileTheHighlightsCurveSwingsPastZero) {
  atLocalSecond(0);
  LoadingClockState::setCaptionLookup([](const QString& key) { return key; });
  test::AnimationClock animations;
  test::QmlHarness harness(QSize(304, 304));
  ASSERT_TRUE(harness.loadData(kClockOnBlack)) << harness.errors().toStdString();
  QQuickItem* card = test::findItem(harness.root(), QStringLiteral("loadingClockCard"));
  ASSERT_NE(card, nullptr);
  const std::function<void(QQuickItem*, QList<QQuickItem*>&)> collect =
      [&collect](QQuickItem* item, QList<QQuickItem*>& out) {
        out.append(item);
        for (QQuickItem* child : item->childItems()) collect(child, out);
      };
  QList<QQuickItem*> items;
  collect(card, items);
  bool swungPastZero = false;
  m_clock.advance(std::chrono::milliseconds(1500));  // the next tag: dots and icons swap
  // 70 frames of 16 ms make 1120 ms of animation, while m_clock stands still, so no second tag
  // change mixes in.
  for (int frame = 0; frame < 70; ++frame) {
    animations.advance(std::chrono::milliseconds(16));
    for (QQuickItem* item : std::as_const(items)) {
      if (item->scale() < 0) swungPastZero = true;
      if (item->scale() <= 0) {
        EXPECT_FALSE(item->isVisible())
            << item->objectName().toStdString() << " at frame " << frame;
      }
    }
    // Grabbing renders the frame, so the drawing itself runs at each scale and not just the
    // property checks.
    harness.window().grabWindow();
  }
  EXPECT_TRUE(swungPastZero) << "the curve never went below 0: the check above saw nothing";
}

}  // namespace
}  // namespace mrv
