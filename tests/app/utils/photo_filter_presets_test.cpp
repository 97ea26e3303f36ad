/*
 * Tests the photo filters from the colour matrix up to the export and confirm steps. The first
 * group applies matrices to one-pixel images and checks the identity test and the size cap. The
 * PhotoExportTest group runs exportCroppedPhotoWebP against the fixture's compressor, which can be
 * told to reject formats and which lists the attempts made, and reads failure reports from the
 * fixture's clipboard list. An export walks a fixed series of format, size and quality settings
 * until one encodes; if none does, the result is empty and one report is left.
 */
#include "app/components/photo/photo_filter_presets.h"

#include <gtest/gtest.h>

#include "app/components/photo/photo_crop_confirm.h"

#include "app/photo_fixture.h"
#include "support/tasks.h"

namespace mrv {
namespace {

using platform::images::EncodeFormat;
using test::await;

// Runs one pixel through the named preset by way of a 1 by 1 image. An unknown name records a test
// failure and returns 0, so the remaining rows still run.
QRgb filteredPixel(const QString& preset, QRgb pixel) {
  for (const PhotoFilterPreset& p : photoFilterPresets()) {
    if (p.id == preset) {
      QImage one(1, 1, QImage::Format_RGB32);
      one.setPixel(0, 0, pixel);
      return applyColorMatrixToImage(one, p.matrix).pixel(0, 0);
    }
  }
  ADD_FAILURE() << "no preset " << preset.toStdString();
  return 0;
}

TEST(PhotoFilterPresetsTest, SixPresetsInOrderNormalFirst) {
  QStringList ids;
  for (const PhotoFilterPreset& p : photoFilterPresets()) ids << p.id;
  EXPECT_EQ(ids, QStringList({"normal", "juno", "gingham", "lark", "valencia", "ludwig"}));
  EXPECT_TRUE(isIdentityMatrix(photoFilterPresets().first().matrix));
}

TEST(PhotoFilterPresetsTest, EachPresetMapsKnownPixels) {
  // Hand-computed: out = a·R + b·G + c·B + e, rounded, clamped to 0..255; e is on the 0..255
  // scale, so the small offsets move a channel by a fraction of a level.
  const struct {
    const char* preset;
    QRgb in;
    QRgb out;
  } cases[] = {
      {"normal", qRgb(12, 34, 56), qRgb(12, 34, 56)},
      {"juno", qRgb(100, 100, 100), qRgb(128, 106, 82)},     // 118+10+0.02, 4+102, 82
      {"juno", qRgb(250, 250, 250), qRgb(255, 255, 205)},    // clamped
      {"gingham", qRgb(255, 0, 0), qRgb(92, 92, 92)},        // 91.8+0.045
      {"gingham", qRgb(0, 200, 100), qRgb(135, 135, 135)},   // 126+9+0.045
      {"lark", qRgb(100, 50, 200), qRgb(103, 81, 238)},      // 88+3+12, 5+56+20, 5+5+228
      {"valencia", qRgb(10, 20, 30), qRgb(13, 21, 27)},      // 11+1.6, 0.3+21, 27
      {"ludwig", qRgb(100, 100, 100), qRgb(104, 104, 104)},  // 114-5-5-0.025
      {"ludwig", qRgb(0, 0, 0), qRgb(0, 0, 0)},              // -0.025 clamps to 0
      {"ludwig", qRgb(255, 0, 0), qRgb(255, 0, 0)},          // 290.7 clamps; -12.75 clamps
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preset);
    const QRgb out = filteredPixel(QLatin1String(c.preset), c.in);
    // QColor built from a QRgb ignores alpha, so this compares red, green and blue alone, and a
    // mismatch prints as readable #rrggbb text.
    EXPECT_EQ(QColor(out).name().toStdString(), QColor(c.out).name().toStdString());
  }
}

TEST(PhotoFilterPresetsTest, AlphaGoesThroughTheFourthRow) {
  QImage image(1, 1, QImage::Format_ARGB32);
  image.setPixel(0, 0, qRgba(100, 100, 100, 128));
  ColorMatrix halfAlpha = identityColorMatrix();
  // The matrix is stored by rows of five, so index 18 is row 3, column 3 counted from zero: how
  // much of the input alpha reaches the output alpha. 128 times 0.5 gives 64.
  halfAlpha[18] = 0.5;
  EXPECT_EQ(qAlpha(applyColorMatrixToImage(image, halfAlpha).pixel(0, 0)), 64);
  // A matrix must have 20 entries; one of 19 is refused with an Error.
  EXPECT_THROW(applyColorMatrixToImage(image, ColorMatrix(19, 0.0)), Error);
}

TEST(PhotoFilterPresetsTest, TheIdentityToleranceIsOneHundredThousandth) {
  ColorMatrix nearly = identityColorMatrix();
  nearly[6] += 0.000005;
  EXPECT_TRUE(isIdentityMatrix(nearly));
  // The additions accumulate: the entry is first off by 0.000005, inside the tolerance, and then
  // by 0.00002, outside it.
  nearly[6] += 0.000015;
  EXPECT_FALSE(isIdentityMatrix(nearly));
  EXPECT_FALSE(isIdentityMatrix(ColorMatrix(20, 0.0)));
}

TEST(PhotoFilterPresetsTest, TheLongEdgeIsCappedAndNeverReachesZero) {
  // The longer side is cut to 3072 and the other follows in proportion. For 100 by 5000 the factor
  // is 0.6144, so 61.44 becomes 61. For 10000 by 2 the short side would be 0.61 and comes out as
  // 1, since an image with a zero side would be empty. A side of exactly 3072 is left alone.
  const struct {
    QSize in;
    QSize out;
  } cases[] = {{{4000, 3000}, {3072, 2304}},
               {{3072, 1}, {3072, 1}},
               {{10000, 2}, {3072, 1}},
               {{100, 5000}, {61, 3072}}};
  for (const auto& c : cases) {
    EXPECT_EQ(downscaleLongEdge(QImage(c.in, QImage::Format_RGB32)).size(), c.out)
        << c.in.width() << "x" << c.in.height();
  }
}

class PhotoExportTest : public test::PhotoTest {
 protected:
  // Exports the image and waits for the result. The source is a coroutine because the exporter
  // asks for the bitmap through a task; it hands out a copy and keeps the captured image.
  std::optional<QByteArray> exportOf(QImage image, ColorMatrix matrix = identityColorMatrix()) {
    return await(exportCroppedPhotoWebP(
        [image]() -> QCoro::Task<QImage> { co_return QImage(image); }, std::move(matrix)));
  }
};

TEST_F(PhotoExportTest, TheFirstRowThatEncodesWins) {
  const QImage crop = test::filled(QSize(3000, 1000), Qt::darkCyan);
  const auto jpeg = exportOf(crop);
  ASSERT_TRUE(jpeg);
  EXPECT_TRUE(jpeg->startsWith("\xFF\xD8\xFF"));
  // The first setting caps the long edge at 2560: 3000 shrinks by 0.8533, so 1000 becomes 853.
  EXPECT_EQ(platform::images::decodeImage(*jpeg).image.size(), QSize(2560, 853));

  // Forget the first export's attempts, so that the count below covers the second export alone.
  compressor->tried.clear();
  compressor->rejected = {EncodeFormat::Jpeg};
  const auto webp = exportOf(crop);
  ASSERT_TRUE(webp);
  // A WebP file is a RIFF container whose format name stands at bytes 8 to 11.
  EXPECT_EQ(webp->mid(8, 4), QByteArray("WEBP"));
  ASSERT_EQ(compressor->tried.size(), 2u);
  EXPECT_EQ(compressor->tried[1].quality, 86);
  // A rejected setting followed by a successful one is not a failure, so no report is written.
  EXPECT_TRUE(clipboard.isEmpty());
}

TEST_F(PhotoExportTest, EveryRowFailingGivesNothingAndAReport) {
  compressor->rejected = {EncodeFormat::Jpeg, EncodeFormat::Webp};
  EXPECT_FALSE(exportOf(test::filled(QSize(20, 10), Qt::red), photoFilterPresets()[2].matrix));
  ASSERT_EQ(compressor->tried.size(), 7u);
  // Quality does not simply fall from row to row: the fourth attempt goes back up from 78 to 80 at
  // the same edge. The edges are passed on as they are, even though this image is only 20 pixels
  // wide.
  const int edges[] = {2560, 2560, 1920, 1920, 1600, 1280, 1024};
  const int qualities[] = {86, 86, 78, 80, 78, 72, 65};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(compressor->tried[i].minWidth, edges[i]);
    EXPECT_EQ(compressor->tried[i].quality, qualities[i]);
  }
  // Seven rejected attempts still make a single report. It carries the crop's own size and the
  // quality of the first attempt.
  ASSERT_EQ(clipboard.size(), 1);
  EXPECT_TRUE(clipboard.first().contains(
      QStringLiteral("操作: exportCroppedPhotoWebP\n错误: mrv::StateError: compressBitmapForUpload "
                     "returned empty\n")));
  EXPECT_TRUE(
      clipboard.first().contains(QStringLiteral("image_w: 20\nimage_h: 10\nquality: 86\n")));
}

