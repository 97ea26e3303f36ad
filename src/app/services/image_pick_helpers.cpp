/*
 * Brings a photo from the platform's picker to a file on disk that the decoder can open, while a
 * text report grows alongside. A pick gets up to three attempts, and each picked file is tested
 * for content and copied into a temporary file when its path cannot be used as it is. Before
 * cropping, a file is decoded as it stands, and only when that fails is it re-encoded to JPEG at
 * falling sizes, each result being decoded again before it is handed on. Failures of the picker,
 * the compressor and the file writes are caught here and turn into report text, log lines or a
 * fallback value. Blocking reads, writes and decodes go through runOffThread.
 */
#include "app/services/image_pick_helpers.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>

#include "app/services/diagnostic_feedback.h"
#include "app/utils/app_version.h"
#include "engine/clock.h"
#include "engine/error.h"
#include "engine/off_thread.h"
#include "engine/plugin_registry.h"
#include "platform/images/image_codec.h"
#include "platform/images/image_compressor.h"

namespace mrv {
namespace {

using platform::images::CompressRequest;
using platform::images::EncodeFormat;
using platform::images::ImageCompressor;
using platform::images::ImagePicker;
using platform::images::ImageSource;
using platform::images::PickRequest;

// Names of the calls that the reports mention.
constexpr auto kPickerCall = "ImagePicker.pickImage";
constexpr auto kReadBytesCall = "PickedFile.readBytes";
constexpr auto kCodecCall = "images::decodeImage";
constexpr auto kCompressorName = "ImageCompressor";
constexpr auto kCompressBytesCall = "ImageCompressor.compressBytes";
constexpr auto kAppDecoder = "Qt QImageReader/libheif";

// Fewer bytes than any image format's header and smallest picture: not worth a decoder.
constexpr qint64 kMinDecodableBytes = 24;

// Each attempt asks less of the picker than the one before.
struct PickAttempt {
  int quality;
  std::optional<QSize> maxSize;
  bool fullMetadata;
};
// The order matters: pickRobust walks it from the front and treats a null from the first entry as
// a cancel. The second entry passes no size at all, and the last one brings back a smaller size
// and gives up the full metadata.
const std::array<PickAttempt, 3> kPickLadder{{
    {96, QSize(8192, 8192), true},
    {92, std::nullopt, true},
    {88, QSize(4096, 4096), false},
}};

struct TranscodeStep {
  int maxEdge;
  int quality;
};
// Tried from the largest down, and the first step whose output decodes wins, so the picture keeps
// as much detail as it can. If 8192 fails and 4096 decodes, 2048 and 1536 are not tried.
constexpr std::array<TranscodeStep, 4> kTranscodeLadder{{
    {8192, 95},
    {4096, 90},
    {2048, 85},
    {1536, 82},
}};

// Crop preparation makes one pass with these values instead of walking a ladder, because it can
// fall back on the file it was given.
constexpr int kCropPrepEdge = 4096;
constexpr int kCropPrepQuality = 93;

// Throws when no compressor is registered, so call it inside a try block. In the transcoding loop
// that throw becomes one report line per step; in prepareImageFileForCrop it leads back to the
// original path.
std::shared_ptr<ImageCompressor> compressor() {
  auto found = PluginRegistry::instance().tryGet<ImageCompressor>();
  if (!found) throw notImplemented();
  return found;
}

// The same edge fills both dimensions, so a request suits portrait and landscape pictures alike.
CompressRequest jpegRequest(int edge, int quality) {
  return CompressRequest{edge, edge, quality, EncodeFormat::Jpeg};
}

// Writes and flushes; throws when the file cannot be written.
void writeFileNow(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // The checks run left to right and stop at the first failure. The flush is tested as well
  // because QFile buffers its writes, so a full disk may show only there.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
      !file.flush()) {
    throw Error(errc::kUnavailable,
                QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
  }
}

// The job owns its path and bytes, so the work done on the other thread does not depend on
// variables of the caller.
QCoro::Task<> writeFileOffThread(QString path, QByteArray bytes) {
  auto write = runOffThread(
      [path = std::move(path), bytes = std::move(bytes)] { writeFileNow(path, bytes); });
  co_await std::move(write);
}

// Reads the whole file and decodes it on the calling thread, so it is meant to run through
// runOffThread. The decoded picture is thrown away; only success or the reason for failure is
// kept.
DecodableCheck checkDecodable(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return {false, QStringLiteral("cannot open %1: %2").arg(path, file.errorString())};
  }
  const QByteArray bytes = file.readAll();
  // An empty or cut-off file is answered here with its size: 23 bytes are refused, 24 go to the
  // decoder.
  if (bytes.size() < kMinDecodableBytes) {
    return {false, QStringLiteral("字节过少(%1)，不足以识别图像").arg(bytes.size())};
  }
  const auto decoded = platform::images::decodeImage(bytes);
  if (!decoded.ok()) return {false, decoded.error};
  return {true, std::nullopt};
}

// The first lines of a report on one file: the header, the stage and the file's facts.
QString reportOpening(const QString& sceneLine, const QString& stageLine, const QString& path) {
  QString report = imagePipelineDiagnosticHeader(sceneLine) + stageLine + QLatin1Char('\n');
  appendFileFacts(report, path);
  return report;
}

// The report is built up through all attempts but returned only when none of them yields a file; a
// success or a cancel drops it.
QCoro::Task<RobustPickResult> pickRobust(ImageSource source, QString sceneLine) {
  QString report = imagePipelineDiagnosticHeader(sceneLine);
  const auto picker = PluginRegistry::instance().tryGet<ImagePicker>();
  // Lower demands only help a picker that re-encodes; any other would reopen its chooser, so the
  // member hears at once that the file they chose cannot be read.
  const std::size_t attempts = picker && !picker->honoursPickDemands() ? 1 : kPickLadder.size();
  // With no picker registered the count stays at three, and each attempt throws inside the try
  // below. The caller then gets a report instead of an exception.
  for (std::size_t i = 0; i < attempts; ++i) {
    report += QStringLiteral("--- 尝试 %1 ---\n").arg(i + 1);
    std::exception_ptr failure;
    try {
      if (!picker) throw notImplemented();
      const PickAttempt& attempt = kPickLadder[i];
      auto pick = picker->pickImage(
          PickRequest{source, attempt.quality, attempt.maxSize, attempt.fullMetadata});
      const std::optional<PickedFile> picked = co_await std::move(pick);
      if (picked) {
        report += QStringLiteral("返回路径: %1\n").arg(picked->path);
        // A picked file can still be unusable, for example when its path is gone and its bytes
        // cannot be read. That counts as a failed attempt and the next one runs.
        auto accept = acceptPickedXFile(*picked);
        std::optional<PickedFile> usable = co_await std::move(accept);
        if (usable) co_return RobustPickResult{std::move(usable), std::nullopt};
        report +=
            QStringLiteral("文件不可用：路径与 %1 均失败\n").arg(QLatin1String(kReadBytesCall));
      } else if (i == 0) {
        // A null on the first attempt means the member closed the picker, so the result holds
        // neither file nor report and there is no failure to show. A null on a later attempt
        // follows a real failure, so it is only noted and the loop goes on.
        co_return RobustPickResult{};
      } else if (i == 1) {
        report +=
            QStringLiteral("降级尝试 %1 返回 null（首次已失败）\n").arg(QLatin1String(kPickerCall));
      } else {
        report += QStringLiteral("第三次尝试 %1 返回 null\n").arg(QLatin1String(kPickerCall));
      }
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) report += QStringLiteral("异常: %1\n").arg(describeException(failure));
  }
  report += QStringLiteral("结论: 未得到可用图片文件（未能进入裁切）。\n");
  co_return RobustPickResult{std::nullopt, report};
}

}  // namespace

