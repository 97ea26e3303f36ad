#include "app/services/image_pick_helpers.h"

#include <gtest/gtest.h>

#include "app/photo_fixture.h"
#include "support/tasks.h"

namespace mrv {
namespace {

using test::await;

class ImagePickTest : public test::PhotoTest {};

TEST_F(ImagePickTest, CancellingTheFirstPickerGivesNeitherFileNorReport) {
  picker->answers = {std::optional<PickedFile>()};
  const RobustPickResult result = await(pickGalleryImageRobust());
  EXPECT_FALSE(result.file);
  EXPECT_FALSE(result.diagnostic);
  EXPECT_EQ(picker->requests.size(), 1u);
  EXPECT_TRUE(clipboard.isEmpty());
}

TEST_F(ImagePickTest, AnEmptyFileOpensThePickerAgainWithLowerDemands) {
  const QString empty = writeFile(QStringLiteral("empty.jpg"), {});
  const QString good = writeFile(QStringLiteral("good.jpg"), test::jpegBytes());
  picker->answers = {picked(empty), std::optional<PickedFile>(), picked(good)};
  const RobustPickResult result = await(pickCameraImageRobust());
  ASSERT_TRUE(result.file);
  EXPECT_EQ(result.file->path, good);
  ASSERT_EQ(picker->requests.size(), 3u);
  const struct {
    int quality;
    std::optional<QSize> max;
    bool metadata;
  } ladder[] = {
      {96, QSize(8192, 8192), true}, {92, std::nullopt, true}, {88, QSize(4096, 4096), false}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(picker->requests[i].source, platform::images::ImageSource::Camera);
    EXPECT_EQ(picker->requests[i].imageQuality, ladder[i].quality);
    EXPECT_EQ(picker->requests[i].maxSize, ladder[i].max);
    EXPECT_EQ(picker->requests[i].requestFullMetadata, ladder[i].metadata);
  }
}

TEST_F(ImagePickTest, ThreeFailedAttemptsReportEveryStep) {
  const QString empty = writeFile(QStringLiteral("empty.png"), {});
  picker->answers = {picked(empty), Error(errc::kUnavailable, QStringLiteral("portal gone")),
                     std::optional<PickedFile>()};
  const RobustPickResult result = await(pickGalleryImageRobust());
  EXPECT_FALSE(result.file);
  ASSERT_TRUE(result.diagnostic);
  const QString& report = *result.diagnostic;
  EXPECT_TRUE(report.startsWith(QStringLiteral("=== Marovine 图片流程诊断 ===\n")));
  for (const QString& line :
       {QStringLiteral("场景: 从相册选择\n"),
        QStringLiteral("平台: linux | Android=false | iOS=false | web=false\n"),
        QStringLiteral("--- 尝试 1 ---\n返回路径: ") + empty,
        QStringLiteral("文件不可用：路径与 PickedFile.readBytes 均失败\n"),
        QStringLiteral("--- 尝试 2 ---\n异常: [unavailable] portal gone\n"),
        QStringLiteral("第三次尝试 ImagePicker.pickImage 返回 null\n"),
        QStringLiteral("结论: 未得到可用图片文件（未能进入裁切）。\n")}) {
    EXPECT_TRUE(report.contains(line)) << line.toStdString();
  }
}

TEST_F(ImagePickTest, BytesWithoutAUsablePathAreCopiedToATemporaryFile) {
  PickedFile memory{QStringLiteral("/nowhere/IMG_1.HEIF"), QStringLiteral("IMG_1.HEIF"),
                    test::jpegBytes()};
  const auto accepted = await(acceptPickedXFile(memory));
  ASSERT_TRUE(accepted);
  EXPECT_TRUE(accepted->path.startsWith(tempDir() + QStringLiteral("/picked_")));
  EXPECT_TRUE(accepted->path.endsWith(QStringLiteral(".heif")));
  EXPECT_EQ(accepted->readBytes(), *memory.data);
  EXPECT_FALSE(
      await(acceptPickedXFile(PickedFile{QStringLiteral("/nowhere/x.jpg"), {}, QByteArray()})));
}

TEST_F(ImagePickTest, TheExtensionIsGuessedFromTheLastPathSegment) {
  const struct {
    const char* path;
    const char* ext;
  } cases[] = {{"/a/PHOTO.JPEG", ".jpg"}, {"/a/b.heif", ".heif"}, {"/a.png/noext", ".jpg"},
               {"x.WebP", ".webp"},       {"/a/b.gif", ".gif"},   {"", ".jpg"}};
  for (const auto& c : cases) {
    EXPECT_EQ(guessImageExt(picked(QLatin1String(c.path))), QLatin1String(c.ext)) << c.path;
  }
}

TEST_F(ImagePickTest, TooFewBytesAreNeverOfferedToTheDecoder) {
  const QString tiny = writeFile(QStringLiteral("tiny.jpg"), test::jpegBytes().left(23));
  const DecodableCheck check = await(validateImageFileDecodableDetailed(tiny));
  EXPECT_FALSE(check.ok);
  EXPECT_EQ(check.decodeError, QStringLiteral("字节过少(23)，不足以识别图像"));
}

TEST_F(ImagePickTest, ADecodableFilePassesUntouched) {
  const QString good = writeFile(QStringLiteral("good.png"), test::pngBytes());
  const EnsureDecodableResult result = await(ensureDecodableImageFileWithDiagnostics(good));
  EXPECT_EQ(result.file, good);
  EXPECT_TRUE(result.diagnosticWhenFailed.isEmpty());
  EXPECT_TRUE(tempFiles().isEmpty());
  EXPECT_EQ(compressor->calls, 0);
}

TEST_F(ImagePickTest, ATruncatedJpegIsTranscodedAtTheFirstStep) {
  const QByteArray jpeg = test::encoded(test::noise(QSize(96, 64)), "JPEG");
  const QString cut = writeFile(QStringLiteral("cut.jpg"), jpeg.left(jpeg.size() * 3 / 4));
  EXPECT_FALSE(await(validateImageFileDecodable(cut)));
  const EnsureDecodableResult result = await(ensureDecodableImageFileWithDiagnostics(cut));
  ASSERT_TRUE(result.file);
  EXPECT_TRUE(result.file->startsWith(tempDir() + QStringLiteral("/pick_norm_")));
  EXPECT_TRUE(await(validateImageFileDecodable(*result.file)));
  EXPECT_EQ(compressor->calls, 1);
}

TEST_F(ImagePickTest, AFileNothingCanOpenEndsInAReportOfEveryStep) {
  const QString bomb = writeFile(QStringLiteral("bomb.png"), test::pngClaimingSize(90'000, 90'000));
  const EnsureDecodableResult result = await(ensureDecodableImageFileWithDiagnostics(bomb));
  EXPECT_FALSE(result.file);
  const QString& report = result.diagnosticWhenFailed;
  EXPECT_TRUE(report.contains(QStringLiteral("场景: 进入裁剪前解码/转码\n")));
  EXPECT_TRUE(report.contains(QStringLiteral("image too large to decode: 90000x90000")));
  for (const char* step : {"maxEdge=8192 quality=95", "maxEdge=4096 quality=90",
                           "maxEdge=2048 quality=85", "maxEdge=1536 quality=82"}) {
    EXPECT_TRUE(report.contains(QLatin1String(step))) << step;
  }
  EXPECT_TRUE(report.endsWith(
      QStringLiteral("结论: 原图与所有转码档位均无法得到 Qt QImageReader/libheif 可解码文件。\n")));
}

TEST_F(ImagePickTest, CropPreparationFallsBackToItsInputWithoutACompressor) {
  const QString good = writeFile(QStringLiteral("good.jpg"), test::jpegBytes(QSize(5000, 100)));
  const QString prepared = await(prepareImageFileForCrop(good));
  EXPECT_TRUE(prepared.startsWith(tempDir() + QStringLiteral("/crop_prep_")));
  EXPECT_EQ(platform::images::decodeImageFile(prepared).image.size(), QSize(4096, 82));

  compressor->failAll = true;
  EXPECT_EQ(await(prepareImageFileForCrop(good)), good);
}

}  // namespace
}  // namespace mrv
