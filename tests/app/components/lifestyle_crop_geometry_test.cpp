/*
 * Checks the arithmetic behind the crop view on plain numbers, with no editor, clock or image
 * file. A bitmap is sized in logical pixels, placed to cover a viewport 12 px wider on each side
 * and 20 px taller at each end than the visible frame, and the frame is then read back through
 * that placement as a part of the picture. The later tests turn a screen description into
 * fractions, the fractions into blocks over a frame, and finally paint them. The tests share
 * constants but no changing state, so their order does not matter.
 */
#include "app/components/photo/lifestyle_crop_geometry.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "app/components/photo/lifestyle_crop_guide_overlay.h"
#include "app/components/photo/lifestyle_crop_obstruction.h"

namespace mrv {
namespace {

using namespace lifestyle_crop;

// Compares with an absolute tolerance, side by side, so a failure names the edge that is off. The
// default 1e-9 suits exact arithmetic on normalized or logical rectangles; callers whose expected
// numbers are rounded by hand pass a wider one. The checks are not fatal, so a table loop goes on
// to its next case.
void expectRect(const QRectF& actual, const QRectF& expected, double tolerance = 1e-9) {
  EXPECT_NEAR(actual.left(), expected.left(), tolerance);
  EXPECT_NEAR(actual.top(), expected.top(), tolerance);
  EXPECT_NEAR(actual.width(), expected.width(), tolerance);
  EXPECT_NEAR(actual.height(), expected.height(), tolerance);
}

// Each side is divided by the pixel ratio: 4000 / 2 = 2000. A ratio of exactly 0.1 is still
// refused, so the limit itself counts as unbelievable. A bitmap with an empty side becomes 1 x 1
// as a whole, not 1 x 1500, which keeps later divisions by the child's sides away from zero.
TEST(LifestyleCropGeometryTest, TheChildIsTheBitmapInLogicalPixels) {
  const struct {
    QSize pixels;
    double ratio;
    QSizeF child;
  } cases[] = {
      {{4000, 3000}, 2, {2000, 1500}},
      {{4000, 3000}, 0.05, {4000, 3000}},  // an unbelievable ratio counts as 1
      {{4000, 3000}, 0.1, {4000, 3000}},
      {{0, 3000}, 2, {1, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(childLogicalSize(c.pixels, c.ratio), c.child);
}

TEST(LifestyleCropGeometryTest, TheCoverMapsTheLargestCentredRectangleOntoTheViewport) {
  const struct {
    const char* name;
    QSizeF child;
    QSizeF visible;
    // Only a side above zero is compared literally; the other one follows from the viewport's
    // aspect. For the landscape case the viewport is 361.5 x 640, aspect 0.5648, so the cover is
    // 1500 high and 847.27 wide.
    QRectF cover;
  } cases[] = {
      // A slide's frame over a landscape photo: full height, centred across.
      {"landscape", {2000, 1500}, {337.5, 600}, {0, 0, 0, 1500}},
      // A wide frame over a tall photo: full width, centred down.
      {"portrait", {1000, 3000}, {400, 300}, {0, 0, 1000, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QSizeF viewport = expandedViewport(c.visible);
    EXPECT_EQ(viewport, QSizeF(c.visible.width() + 24, c.visible.height() + 40));
    // The aspect is the enlarged viewport's, not the visible frame's. For the slide these are
    // 0.5648 and 0.5625, so mixing them up would shift the cover by a few pixels and leave the
    // corner checks below failing.
    const double aspect = viewport.width() / viewport.height();
    const QRectF cover = baseCoverRectInChild(c.child, aspect);
    EXPECT_NEAR(cover.width() / cover.height(), aspect, 1e-9);
    EXPECT_NEAR(cover.center().x(), c.child.width() / 2, 1e-9);
    EXPECT_NEAR(cover.center().y(), c.child.height() / 2, 1e-9);
    if (c.cover.height() > 0) {
      EXPECT_DOUBLE_EQ(cover.height(), c.cover.height());
    }
    if (c.cover.width() > 0) {
      EXPECT_DOUBLE_EQ(cover.width(), c.cover.width());
    }
    // The scale and the rectangle are computed by separate functions, so mapping the corners
    // proves that they agree: the cover's corners must land on the viewport's corners. In the
    // landscape case the scale is 640 / 1500 = 0.4267.
    const CropTransform view = coverTransform(viewport, c.child);
    const QPointF topLeft = view.map(cover.topLeft());
    const QPointF bottomRight = view.map(cover.bottomRight());
    EXPECT_NEAR(topLeft.x(), 0, 1e-9);
    EXPECT_NEAR(topLeft.y(), 0, 1e-9);
    EXPECT_NEAR(bottomRight.x(), viewport.width(), 1e-9);
    EXPECT_NEAR(bottomRight.y(), viewport.height(), 1e-9);
  }
  // Too small a child or viewport: the identity.
  EXPECT_EQ(coverTransform({0.5, 600}, {2000, 1500}), CropTransform{});
  // One side below 1 is enough to give up, in the child as in the viewport, even when the other
  // side is large.
  EXPECT_EQ(coverTransform({300, 600}, {2000, 0.9}), CropTransform{});
}

// The scale is judged in both directions but with different limits. Above cover, 0.002 still
// counts as cover and 0.003 means the user zoomed in on purpose, so the view stays. Below cover,
// 0.0039 is close enough to leave alone and 0.0041 snaps. Within those limits the offset decides:
// 0.75 px is at cover, 0.8125 px is not.
TEST(LifestyleCropGeometryTest, TheIdleSnapComesBackOnlyFromAtOrBelowCover) {
  const CropTransform cover{0.5, -10, -20};
  const struct {
    const char* name;
    // Offsets at the limit, such as -20.75 and -9.1875, are exact in binary, so their distance
    // from cover is exactly 0.75 or 0.8125 and rounding cannot tip the decision.
    CropTransform view;
    IdleSnap decision;
  } cases[] = {
      {"zoomed in by 0.003", {0.503, -10, -20}, IdleSnap::StayZoomedIn},
      {"zoomed in by 0.001 and moved 5", {0.501, -5, -20}, IdleSnap::SnapToCover},
      {"at the zoom tolerance, moved", {0.502, -10, -25}, IdleSnap::SnapToCover},
      {"off by 0.7", {0.5, -10.7, -19.3}, IdleSnap::AlreadyAtCover},
      {"off by 0.75", {0.5, -10, -20.75}, IdleSnap::AlreadyAtCover},
      {"off by 0.8125", {0.5, -9.1875, -20}, IdleSnap::SnapToCover},
      {"zoomed out by 0.0039", {0.4961, -10, -20}, IdleSnap::AlreadyAtCover},
      {"zoomed out by 0.0041", {0.4959, -10, -20}, IdleSnap::SnapToCover},
      {"zoomed far out", {0.1, 40, 60}, IdleSnap::SnapToCover},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(idleSnapDecision(c.view, cover), c.decision);
  }
}

TEST(LifestyleCropGeometryTest, ALayoutIsNewFromHalfAPixelOrANewBitmap) {
  // The stored size is the enlarged viewport, here 324 x 540, while the third argument of
  // sameLayout is the bare visible frame. Passing both in the same form would make them differ by
  // 24 and 40 px and every layout would look new.
  const QSizeF stored = expandedViewport({300, 500});
  const QSize pixels(4000, 3000);
  EXPECT_TRUE(sameLayout(stored, pixels, {300.4, 500}, pixels));
  EXPECT_TRUE(sameLayout(stored, pixels, {300, 499.6}, pixels));
  EXPECT_FALSE(sameLayout(stored, pixels, {300.5, 500}, pixels));
  // The bitmap's size alone makes a layout new, even under an unchanged frame, because the cover
  // depends on the child's shape.
  EXPECT_FALSE(sameLayout(stored, pixels, {300, 500}, {3000, 4000}));
  EXPECT_FALSE(sameLayout({0, 0}, {-1, -1}, {0, 0}, {-1, -1}));  // nothing stored yet
}

// The easing is 1 - (1 - t)^3, so at half time 1 - 0.125 = 0.875 of the way is done. The ends must
// be exactly 0 and 1, or the snap would jump at its start or stop short of cover. Scale and
// offsets are interpolated separately, each linearly.
TEST(LifestyleCropGeometryTest, TheSnapEasesOutBetweenTheTwoViews) {
  EXPECT_DOUBLE_EQ(easeOutCubic(0), 0);
  EXPECT_DOUBLE_EQ(easeOutCubic(0.5), 0.875);
  EXPECT_DOUBLE_EQ(easeOutCubic(1), 1);
  EXPECT_EQ(lerp({1, 0, 10}, {3, 10, 0}, 0.5), (CropTransform{2, 5, 5}));
}

TEST(LifestyleCropGeometryTest, TheCropIsTheFrameReadBackThroughTheView) {
  // A 4000 x 3000 bitmap at pixel ratio 2 under a 337.5 x 600 frame, at cover.
  const QSize pixels(4000, 3000);
  // The child is 2000 x 1500 logical pixels, but the aspect adjustment below takes the 4000 x 3000
  // bitmap. Normalized crops link the two, since a fraction of the picture is the same in either
  // unit.
  const QSizeF child = childLogicalSize(pixels, 2);
  const QSizeF visible(337.5, 600);
  const QRectF inner(kOutsetX, kOutsetY, visible.width(), visible.height());
  const CropTransform cover = coverTransform(expandedViewport(visible), child);
  const QRectF coverRect = baseCoverRectInChild(
      child, expandedViewport(visible).width() / expandedViewport(visible).height());
  // At cover the viewport shows coverRect exactly, so the frame is that rectangle less the
  // outsets. Those are screen pixels and must be divided by the scale: 12 / 0.42667 = 28.125 child
  // px. The crop is then about 0.3955 wide and 0.9375 high, or 1582.03 x 2812.5 bitmap px, aspect
  // 0.5625.
  const QRectF expected(QPointF((coverRect.left() + 12 / cover.k) / child.width(),
                                (coverRect.top() + 20 / cover.k) / child.height()),
                        QPointF((coverRect.right() - 12 / cover.k) / child.width(),
                                (coverRect.bottom() - 20 / cover.k) / child.height()));
  const QRectF raw = rawNormalizedCrop(cover, inner, child);
  expectRect(raw, expected);
  // Its pixel aspect is the frame's already.
  expectRect(aspectAdjustedCrop(raw, pixels, visible.width() / visible.height()), raw);

  // Zoomed out so that the whole picture sits inside the frame: clamped to the image, then
  // narrowed about its centre to the frame's aspect.
  const CropTransform far{0.1, 100, 250};
  // At scale 0.1 the picture covers only (100, 250) to (300, 400), well inside the frame, so the
  // unclamped crop would reach beyond the image. After clamping, the width becomes 3000 * 0.5625 /
  // 4000 = 0.421875, with (1 - 0.421875) / 2 = 0.2890625 left on either side.
  const QRectF whole = rawNormalizedCrop(far, inner, child);
  expectRect(whole, {0, 0, 1, 1});
  expectRect(aspectAdjustedCrop(whole, pixels, 0.5625), {0.2890625, 0, 0.421875, 1});

  // When the frame selects no usable area, the result is the whole picture rather than an empty
  // rectangle. A scale of 0 has no inverse, a frame of width 0 has no area, and an offset of 5000
  // puts the frame entirely to the left of the image.
  const struct {
    const char* name;
    CropTransform view;
    QRectF inner;
  } wholeImage[] = {
      {"not invertible", {0, 5, 5}, inner},
      {"collapsed", cover, QRectF(kOutsetX, kOutsetY, 0, 600)},
      {"off the image", {1, 5000, 0}, inner},
  };
  for (const auto& c : wholeImage) {
    SCOPED_TRACE(c.name);
    expectRect(rawNormalizedCrop(c.view, c.inner, child), {0, 0, 1, 1});
  }
}

// The raw rectangle is in fractions, but the aspect is meant in bitmap pixels, so the bitmap's own
// shape enters the sum. In the second case 0.5 x 1 is 500 x 1000 px; aspect 1 lowers it to 500 x
// 500, which moves the top to 0.25.
TEST(LifestyleCropGeometryTest, TheAspectAdjustmentKeepsTheLargestPartAboutTheCentre) {
  const struct {
    QRectF raw;
    QSize pixels;
    double aspect;
    QRectF adjusted;
  } cases[] = {
      {{0, 0, 1, 1}, {1000, 1000}, 0.5, {0.25, 0, 0.5, 1}},           // narrowed
      {{0, 0, 0.5, 1}, {1000, 1000}, 1, {0, 0.25, 0.5, 0.5}},         // lowered
      {{0.2, 0.1, 0.4, 0.8}, {2000, 1000}, 1, {0.2, 0.1, 0.4, 0.8}},  // 800 x 800 already
  };
  for (const auto& c : cases) expectRect(aspectAdjustedCrop(c.raw, c.pixels, c.aspect), c.adjusted);
  // The output size is whole pixels while the source rectangle keeps its fraction: 0.3333 * 1000
  // gives a width of 333 read from 333.3 source px.
  const PixelCrop crop = pixelCrop({0.1, 0.2, 0.3333, 0.5}, {1000, 600});
  EXPECT_EQ(crop.size, QSize(333, 300));
  expectRect(crop.source, {100, 120, 333.3, 300}, 1e-6);
}

TEST(LifestyleCropGeometryTest, TheHoleHasTheSlidesShapeCentredInTheBox) {
  expectRect(*holeFrameRect({800, 600}, 0.5625), {231.25, 0, 337.5, 600});
  expectRect(*holeFrameRect({300, 800}, 0.75), {0, 200, 300, 400});
  EXPECT_FALSE(holeFrameRect({0, 600}, 0.5625));
  EXPECT_FALSE(holeFrameRect({800, -1}, 0.5625));
}

TEST(LifestyleCropGeometryTest, ZoomKeepsTheFocalPointAndTheScaleLimits) {
  const CropTransform view{1, -40, 30};
  const QPointF focal(100, 200);
  // The picture point under the focal point is (140, 170). At factor 2 the offset must become 100
  // - 2 * 140 = -180 across and 200 - 2 * 170 = -140 down to hold it in place.
  const QPointF under = view.inverted()->map(focal);
  for (const double factor : {2.0, 0.5, 100.0, 0.001}) {
    const CropTransform zoomed = zoomedAbout(view, factor, focal);
    // Clamping the factor gives the expected scale only because the view starts at scale 1. The
    // offset has to be worked out from the clamped scale, not from the requested factor, or the
    // focal point would drift once a limit is reached.
    EXPECT_DOUBLE_EQ(zoomed.k, std::clamp(factor, kMinScale, kMaxScale));
    const QPointF mapped = zoomed.map(under);
    EXPECT_NEAR(mapped.x(), focal.x(), 1e-9);
    EXPECT_NEAR(mapped.y(), focal.y(), 1e-9);
  }
  // However far it is dragged, the picture still reaches the viewport's centre.
  const CropTransform dragged = keptInReach({1, 5000, -5000}, {200, 400}, {300, 300});
  // The viewport's centre is (100, 200). An x offset of 100 puts the picture's left edge on it,
  // and a y offset of -100 puts the bottom edge there, as -100 + 300 = 200.
  EXPECT_EQ(dragged, (CropTransform{1, 100, -100}));
}

// ---- The obstruction measures and the overlay ----

using Profile = LifestyleCropObstruction::Profile;
using Screen = LifestyleCropObstruction::Screen;

// A 390 x 844 phone with a 47 px status bar and a 34 px home indicator.
const Screen kPhone{.width = 390,
                    .height = 844,
                    .topPadding = 47,
                    .topViewPadding = 47,
                    .bottomPadding = 34,
                    .bottomViewPadding = 34};

// The fractions are taken of the reference height, which is the screen less its bottom inset: 844
// - 34 = 810. The phone's top bar is (126 + 47) / 810 and its nav bar (80 + 34) / 810. The
// combined bottom stays at 0.52 although its pieces and gaps add up to 454 / 810 = 0.56. With no
// profile or no width, fixed fractions of an 800 px height are used and the screen width is 0.
TEST(LifestyleCropObstructionTest, TheMeasuresOfAScreen) {
  const struct {
    const char* name;
    Profile profile;
    LifestyleCropMeasures expected;
  } cases[] = {
      {"phone", kPhone, {0.21358, 0.52, 0.14074, 0.27160, 0.12840, 810, 390, 0.05802}},
      // The keyboard takes the bottom padding: the view padding stands in; the same for the top.
      {"keyboard up",
       Screen{.width = 390,
              .height = 844,
              .topPadding = 0.4,
              .topViewPadding = 47,
              .bottomViewPadding = 34},
       {0.21358, 0.52, 0.14074, 0.27160, 0.12840, 810, 390, 0.05802}},
      {"no media information", std::nullopt, {0.1575, 0.52, 0.1, 0.275, 0.13, 800, 0, 0}},
      {"zero width",
       Screen{.width = 0, .height = 844},
       {0.1575, 0.52, 0.1, 0.275, 0.13, 800, 0, 0}},
      // The phone-shaped desktop window: no insets, the slide is the window's height.
      {"desktop window",
       Screen{.width = 430, .height = 880},
       {126 / 880.0, 420 / 880.0, 80 / 880.0, 0.25, 104 / 880.0, 880, 430, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LifestyleCropMeasures m = LifestyleCropObstruction::measure(c.profile);
    EXPECT_NEAR(m.topAppBarRatio, c.expected.topAppBarRatio, 1e-5);
    EXPECT_NEAR(m.combinedBottomRatio, c.expected.combinedBottomRatio, 1e-5);
    EXPECT_NEAR(m.bottomNavBarFraction, c.expected.bottomNavBarFraction, 1e-5);
    EXPECT_NEAR(m.activityCardStackFraction, c.expected.activityCardStackFraction, 1e-5);
    EXPECT_NEAR(m.publisherStripFraction, c.expected.publisherStripFraction, 1e-5);
    EXPECT_NEAR(m.referenceHeight, c.expected.referenceHeight, 1e-9);
    EXPECT_EQ(m.screenWidth, c.expected.screenWidth);
    EXPECT_NEAR(m.statusBarInsetFraction, c.expected.statusBarInsetFraction, 1e-5);
  }
}

// The painter repaints when a measure differs, and a measure that is not a number always does.
TEST(LifestyleCropObstructionTest, AMeasureThatIsNotANumberIsNeverTheSame) {
  const LifestyleCropMeasures phone = LifestyleCropObstruction::measure(kPhone);
  EXPECT_TRUE(phone == LifestyleCropObstruction::measure(kPhone));
  LifestyleCropMeasures unknown = phone;
  unknown.screenWidth = std::nan("");
  // Comparing the object with itself is deliberate: an equality that returned early for the same
  // address would wrongly report no change.
  EXPECT_FALSE(unknown == unknown);
}

TEST(LifestyleCropObstructionTest, TheBottomStackIsScaledToFitTheCombinedBand) {
  // The phone's measures over a 600-high frame: 84.44 + 5.926 + 162.96 + 5.926 + 77.04 = 336.30
  // does not fit in 312, so everything is scaled by 0.92775.
  const QRectF frame(0, 0, 337.5, 600);
  const auto blocks = obstructionBlocks(frame, 600, LifestyleCropObstruction::measure(kPhone));
  // Fatal, because the loop below uses the number of blocks to index the four expected entries.
  ASSERT_EQ(blocks.size(), 4u);
  const double scale = 312 / 336.2963;
  const double g = 5.926 * scale;
  // The side inset is 16 px of the phone's width brought to the frame's width, about 13.85. It is
  // horizontal, so the shrinking of the stack does not touch it, whereas the gaps between blocks
  // are shrunk.
  const double inset = 16 * 337.5 / 390;
  // Blocks are matched by position: the top band first, then the bottom ones from the lower edge
  // upwards. The publisher strip ends up at exactly 600 - 312 = 288, so the shrunken stack fills
  // its band. The top band keeps its full 173 / 810 * 600 = 128.148.
  const struct {
    ObstructionBlock::Label label;
    QRectF rect;
    double topRadius;
    double bottomRadius;
  } expected[] = {
      {ObstructionBlock::Top, {0, 0, 337.5, 128.148}, 0, 14},
      {ObstructionBlock::Nav, {0, 600 - 84.444 * scale, 337.5, 84.444 * scale}, 18, 0},
      {ObstructionBlock::Card,
       {inset, 600 - 84.444 * scale - g - 162.963 * scale, 337.5 - 2 * inset, 162.963 * scale},
       28,
       28},
      {ObstructionBlock::Publisher,
       {inset, 600 - 312, 337.5 - 2 * inset, 77.037 * scale},
       77.037 * scale * 0.2,
       77.037 * scale * 0.2},
  };
  EXPECT_NEAR(scale, 0.92775, 1e-5);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(blocks[i].label, expected[i].label);
    expectRect(blocks[i].rect, expected[i].rect, 0.01);
    EXPECT_NEAR(blocks[i].topLeft, expected[i].topRadius, 0.01);
    EXPECT_NEAR(blocks[i].topRight, expected[i].topRadius, 0.01);
    EXPECT_NEAR(blocks[i].bottomLeft, expected[i].bottomRadius, 0.01);
    EXPECT_NEAR(blocks[i].bottomRight, expected[i].bottomRadius, 0.01);
  }

  // Without a nav bar, card stack or publisher strip: one band for the whole bottom.
  LifestyleCropMeasures plain = LifestyleCropObstruction::measure(kPhone);
  plain.bottomNavBarFraction = plain.activityCardStackFraction = plain.publisherStripFraction = 0;
  const auto one = obstructionBlocks(frame, 600, plain);
  ASSERT_EQ(one.size(), 2u);
  EXPECT_EQ(one[1].label, ObstructionBlock::BottomAll);
  expectRect(one[1].rect, {0, 288, 337.5, 312}, 1e-9);
  // The frame rectangle is still 600 high here; the separate height argument alone is enough to
  // yield no blocks.
  EXPECT_TRUE(obstructionBlocks(frame, 0.4, plain).empty());
}

TEST(LifestyleCropObstructionTest, ALabelTakesAtMostTwoLinesAndOnlyWhereItFits) {
  const QString longText = QStringLiteral(
      "Covered by the invitation card and everything that comes with it on the Explore screen");
  const struct {
    const char* name;
    QString text;
    QRectF rect;
    int lines;  // 0: no label
  } cases[] = {
      {"fits", QStringLiteral("Covered"), {0, 0, 200, 40}, 1},
      {"too low", QStringLiteral("Covered"), {0, 0, 200, 17.9}, 0},
      {"too narrow", QStringLiteral("Covered"), {0, 0, 35.9, 40}, 0},
      {"empty", QString(), {0, 0, 200, 40}, 0},
      {"long", longText, {0, 0, 140, 60}, 2},
      // Two lines of 10.5 px are taller than 20 less 4.
      {"two lines in a low band", longText, {0, 0, 140, 20}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto label = fitObstructionLabel(c.text, c.rect);
    ASSERT_EQ(label.has_value(), c.lines > 0);
    if (!label) continue;
    EXPECT_EQ(label->lines.size(), c.lines);
    // The size follows the band's height within 10 to 13 px: a 40 px band gives 10.4, rounded to
    // 10, and a 60 px band gives 15.6, held at 13.
    EXPECT_EQ(label->font.pixelSize(), std::lround(std::clamp(0.26 * c.rect.height(), 10.0, 13.0)));
    EXPECT_EQ(label->font.weight(), QFont::DemiBold);
    for (const QRectF& box : label->lineBoxes) {
      // Each line leaves at least 12 px of the band's width free, so the 140 px band has 128 px
      // for text.
      EXPECT_LE(box.width(), c.rect.width() - 12 + 1e-9);
      EXPECT_TRUE(c.rect.contains(box));
    }
  }
  const auto cut = fitObstructionLabel(longText, {0, 0, 140, 60});
  EXPECT_TRUE(cut->lines.back().endsWith(QStringLiteral("…")));
}

TEST(LifestyleCropObstructionTest, TheGuidesLieInTheFrame) {
  const QRectF frame(10, 20, 300, 600);
  EXPECT_TRUE(compositionGuidePath(LifestyleComposition::None, frame).isEmpty());
  const QPainterPath thirds = compositionGuidePath(LifestyleComposition::RuleOfThirds, frame);
  // Four lines of two elements each, a move and a line. The order is checked too: element 0 starts
  // the first vertical at 10 + 300 / 3, and element 3 ends the first horizontal at 20 + 600 / 3 on
  // the right edge.
  ASSERT_EQ(thirds.elementCount(), 8);
  EXPECT_EQ(QPointF(thirds.elementAt(0)), QPointF(110, 20));
  EXPECT_EQ(QPointF(thirds.elementAt(3)), QPointF(310, 220));
  // The triangle's two feet are perpendicular to the diagonal.
  const QPainterPath triangle = compositionGuidePath(LifestyleComposition::GoldenTriangle, frame);
  ASSERT_EQ(triangle.elementCount(), 6);
  const QPointF diagonal = frame.bottomLeft() - frame.topRight();
  // Elements 0 and 1 are the diagonal, so the legs start at 2 and 4.
  for (const int i : {2, 4}) {
    const QPointF leg = QPointF(triangle.elementAt(i + 1)) - QPointF(triangle.elementAt(i));
    EXPECT_NEAR(QPointF::dotProduct(leg, diagonal), 0, 1e-6);
  }
  const QPainterPath spiral = compositionGuidePath(LifestyleComposition::GoldenSpiral, frame);
  EXPECT_TRUE(frame.adjusted(-0.01, -0.01, 0.01, 0.01).contains(spiral.boundingRect()));
  EXPECT_EQ(LifestyleComposition::name(LifestyleComposition::GoldenSpiral),
            QStringLiteral("LifestyleCompositionKind.goldenSpiral"));
}

TEST(LifestyleCropObstructionTest, ThePainterDrawsBlocksOnlyWhenAskedAndNothingInATinyFrame) {
  const auto paint = [](QSize size, bool obstruction) {
    LifestyleCropGuideOverlayPainter painter;
    painter.setMeasures(LifestyleCropObstruction::measure(kPhone));
    painter.setShowObstruction(obstruction);
    painter.setLabels({"Top", "Nav", "Card", "Publisher", "Bottom"});
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so without this fill the checks for untouched,
    // transparent pixels would mean nothing.
    canvas.fill(Qt::transparent);
    QPainter on(&canvas);
    painter.paintOn(&on, size);
    return canvas;
  };
  // The sample points follow from the measures at 600 px: the top band ends near 128, the bottom
  // stack starts at 288 and the nav bar near 522. Column 169 is the middle, away from the rounded
  // corners.
  const QImage shown = paint({338, 600}, true);
  EXPECT_EQ(shown.pixel(169, 40), 0xFF252525);   // the top band
  EXPECT_EQ(qAlpha(shown.pixel(169, 200)), 0);   // the open middle
  EXPECT_EQ(shown.pixel(169, 595), 0xFF252525);  // the nav bar
  const QImage hidden = paint({338, 600}, false);
  EXPECT_EQ(qAlpha(hidden.pixel(169, 40)), 0);
  EXPECT_GT(qAlpha(hidden.pixel(169, 0)), 0);  // the frame outline
  // Every pixel is scanned because a frame this narrow must lose its outline as well, not only the
  // blocks.
  const QImage tiny = paint({7, 600}, true);
  for (int y = 0; y < tiny.height(); ++y)
    for (int x = 0; x < tiny.width(); ++x) ASSERT_EQ(qAlpha(tiny.pixel(x, y)), 0);
}

}  // namespace
}  // namespace mrv