QString photoTempFile(const QString& prefix, const QString& extension) {
  return QDir(QDir::tempPath()).filePath(prefix + QString::number(clock().nowMillis()) + extension);
}

// Shared opening of every report. The scene line must come without a line break, since one is
// added here. The time comes from the engine's clock and is shown in the device's local time.
QString imagePipelineDiagnosticHeader(const QString& sceneLine) {
  return QStringLiteral("=== Marovine 图片流程诊断 ===\n") +
         QStringLiteral("请将本段【全文】粘贴发给开发者 / AI 编程 助手\n") + sceneLine +
         QLatin1Char('\n') +
         QStringLiteral("时间(本地): %1\n")
             .arg(QDateTime::fromMSecsSinceEpoch(clock().nowMillis()).toString(Qt::ISODateWithMs)) +
         QStringLiteral("平台: %1 | Android=false | iOS=false | web=false\n").arg(clientPlatform());
}

QCoro::Task<> copyImagePipelineDiagnosticsToClipboard(QString text) {
  co_await publishDiagnosticsForUser(std::move(text));
}

QCoro::Task<RobustPickResult> pickGalleryImageRobust() {
  return pickRobust(ImageSource::Gallery, QStringLiteral("场景: 从相册选择"));
}

QCoro::Task<RobustPickResult> pickCameraImageRobust() {
  return pickRobust(ImageSource::Camera, QStringLiteral("场景: 相机拍照"));
}

// Tests only that a regular, non-empty file is there; a directory fails. It says nothing about the
// content: a text file of one byte passes, and checkDecodable is what rejects it.
bool fileUsable(const QString& path) {
  const QFileInfo info(path);
  return !path.isEmpty() && info.isFile() && info.size() > 0;
}

