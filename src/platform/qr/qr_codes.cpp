/*
 * Finds the text of QR codes in pictures and turns text into new codes, using ZXing for both. A
 * scan moves its picture into an off-thread task, so the decoding does not hold up the caller's
 * thread. The two encoders run on the calling thread and share no state: one gives bare modules
 * for the caller to paint, the other a finished image with a margin. Both return an empty result
 * for empty text or when ZXing throws.
 */
#include "platform/qr/qr_codes.h"

// Results' text as UTF-8, the form the library moves to.
#define ZX_USE_UTF8 1
#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>

#include <exception>

#include "engine/off_thread.h"

namespace mrv::platform::qr {
namespace {

QList<ScannedCode> read(const QImage& picture) {
  if (picture.isNull()) return {};
  const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
  // The view only points into the pixels of `gray`, which must therefore outlive the read. The row
  // length in bytes is passed because QImage pads rows to four bytes: 10 pixels take 12.
  const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(),
                              ZXing::ImageFormat::Lum, static_cast<int>(gray.bytesPerLine()));
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  hints.setTryHarder(true);
  hints.setTryRotate(true);
  QList<ScannedCode> out;
  for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
    if (!result.isValid()) continue;
    ScannedCode code;
    const ZXing::ByteArray& bytes = result.bytes();
    if (!bytes.empty()) {
      code.rawValue = QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()),
                                        static_cast<qsizetype>(bytes.size()));
    }
    // Content of another type leaves the display value unset, so a caller has only the raw value
    // to go by.
    if (result.contentType() == ZXing::ContentType::Text) {
      const QString text = QString::fromStdString(result.text());
      if (!text.isEmpty()) code.displayValue = text;
    }
    out.append(code);
  }
  return out;
}

}  // namespace

QCoro::Task<QList<ScannedCode>> ZxingQrCodes::scan(QImage picture) {
  // Made first and awaited by name: a task made inside the co_await expression loses its capture.
  auto work = runOffThread([picture = std::move(picture)] { return read(picture); });
  co_return co_await std::move(work);
}

QrModules encodeQr(const QString& text) {
  if (text.isEmpty()) return {};
  try {
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    // The writer's scale of 0 to 8 ends at H.
    writer.setEncoding(ZXing::CharacterSet::UTF8).setMargin(0).setEccLevel(8);
    // Asking for 0 by 0 gives one pixel per module, so with no margin the width is the module
    // count.
    const ZXing::BitMatrix matrix = writer.encode(text.toStdString(), 0, 0);
    QrModules modules;
    modules.size = matrix.width();
    modules.dark.reserve(modules.size * modules.size);
    for (int y = 0; y < modules.size; ++y) {
      for (int x = 0; x < modules.size; ++x) modules.dark.append(matrix.get(x, y));
    }
    return modules;
  } catch (const std::exception&) {
    return {};
  }
}

QImage ZxingQrCodes::draw(const QString& text, int side) const {
  if (text.isEmpty() || side <= 0) return {};
  try {
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    writer.setEncoding(ZXing::CharacterSet::UTF8).setMargin(2);
    const ZXing::BitMatrix modules = writer.encode(text.toStdString(), 0, 0);
    // Counts the margin of 2 on both sides too: a code of 21 modules gives 25.
    const int count = modules.width();
    // Whole pixels per module keep every module the same size, so any reader can take it.
    const int scale = std::max(1, side / count);
    // The side is a whole multiple of the count, so it can differ from `side`: 256 with 25 modules
    // gives 250, and 20 gives 25.
    QImage image(count * scale, count * scale, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    for (int y = 0; y < count; ++y) {
      for (int x = 0; x < count; ++x) {
        if (!modules.get(x, y)) continue;
        for (int dy = 0; dy < scale; ++dy) {
          uchar* line = image.scanLine(y * scale + dy);
          std::fill(line + x * scale, line + (x + 1) * scale, uchar(0));
        }
      }
    }
    return image;
  } catch (const std::exception&) {
    // Too long for the largest QR code.
    return {};
  }
}

}  // namespace mrv::platform::qr
