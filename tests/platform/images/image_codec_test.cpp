#include "platform/images/image_codec.h"

#include <gtest/gtest.h>

#include "support/test_images.h"

namespace mrv::platform::images {
namespace {

TEST(ImageCodecTest, DecodesEachWrittenFormatBack) {
  const QImage source = test::filled(QSize(40, 30), QColor(10, 120, 220));
  for (const EncodeFormat format : {EncodeFormat::Jpeg, EncodeFormat::Webp, EncodeFormat::Png}) {
    SCOPED_TRACE(formatName(format));
    const QByteArray bytes = encodeImage(source, format, 90);
    ASSERT_FALSE(bytes.isEmpty());  // the WebP plug-in is installed
    const DecodedImage decoded = decodeImage(bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error.toStdString();
    EXPECT_EQ(decoded.image.size(), QSize(40, 30));
  }
}

TEST(ImageCodecTest, AppliesTheExifOrientation) {
  // Orientation 6: the stored 40x20 picture is shown turned a quarter, 20x40.
  const QByteArray jpeg = test::withExifOrientation(test::jpegBytes(QSize(40, 20)), 6);
  const DecodedImage decoded = decodeImage(jpeg);
  ASSERT_TRUE(decoded.ok()) << decoded.error.toStdString();
  EXPECT_EQ(decoded.image.size(), QSize(20, 40));
}

// A photo stored turned is fitted into the box as it is shown, in one scaling: fitted as stored and
// then again once turned, it would come out a pixel narrower (80, not 81) and scaled twice.
TEST(ImageCodecTest, ATurnedPhotoIsFittedAsShownInOneScaling) {
  const QByteArray jpeg =
      test::withExifOrientation(test::encoded(test::noise(QSize(401, 299)), "JPEG"), 6);
  const DecodedImage decoded = decodeImage(jpeg, QSize(192, 108));
  ASSERT_TRUE(decoded.ok()) << decoded.error.toStdString();
  EXPECT_EQ(decoded.image.size(), fitWithin(QSize(299, 401), QSize(192, 108)));
  EXPECT_EQ(decoded.image.size(), QSize(81, 108));
}

TEST(ImageCodecTest, RefusesBrokenAndOversizedPicturesWithAClearError) {
  const QByteArray jpeg = test::encoded(test::noise(QSize(64, 64)), "JPEG");
  const struct {
    const char* name;
    QByteArray bytes;
    const char* error;
  } cases[] = {
      {"truncated JPEG", jpeg.left(jpeg.size() * 2 / 3), "truncated JPEG data"},
      {"truncated PNG", test::pngBytes(QSize(64, 64)).left(60), "decode failed"},
      {"decompression bomb", test::pngClaimingSize(100'000, 100'000), "image too large to decode"},
      {"not a picture", QByteArray(400, 'x'), "unrecognised image data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedImage decoded = decodeImage(c.bytes);
    EXPECT_FALSE(decoded.ok());
    EXPECT_TRUE(decoded.error.startsWith(QLatin1String(c.error))) << decoded.error.toStdString();
    EXPECT_EQ(decoded.tooLarge, QByteArray(c.name) == "decompression bomb");
  }
}

// ISO media files are told apart by the main brand of their "ftyp" box.
TEST(ImageCodecTest, RecognisesHeifByItsBrand) {
  const auto isoFile = [](const char* brand) {
    return QByteArray(
               "\0\0\0\x18"
               "ftyp",
               8) +
           QByteArray(brand) + QByteArray(12, '\0');
  };
  const struct {
    const char* name;
    QByteArray head;
    bool heif;
  } cases[] = {
      {"HEIC photo", isoFile("heic"), true},
      {"HEIF image of another codec", isoFile("mif1"), true},
      {"AVIF", isoFile("avif"), true},
      {"MP4 video", isoFile("isom"), false},
      {"QuickTime", isoFile("qt  "), false},
      {"JPEG", test::jpegBytes(QSize(8, 8)).left(32), false},
      {"too short", isoFile("heic").left(10), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(looksLikeHeif(c.head), c.heif);
  }
}

// The HEIF decoder is a library loaded on first use: a damaged HEIF file reaches it and comes back
// with the decoder's own error.
TEST(ImageCodecTest, ADamagedHeifFileFailsInTheDecoder) {
  const QByteArray damaged = QByteArray(
                                 "\0\0\0\x18"
                                 "ftypheic",
                                 12) +
                             QByteArray(200, 'x');
  const DecodedImage decoded = decodeImage(damaged);
  EXPECT_FALSE(decoded.ok());
  EXPECT_TRUE(decoded.error.startsWith(QLatin1String("HEIF decode failed: ")))
      << decoded.error.toStdString();
  EXPECT_FALSE(decoded.error.contains(QLatin1String("could not be loaded")))
      << decoded.error.toStdString();
}

TEST(ImageCodecTest, ALenientDecodeKeepsWhatATruncatedJpegHolds) {
  const QByteArray jpeg = test::encoded(test::noise(QSize(64, 64)), "JPEG");
  const DecodedImage decoded =
      decodeImage(jpeg.left(jpeg.size() * 2 / 3), {}, Completeness::Lenient);
  ASSERT_TRUE(decoded.ok()) << decoded.error.toStdString();
  EXPECT_EQ(decoded.image.size(), QSize(64, 64));
}

TEST(ImageCodecTest, ABoundedDecodeFitsTheBoxAndNeverEnlarges) {
  const QByteArray jpeg = test::jpegBytes(QSize(400, 200));
  EXPECT_EQ(decodeImage(jpeg, QSize(100, 100)).image.size(), QSize(100, 50));
  EXPECT_EQ(decodeImage(jpeg, QSize(1000, 1000)).image.size(), QSize(400, 200));
}

}  // namespace
}  // namespace mrv::platform::images