QCoro::Task<bool> xFileUsable(PickedFile file) {
  // The cheap path test comes first; the bytes are read only when the path fails. They serve this
  // test alone, and materializePickedImage reads them again. A read that throws counts as
  // unusable.
  if (fileUsable(file.path)) co_return true;
  try {
    auto read = runOffThread([file] { return file.readBytes(); });
    co_return !(co_await std::move(read)).isEmpty();
  } catch (...) {
    co_return false;
  }
}

QString guessImageExt(const PickedFile& file) {
  // Takes what follows the last slash; a path ending in a slash leaves nothing, so the whole path
  // is used instead.
  QString name = file.path.section(QLatin1Char('/'), -1);
  if (name.isEmpty()) name = file.path;
  name = name.toLower();
  // The name is already in lower case here, so IMG_1.JPEG gives .jpg, and x.bmp matches nothing
  // and gives .jpg too. The result only names the temporary file; the bytes are written unchanged.
  for (const char* ext : {".jpg", ".jpeg", ".png", ".webp", ".heic", ".heif", ".gif"}) {
    if (name.endsWith(QLatin1String(ext))) {
      return QLatin1String(ext) == QLatin1String(".jpeg") ? QStringLiteral(".jpg")
                                                          : QLatin1String(ext);
    }
  }
  return QStringLiteral(".jpg");
}

// Gives the later steps a real path to work with. A file already on disk comes back as it is,
// without a copy; otherwise its bytes go to a temporary file. Empty bytes, or a read or write that
// throws, give no file.
QCoro::Task<std::optional<PickedFile>> materializePickedImage(PickedFile file) {
  if (fileUsable(file.path)) co_return file;
  std::exception_ptr failure;
  try {
    auto read = runOffThread([file] { return file.readBytes(); });
    const QByteArray bytes = co_await std::move(read);
    if (bytes.isEmpty()) co_return std::nullopt;
    const QString target = photoTempFile(QStringLiteral("picked_"), guessImageExt(file));
    auto write = writeFileOffThread(target, bytes);
    co_await std::move(write);
    co_return PickedFile{target, QFileInfo(target).fileName(), std::nullopt};
  } catch (...) {
    failure = std::current_exception();
  }
  qWarning().noquote() << "materializePickedImage: " + describeException(failure);
  co_return std::nullopt;
}

QCoro::Task<std::optional<PickedFile>> acceptPickedXFile(PickedFile file) {
  auto usable = xFileUsable(file);
  if (!co_await std::move(usable)) co_return std::nullopt;
  auto materialize = materializePickedImage(file);
  std::optional<PickedFile> materialized = co_await std::move(materialize);
  // The file was found usable above, so a failed copy, say into a full temporary directory, must
  // not lose the pick. The original goes back, and its path may then not exist on disk.
  co_return materialized ? std::move(materialized) : std::optional<PickedFile>(file);
}

QCoro::Task<DecodableCheck> validateImageFileDecodableDetailed(QString path) {
  auto check = runOffThread([path = std::move(path)] { return checkDecodable(path); });
  co_return co_await std::move(check);
}

QCoro::Task<bool> validateImageFileDecodable(QString path) {
  auto validate = validateImageFileDecodableDetailed(path);
  const DecodableCheck check = co_await std::move(validate);
  // The reason is tested before it is dereferenced because a failed check may carry none.
  if (!check.ok && check.decodeError) {
    qWarning().noquote() << "validateImageFileDecodable: " + *check.decodeError;
  }
  co_return check.ok;
}

void appendFileFacts(QString& buffer, const QString& path) {
  buffer += QStringLiteral("路径: %1\n").arg(path);
  buffer += QStringLiteral("扩展名: %1\n")
                .arg(path.contains(QLatin1Char('.')) ? path.section(QLatin1Char('.'), -1)
                                                     : QStringLiteral("(无)"));
  const QFileInfo info(path);
  if (info.exists()) {
    buffer += QStringLiteral("大小: %1 bytes\n").arg(info.size());
  } else {
    buffer += QStringLiteral("文件不存在\n");
  }
}

