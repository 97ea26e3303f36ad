/*
 * Turns a crop into bytes for upload: the bitmap is rendered, shrunk to the long edge limit and
 * put through a colour matrix on a worker, then offered to a list of encoder settings until one
 * yields bytes. Shrinking comes before filtering, so the colour pass has fewer pixels to touch. A
 * failed encoding only moves on to the next setting; an export that ends with nothing reports the
 * failure and returns no value. The presets and the colour pass also serve the cropper's preview
 * and thumbnails.
 */
#include "app/components/photo/photo_filter_presets.h"

#include <QDebug>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <array>
#include <cmath>

#include "app/services/storage_service.h"
#include "engine/error.h"
#include "engine/off_thread.h"
#include "engine/plugin_registry.h"
#include "platform/images/image_compressor.h"

namespace mrv {
namespace {

using platform::images::CompressRequest;
using platform::images::EncodeFormat;

// The largest difference per coefficient that still counts as identity: 1.000001 passes in place
// of 1, 1.0001 does not.
constexpr double kIdentityTolerance = 0.00001;
constexpr auto kExportOperation = "exportCroppedPhotoWebP";
// The quality of the cascade's first row, which the failure report names.
constexpr auto kReportedQuality = "86";

// Fixed point with 8 fraction bits: a per-channel table turns the matrix into four look-ups and
// three additions per output channel.
constexpr int kFractionBits = 8;

// Adding half a unit before the shift rounds to the nearest level: 25728 stands for 100.5 and
// becomes 101. Sums below 0 or above 255 end at those limits.
int clampChannel(int fixedPoint) {
  const int value = (fixedPoint + (1 << (kFractionBits - 1))) >> kFractionBits;
  return std::clamp(value, 0, 255);
}

// Runs `work` over [0, count) in bands on Qt's global pool and waits for them: a photo's colour
// pass takes all cores, as Qt's own smooth scaling does. Called off the interface thread.
void inBands(int count, const std::function<void(int, int)>& work) {
  constexpr int kMinBand = 64;
  // 200 rows make three bands if there are at least three threads. Below 128 rows the division
  // gives at most 1, so the work stays on the calling thread.
  const int bands = std::clamp(count / kMinBand, 1, QThread::idealThreadCount());
  if (bands == 1) {
    work(0, count);
    return;
  }
  QSemaphore done;
  // Band 0 is kept for the calling thread. Each band ends at the same formula the next one starts
  // with, so rows are neither skipped nor done twice: 200 rows in three bands split at 66 and 133.
  for (int band = 1; band < bands; ++band) {
    QThreadPool::globalInstance()->start([&, band] {
      work(count * band / bands, count * (band + 1) / bands);
      done.release();
    });
  }
  work(0, count / bands);
  // The queued tasks refer to this call's locals, so it must not return until each of them has
  // released the semaphore.
  done.acquire(bands - 1);
}

}  // namespace

// Four rows of five numbers, one row per output channel in the order red, green, blue, alpha. The
// first four weigh the input channels in that same order, and the fifth is a constant added to the
// sum.
const ColorMatrix& identityColorMatrix() {
  static const ColorMatrix identity{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  return identity;
}

// A preset's position is the index selectFilter takes. The identity has to stay first, because a
// new cropper starts at index 0 and shows the unfiltered preview.
const QList<PhotoFilterPreset>& photoFilterPresets() {
  static const QList<PhotoFilterPreset> presets{
      {QStringLiteral("normal"), QStringLiteral("Normal"), identityColorMatrix()},
      {QStringLiteral("juno"),
       QStringLiteral("Juno"),
       {1.18, 0.1, 0, 0, 0.02, 0.04, 1.02, 0, 0, 0, 0, 0, 0.82, 0, 0, 0, 0, 0, 1, 0}},
      {QStringLiteral("gingham"),
       QStringLiteral("Gingham"),
       {0.36, 0.63, 0.09, 0, 0.045, 0.36, 0.63, 0.09, 0, 0.045,
        0.36, 0.63, 0.09, 0, 0.045, 0,    0,    0,    1, 0}},
      {QStringLiteral("lark"), QStringLiteral("Lark"), {0.88, 0.06, 0.06, 0,    0.07, 0.05, 1.12,
                                                        0.1,  0,    0.06, 0.05, 0.1,  1.14, 0,
                                                        0.05, 0,    0,    0,    1,    0}},
      {QStringLiteral("valencia"),
       QStringLiteral("Valencia"),
       {1.1, 0.08, 0, 0, 0.065, 0.03, 1.05, 0, 0, 0.055, 0, 0, 0.9, 0, 0.035, 0, 0, 0, 1, 0}},
      {QStringLiteral("ludwig"),
       QStringLiteral("Ludwig"),
       {1.14,  -0.05, -0.05, 0, -0.025, -0.05, 1.14, -0.05, 0, -0.025,
        -0.05, -0.05, 1.14,  0, -0.025, 0,     0,    0,     1, 0}},
  };
  return presets;
}

bool isIdentityMatrix(const ColorMatrix& matrix) {
  // A list of another length is not the identity, and this check also keeps the loop within
  // bounds.
  if (matrix.size() != 20) return false;
  const ColorMatrix& identity = identityColorMatrix();
  for (int i = 0; i < 20; ++i) {
    if (std::abs(matrix[i] - identity[i]) > kIdentityTolerance) return false;
  }
  return true;
}

QImage applyColorMatrixToImage(const QImage& image, const ColorMatrix& matrix) {
  if (matrix.size() != 20) {
    throw Error(errc::kArgumentError, QStringLiteral("Color matrix must have 20 elements"));
  }
  const bool opaque = !image.hasAlphaChannel();
  // ARGB32 holds colours not multiplied by alpha, which the matrix needs to weigh the channels
  // independently. Opaque pictures use RGB32 and keep alpha at 255 whatever the matrix's last row
  // says.
  QImage out = image.convertToFormat(opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32);
  // table[row][input channel][level] = coefficient × level, in fixed point.
  std::array<std::array<std::array<int, 256>, 4>, 4> table{};
  std::array<int, 4> offset{};
  for (int row = 0; row < 4; ++row) {
    for (int channel = 0; channel < 4; ++channel) {
      const double coefficient = matrix[row * 5 + channel];
      for (int level = 0; level < 256; ++level) {
        // A coefficient of 1.18 at level 200 is stored as 60416, which is 236 times 256. The
        // products are worked out once here, so the pixel loop does no floating-point work.
        table[row][channel][level] =
            static_cast<int>(std::lround(coefficient * level * (1 << kFractionBits)));
      }
    }
    offset[row] = static_cast<int>(std::lround(matrix[row * 5 + 4] * (1 << kFractionBits)));
  }
  const auto filterRows = [&](int from, int to) {
    for (int y = from; y < to; ++y) {
      auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
      for (int x = 0; x < out.width(); ++x) {
        // The pixel is read in full before it is overwritten: each output channel mixes the four
        // inputs, and the pass works in place.
        const QRgb pixel = line[x];
        const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
        const int a = opaque ? 255 : qAlpha(pixel);
        std::array<int, 4> result{};
        for (int row = 0; row < 4; ++row) {
          result[row] = clampChannel(table[row][0][r] + table[row][1][g] + table[row][2][b] +
                                     table[row][3][a] + offset[row]);
        }
        line[x] = qRgba(result[0], result[1], result[2], opaque ? 255 : result[3]);
      }
    }
  };
  out.detach();  // the bands write into one buffer, which must not be shared
  // Bands are ranges of rows, so no two threads write the same line. A null image has height 0 and
  // gets one empty band.
  inBands(out.height(), filterRows);
  return out;
}

// Only ever shrinks, with one factor for both sides to keep the proportions. The minimum of 1
// matters for very narrow strips, whose short side could round to 0 and leave no image. A null
// image comes back as it is.
QImage downscaleLongEdge(const QImage& image) {
  if (image.width() <= kExportLongEdge && image.height() <= kExportLongEdge) return image;
  const double factor =
      static_cast<double>(kExportLongEdge) / std::max(image.width(), image.height());
  const int width = std::max(1, static_cast<int>(std::round(image.width() * factor)));
  const int height = std::max(1, static_cast<int>(std::round(image.height() * factor)));
  return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Tried from top to bottom, so the order is the preference, and the edge never grows from one row
// to the next. JPEG comes first, so an export's bytes may be JPEG as well as WebP.
// kReportedQuality repeats the first row's quality and has to change with it.
const QList<ExportTry>& exportCascade() {
  static const QList<ExportTry> cascade{
      {2560, 86, EncodeFormat::Jpeg}, {2560, 86, EncodeFormat::Webp},
      {1920, 78, EncodeFormat::Webp}, {1920, 80, EncodeFormat::Jpeg},
      {1600, 78, EncodeFormat::Jpeg}, {1280, 72, EncodeFormat::Jpeg},
      {1024, 65, EncodeFormat::Jpeg},
  };
  return cascade;
}

// Makes one attempt and turns an exception into a log line and no value, so that the cascade can
// go on. Empty output counts as a failed attempt too, but is not logged.
QCoro::Task<std::optional<QByteArray>> compressBitmapForUploadOne(QImage image, ExportTry row) {
  std::exception_ptr failure;
  try {
    const auto compressor = PluginRegistry::instance().get<platform::images::ImageCompressor>();
    const CompressRequest request{row.edge, row.edge, row.quality, row.format};
    auto compress = compressor->compressImage(image, request);
    const QByteArray bytes = co_await std::move(compress);
    if (bytes.isEmpty()) co_return std::nullopt;
    co_return bytes;
  } catch (...) {
    failure = std::current_exception();
  }
  // The edge fills both places marked %1, so it is printed as width and height.
  qWarning().noquote() << QStringLiteral("compress attempt (%1,%1 %2 q%3): %4")
                              .arg(row.edge)
                              .arg(QLatin1String(platform::images::formatName(row.format)))
                              .arg(row.quality)
                              .arg(describeException(failure));
  co_return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> compressBitmapForUpload(QImage image) {
  for (const ExportTry& row : exportCascade()) {
    // Each attempt gets the same uncompressed bitmap, not the previous attempt's output. QImage
    // shares its pixels, so passing it by value does not duplicate them.
    auto attempt = compressBitmapForUploadOne(image, row);
    std::optional<QByteArray> bytes = co_await std::move(attempt);
    if (bytes) co_return bytes;
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> exportCroppedPhotoWebP(BitmapSource source,
                                                              ColorMatrix matrix) {
  // Carried out of the handler because co_await is not allowed inside a catch block, and the
  // report has to be awaited.
  std::exception_ptr failure;
  try {
    auto render = source();
    QImage bitmap = co_await std::move(render);
    auto prepare = runOffThread([bitmap = std::move(bitmap), matrix]() mutable {
      QImage reduced = downscaleLongEdge(bitmap);
      bitmap = QImage();  // the full-size crop is not needed past here
      // A matrix of the wrong length is passed over here, so the photo goes out unfiltered instead
      // of raising applyColorMatrixToImage's error.
      if (matrix.size() == 20 && !isIdentityMatrix(matrix)) {
        return applyColorMatrixToImage(reduced, matrix);
      }
      return reduced;
    });
    bitmap = co_await std::move(prepare);
    // A source that renders a null image ends up here, since the steps before pass it on as null.
    // The cascade is then not tried.
    if (bitmap.isNull()) {
      const DiagnosticExtra extra{{QStringLiteral("image_w"), QString::number(bitmap.width())},
                                  {QStringLiteral("image_h"), QString::number(bitmap.height())}};
      auto report = StorageService::copyUploadFailureToClipboard(
          std::make_exception_ptr(
              StateError(QStringLiteral("the crop rendered no bitmap to encode"))),
          QLatin1String(kExportOperation), {}, extra);
      co_await std::move(report);
      co_return std::nullopt;
    }
    // Read before the bitmap is moved into the cascade, because the failure report below still
    // needs the dimensions.
    const QSize size = bitmap.size();
    auto cascade = compressBitmapForUpload(std::move(bitmap));
    std::optional<QByteArray> bytes = co_await std::move(cascade);
    if (bytes && !bytes->isEmpty()) co_return bytes;
    const DiagnosticExtra extra{{QStringLiteral("image_w"), QString::number(size.width())},
                                {QStringLiteral("image_h"), QString::number(size.height())},
                                {QStringLiteral("quality"), QLatin1String(kReportedQuality)}};
    auto report = StorageService::copyUploadFailureToClipboard(
        std::make_exception_ptr(
            StateError(QStringLiteral("compressBitmapForUpload returned empty"))),
        QLatin1String(kExportOperation), {}, extra);
    co_await std::move(report);
    co_return std::nullopt;
  } catch (...) {
    failure = std::current_exception();
  }
  // Only an exception leads here, such as one from the source or the worker; the other outcomes
  // have returned by now. The dimensions belonged to the try block, so this report goes without
  // them.
  qWarning().noquote() << QStringLiteral("exportCroppedPhotoWebP: ") + describeException(failure);
  auto report =
      StorageService::copyUploadFailureToClipboard(failure, QLatin1String(kExportOperation), {});
  co_await std::move(report);
  co_return std::nullopt;
}

}  // namespace mrv
