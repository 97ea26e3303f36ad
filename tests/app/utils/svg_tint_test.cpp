/*
 * Tests drawing an SVG in a single colour, first through renderTintedSvg and fitRect, then through
 * the TintedSvg item in a real QML scene. The sample document is painted in its left half only, so
 * a test can tell tinted pixels from ones that must stay clear, and can see where a fit mode has
 * placed the drawing.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QQuickItem>

#include "app/utils/svg_tint.h"
#include "support/qml_harness.h"
#include "support/temp_workspace.h"

namespace mrv {
namespace {

// A 200 by 100 document: a red square in its left half.
const QByteArray kSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100" viewBox="0 0 200 100">
<rect x="0" y="0" width="100" height="100" fill="#ff0000"/></svg>)";

TEST(SvgTintTest, SourceInTintsWhatIsDrawnAndLeavesTheRestClear) {
  const QImage image =
      renderTintedSvg(kSvg, QSize(200, 200), QColor(0x11, 0x22, 0x33), SvgFit::Contain);
  // Contain: 200 by 100 centred vertically (50 to 150); the square fills x 0..100.
  EXPECT_EQ(image.pixel(50, 100), qRgba(0x11, 0x22, 0x33, 0xFF));
  EXPECT_EQ(qAlpha(image.pixel(150, 100)), 0);  // the document's empty half
  EXPECT_EQ(qAlpha(image.pixel(50, 20)), 0);    // outside the fitted rectangle
  // An invalid QColor means no tint, so the square keeps its own red.
  const QImage own = renderTintedSvg(kSvg, QSize(200, 200), QColor(), SvgFit::Contain);
  EXPECT_EQ(own.pixel(50, 100), qRgba(0xFF, 0, 0, 0xFF));
}

TEST(SvgTintTest, FitsTable) {
  const QSizeF natural(200, 100);
  // Contain takes the smaller scale, 64/200 = 0.32, giving 64 by 32 with (64 - 32) / 2 = 16 above.
  // Cover takes the larger, 64/100 = 0.64, giving 128 by 64 with 32 cut off at either side.
  EXPECT_EQ(fitRect(natural, QSizeF(64, 64), SvgFit::Contain), QRectF(0, 16, 64, 32));
  EXPECT_EQ(fitRect(natural, QSizeF(64, 64), SvgFit::Cover), QRectF(-32, 0, 128, 64));
  EXPECT_EQ(fitRect(natural, QSizeF(64, 64), SvgFit::Fill), QRectF(0, 0, 64, 64));
  // Cover is clipped to the box.
  const QImage cover = renderTintedSvg(kSvg, QSize(64, 64), Qt::black, SvgFit::Cover);
  EXPECT_EQ(cover.size(), QSize(64, 64));
  // With the drawing starting at x = -32, the square spans -32 to 32, so x = 0 is painted and x =
  // 40 falls in the empty half.
  EXPECT_EQ(qAlpha(cover.pixel(0, 32)), 255);
  EXPECT_EQ(qAlpha(cover.pixel(40, 32)), 0);
}

TEST(SvgTintTest, AnUnreadableDocumentGivesAClearImage) {
  const QImage image = renderTintedSvg("not svg", QSize(10, 10), Qt::black, SvgFit::Contain);
  EXPECT_EQ(qAlpha(image.pixel(5, 5)), 0);
}

TEST(SvgTintTest, TheItemReadsItsSourceOnceAndPaintsItTinted) {
  test::TempWorkspace workspace;
  const QString file = workspace.path(QStringLiteral("square.svg"));
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(kSvg);
  // Closing flushes the data to disk before the item reads the file.
  out.close();

  test::QmlHarness harness(QSize(200, 100));
  ASSERT_TRUE(harness.loadData(QStringLiteral(R"(
import QtQuick
import Marovine
Rectangle {
    color: "white"
    TintedSvg { objectName: "picture"; source: "%1"; color: "#112233" }
    TintedSvg { objectName: "missing"; source: "%1.absent" }
})")
                                   .arg(QUrl::fromLocalFile(file).toString())
                                   .toUtf8()))
      << harness.errors().toStdString();
  QQuickItem* picture = harness.find(QStringLiteral("picture"));
  EXPECT_TRUE(picture->property("valid").toBool());
  EXPECT_EQ(picture->implicitWidth(), 200);  // the document's own size
  EXPECT_FALSE(harness.find(QStringLiteral("missing"))->property("valid").toBool());
  // Painted after the file is gone: the item keeps what it read.
  ASSERT_TRUE(QFile::remove(file));
  const QImage shot = harness.grab();
  EXPECT_EQ(shot.pixel(50, 50), qRgb(0x11, 0x22, 0x33));
  // The document's empty half lets the white rectangle behind it show through.
  EXPECT_EQ(shot.pixel(150, 50), qRgb(0xFF, 0xFF, 0xFF));
}

}  // namespace
}  // namespace mrv
