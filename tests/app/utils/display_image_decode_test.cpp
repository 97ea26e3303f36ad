#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/utils/display_image_decode.h"

namespace mrv {
namespace {

TEST(DisplayImageDecodeTest, DecodeSizesTable) {
  struct Case {
    double size;
    double dpr;
    int pixels;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {42, 2.0, 84},       {42, 2.5, 105}, {0.2, 1.0, 1},
      {3000, 2.0, 4096},   {0, 2.0, 1},    {-5, 2.0, 1},
      {inf, 2.0, 1},       {-inf, 2.0, 1}, {std::nan(""), 2.0, 1},
      {0.25, 2.0, 1},      {0.75, 2.0, 2}, {2048, 2.0, 4096},
      {2048.5, 2.0, 4096}, {1, 1.0, 1},    {10.25, 2.0, 21},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DisplayImageDecode::memCachePixelsForDpr(c.size, c.dpr), c.pixels)
        << c.size << " at " << c.dpr;
  }
}

TEST(DisplayImageDecodeTest, WithoutAWindowTheRatioIsOne) {
  EXPECT_EQ(DisplayImageDecode::memCachePixels(nullptr, 42), 42);
  EXPECT_EQ(DisplayImageDecode::memCacheSquare(nullptr, 48), QSize(48, 48));
  // 300 × 1.28 = 384 at ratio 1; the design's example is 768 at ratio 2.
  EXPECT_EQ(DisplayImageDecode::memCacheLifestyleCarouselWidth(nullptr, 300), 384);
  EXPECT_EQ(DisplayImageDecode::memCachePixelsForDpr(
                300 * DisplayImageDecode::kLifestyleCarouselFactor, 2.0),
            768);
}

TEST(DisplayImageDecodeTest, ExploreBackgroundAspectTable) {
  using M = DisplayImageDecode::ScreenMetrics;
  struct Case {
    const char* name;
    std::optional<M> metrics;
    double ratio;
  };
  const Case cases[] = {
      {"a phone with a bottom inset", M{390, 844, 34}, 390.0 / 810},
      {"a short screen is clamped to 160", M{390, 100, 0}, 390.0 / 160},
      {"no display metrics", std::nullopt, 0.5625},
      {"zero width", M{0, 844, 0}, 0.5625},
      {"negative height", M{390, -1, 0}, 0.5625},
      {"a huge height is clamped to 20000", M{390, 50000, 0}, 390.0 / 20000},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(DisplayImageDecode::exploreInvitationBackgroundAspectRatio(c.metrics), c.ratio)
        << c.name;
  }
  EXPECT_DOUBLE_EQ(DisplayImageDecode::exploreInvitationBackgroundAspectRatio(
                       static_cast<const QQuickItem*>(nullptr)),
                   0.5625);
}

TEST(DisplayImageDecodeTest, TheFabSlotIsEightAboveTheBottomPadding) {
  EXPECT_DOUBLE_EQ(DisplayImageDecode::glassRoundFabSlotBottom(0), 8);
  EXPECT_DOUBLE_EQ(DisplayImageDecode::glassRoundFabSlotBottom(34), 42);
}

}  // namespace
}  // namespace mrv
