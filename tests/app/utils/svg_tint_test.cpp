#include <gtest/gtest.h>

#include "app/utils/svg_tint.h"

namespace mrv {
namespace {

// A 200 by 100 document: a red square in its left half.
const QByteArray kSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100" viewBox="0 0 200 100">
<rect x="0" y="0" width="100" height="100" fill="#ff0000"/></svg>)";

TEST(SvgTintTest, SourceInTintsWhatIsDrawnAndLeavesTheRestClear) {
  const QImage image = renderTintedSvg(kSvg, QSize(200, 200), QColor(0x11, 0x22, 0x33), SvgFit::Contain);
  // Contain: 200 by 100 centred vertically (50 to 150); the square fills x 0..100.
  EXPECT_EQ(image.pixel(50, 100), qRgba(0x11, 0x22, 0x33, 0xFF));
  EXPECT_EQ(qAlpha(image.pixel(150, 100)), 0);  // the document's empty half
  EXPECT_EQ(qAlpha(image.pixel(50, 20)), 0);    // outside the fitted rectangle
  const QImage own = renderTintedSvg(kSvg, QSize(200, 200), QColor(), SvgFit::Contain);
  EXPECT_EQ(own.pixel(50, 100), qRgba(0xFF, 0, 0, 0xFF));
}

TEST(SvgTintTest, FitsTable) {
  const QSizeF natural(200, 100);
  EXPECT_EQ(fitRect(natural, QSizeF(64, 64), SvgFit::Contain), QRectF(0, 16, 64, 32));
  EXPECT_EQ(fitRect(natural, QSizeF(64, 64), SvgFit::Cover), QRectF(-32, 0, 128, 64));
  EXPECT_EQ(fitRect(natural, QSizeF(64, 64), SvgFit::Fill), QRectF(0, 0, 64, 64));
  // Cover is clipped to the box.
  const QImage cover = renderTintedSvg(kSvg, QSize(64, 64), Qt::black, SvgFit::Cover);
  EXPECT_EQ(cover.size(), QSize(64, 64));
  EXPECT_EQ(qAlpha(cover.pixel(0, 32)), 255);
  EXPECT_EQ(qAlpha(cover.pixel(40, 32)), 0);
}

TEST(SvgTintTest, AnUnreadableDocumentGivesAClearImage) {
  const QImage image = renderTintedSvg("not svg", QSize(10, 10), Qt::black, SvgFit::Contain);
  EXPECT_EQ(qAlpha(image.pixel(5, 5)), 0);
}

}  // namespace
}  // namespace mrv