TEST_F(PhotoExportTest, AFailingBitmapSourceIsReportedNotThrown) {
  const auto result = await(exportCroppedPhotoWebP(
      []() -> QCoro::Task<QImage> {
        // The co_return after the throw is never reached, but it makes the lambda a coroutine, so
        // the error travels through the task instead of leaving the call itself.
        throw Error(errc::kInternal, QStringLiteral("crop lost"));
        co_return QImage();
      },
      identityColorMatrix()));
  EXPECT_FALSE(result);
  ASSERT_EQ(clipboard.size(), 1);
  EXPECT_TRUE(clipboard.first().contains(QStringLiteral("错误: mrv::Error: crop lost\n")));
}

// The confirm step hands over the plain crop and the filtered one; without a filter they are the
// same photo, rendered and encoded once.
TEST_F(PhotoExportTest, TheConfirmStepExportsTheCropOnceWithoutAFilter) {
  const QImage crop = test::filled(QSize(40, 30), QColor(200, 120, 40));
  const struct {
    const char* filter;
    ColorMatrix matrix;
    int renders;
  } cases[] = {{"normal", identityColorMatrix(), 1},
               {"gingham", photoFilterPresets()[2].matrix, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    int renders = 0;
    // Stays empty unless the confirm step calls back, which the ASSERT_TRUE below relies on.
    std::optional<std::pair<QByteArray, QByteArray>> handed;
    PhotoCropConfirm confirm;
    await(confirm.run(
        [&]() -> QCoro::Task<QImage> {
          ++renders;
          co_return QImage(crop);
        },
        c.matrix,
        [&](QByteArray filtered, QByteArray unfiltered) {
          handed.emplace(std::move(filtered), std::move(unfiltered));
        }));
    ASSERT_TRUE(handed);
    EXPECT_EQ(renders, c.renders);
    // One render must give two equal byte arrays, and two renders must give different ones. The
    // crop's colour is not grey, so the gingham matrix visibly changes it.
    EXPECT_EQ(handed->first == handed->second, c.renders == 1);
    EXPECT_EQ(handed->second, exportOf(crop));
  }
}

}  // namespace
}  // namespace mrv
