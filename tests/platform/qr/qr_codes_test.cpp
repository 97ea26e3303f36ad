/*
 * Draws texts as QR codes, paints them on a grey page and scans that page, so drawing and reading
 * are checked against each other. page() lays the images out, and scan() waits for the
 * asynchronous result with a scanner of its own. Pictures without codes must give an empty list,
 * and a text too long to draw a null image.
 */
#include "platform/qr/qr_codes.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "support/tasks.h"

namespace mrv::platform::qr {
namespace {

QList<ScannedCode> scan(const QImage& picture) {
  ZxingQrCodes codes;
  return test::await(codes.scan(picture));
}

// `codes` side by side on a grey page, as a photo of two cards would hold them.
QImage page(const QList<QImage>& codes) {
  // Each code gets a 320-pixel column, with 40 pixels over for the margins: two codes make a page
  // 680 wide. A wider image would run into its neighbour.
  QImage out(codes.size() * 320 + 40, 360, QImage::Format_RGB32);
  out.fill(QColor(200, 200, 200));
  QPainter painter(&out);
  for (qsizetype i = 0; i < codes.size(); ++i)
    painter.drawImage(QPoint(20 + int(i) * 320, 40), codes[i]);
  return out;
}

TEST(QrCodesTest, ReadsBackWhatItDraws) {
  const ZxingQrCodes codes;
  for (const QString& text : {QStringLiteral("https://marovine.app/u/ab12?s=sp&m=qr&g=pq_1"),
                              QStringLiteral("id:名前-🙂-مرحبا")}) {
    SCOPED_TRACE(text.toStdString());
    const QImage drawn = codes.draw(text, 260);
    ASSERT_FALSE(drawn.isNull());
    EXPECT_LE(drawn.width(), 260);
    const auto found = scan(page({drawn}));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].displayValue, text);
  }
}

TEST(QrCodesTest, FindsEveryCodeOfAPictureAndNothingInOneWithoutCodes) {
  const ZxingQrCodes codes;
  const auto found = scan(page({codes.draw("first", 240), codes.draw("second", 240)}));
  QStringList texts;
  for (const ScannedCode& code : found) texts.append(code.displayValue.value_or(QString()));
  // Sorted because the codes may be found in either order.
  texts.sort();
  EXPECT_EQ(texts, (QStringList{"first", "second"}));

  EXPECT_TRUE(scan(page({})).isEmpty());
  EXPECT_TRUE(scan(QImage()).isEmpty());
  EXPECT_TRUE(codes.draw(QString(5000, QLatin1Char('x')), 260).isNull()) << "too long for a code";
}

}  // namespace
}  // namespace mrv::platform::qr
