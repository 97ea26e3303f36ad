/*
 * Re-encodes pictures within a requested box, off the calling thread. File and byte input is
 * decoded already fitted to that box, then checked for failure; a ready bitmap skips both steps.
 * All three routes end in the same blocking scale-and-encode step.
 */
#include "platform/images/image_compressor.h"

#include "engine/error.h"
#include "engine/off_thread.h"

namespace mrv::platform::images {
namespace {

// Raises each side to at least 1: a negative side would make the size invalid, which the decoder
// takes as no bound.
QSize box(const CompressRequest& request) {
  return {std::max(1, request.minWidth), std::max(1, request.minHeight)};
}

QByteArray encodeDecoded(const DecodedImage& decoded, const CompressRequest& request) {
  if (!decoded.ok())
    throw Error(decoded.tooLarge ? errc::kResourceExhausted : errc::kInvalidArgument,
                decoded.error);
  return QtImageCompressor::compressDecoded(decoded.image, request);
}

}  // namespace

QByteArray QtImageCompressor::compressDecoded(const QImage& image, const CompressRequest& request) {
  // The target already keeps the aspect; asking Qt to keep it again would round a side down.
  const QSize target = fitWithin(image.size(), box(request));
  // Pictures the decoder already fitted pass unscaled, as does a null image (0×0), which encodes
  // to empty bytes. A 4000×3000 bitmap in a 1920×1080 box becomes 1440×1080.
  if (target == image.size()) return encodeImage(image, request.format, request.quality);
  return encodeImage(image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                     request.format, request.quality);
}

QCoro::Task<QByteArray> QtImageCompressor::compressFile(QString path, CompressRequest request) {
  auto work = runOffThread([path = std::move(path), request] {
    // Lenient accepts a JPEG cut short instead of refusing it.
    return encodeDecoded(decodeImageFile(path, box(request), Completeness::Lenient), request);
  });
  co_return co_await std::move(work);
}

QCoro::Task<QByteArray> QtImageCompressor::compressBytes(QByteArray bytes,
                                                         CompressRequest request) {
  auto work = runOffThread([bytes = std::move(bytes), request] {
    return encodeDecoded(decodeImage(bytes, box(request), Completeness::Lenient), request);
  });
  co_return co_await std::move(work);
}

QCoro::Task<QByteArray> QtImageCompressor::compressImage(QImage image, CompressRequest request) {
  auto work =
      runOffThread([image = std::move(image), request] { return compressDecoded(image, request); });
  co_return co_await std::move(work);
}

}  // namespace mrv::platform::images