QCoro::Task<EnsureDecodableResult> ensureDecodableImageFileWithDiagnostics(QString path) {
  QString report = reportOpening(QStringLiteral("场景: 进入裁剪前解码/转码"),
                                 QStringLiteral("阶段: ensureDecodableImageFile"), path);
  auto validateOriginal = validateImageFileDecodableDetailed(path);
  const DecodableCheck original = co_await std::move(validateOriginal);
  // A file that decodes goes back under its own path, with an empty report and nothing written.
  if (original.ok) co_return EnsureDecodableResult{path, {}};
  report += QStringLiteral("%1 (原文件) 失败:\n").arg(QLatin1String(kCodecCall));
  report += original.decodeError.value_or(QStringLiteral("(无详情)")) + QLatin1Char('\n');
  report += QStringLiteral("尝试 %1 转 JPEG…\n").arg(QLatin1String(kCompressorName));

  for (const TranscodeStep& step : kTranscodeLadder) {
    report += QStringLiteral("--> maxEdge=%1 quality=%2\n").arg(step.maxEdge).arg(step.quality);
    const QString target = photoTempFile(QStringLiteral("pick_norm_"), QStringLiteral(".jpg"));
    std::exception_ptr failure;
    try {
      const auto engine = compressor();
      const CompressRequest request = jpegRequest(step.maxEdge, step.quality);
      auto compressFile = engine->compressFile(path, request);
      QByteArray bytes = co_await std::move(compressFile);
      // An empty result from the file route gets a second chance at the same size and quality,
      // this time with the bytes read here.
      if (bytes.isEmpty()) {
        std::exception_ptr bytesFailure;
        try {
          auto read = runOffThread([path] {
            QFile file(path);
            // A file that cannot be opened gives empty bytes instead of a throw, and the
            // compressor decides what to make of them.
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
          });
          const QByteArray input = co_await std::move(read);
          auto compressBytes = engine->compressBytes(input, request);
          bytes = co_await std::move(compressBytes);
        } catch (...) {
          bytesFailure = std::current_exception();
        }
        // A throw from the bytes route is noted on its own; the bytes are still empty then, so the
        // check below ends this step.
        if (bytesFailure) {
          report += QStringLiteral("    %1 失败: %2\n")
                        .arg(QLatin1String(kCompressBytesCall), describeException(bytesFailure));
        }
      }
      if (bytes.isEmpty()) {
        report += QStringLiteral("    压缩返回 null 或空字节\n");
        continue;
      }
      auto write = writeFileOffThread(target, bytes);
      co_await std::move(write);
      // Having bytes does not prove that they form a picture, so the new file must pass the same
      // decoding test as the original before its path is returned.
      auto validate = validateImageFileDecodableDetailed(target);
      const DecodableCheck check = co_await std::move(validate);
      if (check.ok) {
        report += QStringLiteral("    转码成功: %1\n").arg(target);
        co_return EnsureDecodableResult{target, {}};
      }
      report += QStringLiteral("    转码后仍无法解码: %1\n")
                    .arg(check.decodeError.value_or(QStringLiteral("(无详情)")));
    } catch (...) {
      failure = std::current_exception();
    }
    // Whatever was thrown, a failed write included, costs only this step; the loop goes on with
    // the next smaller size.
    if (failure) report += QStringLiteral("    异常: %1\n").arg(describeException(failure));
  }
  report += QStringLiteral("结论: 原图与所有转码档位均无法得到 %1 可解码文件。\n")
                .arg(QLatin1String(kAppDecoder));
  co_return EnsureDecodableResult{std::nullopt, report};
}

// Always answers with a path: the JPEG copy when it was made and decodes, otherwise the path
// passed in. The original is not decoded here, so getting it back does not mean that it can be
// opened.
QCoro::Task<QString> prepareImageFileForCrop(QString path) {
  std::exception_ptr failure;
  try {
    const auto engine = compressor();
    auto compress = engine->compressFile(path, jpegRequest(kCropPrepEdge, kCropPrepQuality));
    const QByteArray bytes = co_await std::move(compress);
    if (bytes.isEmpty()) co_return path;
    const QString target = photoTempFile(QStringLiteral("crop_prep_"), QStringLiteral(".jpg"));
    auto write = writeFileOffThread(target, bytes);
    co_await std::move(write);
    auto validate = validateImageFileDecodable(target);
    if (co_await std::move(validate)) co_return target;
    co_return path;
  } catch (...) {
    failure = std::current_exception();
  }
  qWarning().noquote() << "prepareImageFileForCrop: " + describeException(failure);
  co_return path;
}

QCoro::Task<QString> buildPrepareForCropFailureReport(QString path) {
  QString report =
      reportOpening(QStringLiteral("场景: 裁剪前压缩后仍无法解码"),
                    QStringLiteral("阶段: prepareImageFileForCrop 输出校验失败"), path);
  // Decodes once more to learn the reason, since prepareImageFileForCrop returns only a path. The
  // conclusion line is the same even if this check says ok.
  auto validate = validateImageFileDecodableDetailed(path);
  const DecodableCheck check = co_await std::move(validate);
  report += QStringLiteral("%1: %2\n")
                .arg(QLatin1String(kCodecCall),
                     check.ok ? QStringLiteral("ok")
                              : check.decodeError.value_or(QStringLiteral("(无详情)")));
  report += QStringLiteral("结论: 无法打开裁剪页，请换图或从相册导出为 JPEG 再试。\n");
  co_return report;
}

}  // namespace mrv
