#include "platform/images/image_codec.h"

#include <libheif/heif.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <cmath>
#include <memory>

namespace mrv::platform::images {
namespace {

QString tooLarge(QSize size) {
  return QStringLiteral("image too large to decode: %1x%2 exceeds the limit of %3 megapixels")
      .arg(size.width())
      .arg(size.height())
      .arg(kMaxDecodePixels / 1'000'000);
}

bool withinLimit(QSize size) {
  return size.width() > 0 && size.height() > 0 &&
         static_cast<qint64>(size.width()) * size.height() <= kMaxDecodePixels;
}

DecodedImage fail(QString error) {
  return {QImage(), std::move(error)};
}

DecodedImage decodeWithQt(QIODevice& device, QSize fitInto) {
  QImageReader reader(&device);
  reader.setAutoTransform(true);  // EXIF orientation
  // A second guard behind the explicit size check: readers that report no size up front.
  reader.setAllocationLimit(static_cast<int>(kMaxDecodePixels * 4 / (1024 * 1024)) + 1);
  if (!reader.canRead()) {
    return fail(QStringLiteral("unrecognised image data: %1").arg(reader.errorString()));
  }
  const QSize size = reader.size();
  if (size.isValid() && !withinLimit(size)) return fail(tooLarge(size));
  if (size.isValid() && fitInto.isValid()) {
    // The reader scales before the orientation is applied: fit the unrotated size into the box
    // turned the same way, which for the square boxes used here is the same box.
    const QSize target = fitWithin(size, fitInto);
    if (target != size) reader.setScaledSize(target);
  }
  QImage image = reader.read();
  if (image.isNull()) {
    return fail(QStringLiteral("decode failed: %1").arg(reader.errorString()));
  }
  if (fitInto.isValid() && (image.width() > fitInto.width() || image.height() > fitInto.height())) {
    image = image.scaled(fitWithin(image.size(), fitInto), Qt::IgnoreAspectRatio,
                         Qt::SmoothTransformation);
  }
  return {std::move(image), {}};
}

struct HeifContextDeleter {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HeifHandleDeleter {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct HeifImageDeleter {
  void operator()(heif_image* image) const { heif_image_release(image); }
};

QString heifError(const heif_error& error) {
  return QStringLiteral("HEIF decode failed: %1").arg(QString::fromUtf8(error.message));
}

DecodedImage decodeHeif(const QByteArray& bytes, QSize fitInto) {
  std::unique_ptr<heif_context, HeifContextDeleter> context(heif_context_alloc());
  if (!context) return fail(QStringLiteral("HEIF decode failed: out of memory"));
  heif_error error = heif_context_read_from_memory_without_copy(context.get(), bytes.constData(),
                                                                bytes.size(), nullptr);
  if (error.code != heif_error_Ok) return fail(heifError(error));
  heif_image_handle* rawHandle = nullptr;
  error = heif_context_get_primary_image_handle(context.get(), &rawHandle);
  if (error.code != heif_error_Ok) return fail(heifError(error));
  std::unique_ptr<heif_image_handle, HeifHandleDeleter> handle(rawHandle);
  const QSize size(heif_image_handle_get_width(handle.get()),
                   heif_image_handle_get_height(handle.get()));
  if (!withinLimit(size)) return fail(tooLarge(size));
  heif_image* rawImage = nullptr;
  // libheif applies the container's rotation and mirroring while decoding.
  error = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                            heif_chroma_interleaved_RGBA, nullptr);
  if (error.code != heif_error_Ok) return fail(heifError(error));
  std::unique_ptr<heif_image, HeifImageDeleter> decoded(rawImage);
  int stride = 0;
  const uint8_t* data =
      heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
  const int width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
  const int height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
  if (!data || width <= 0 || height <= 0) return fail(QStringLiteral("HEIF decode failed"));
  QImage image = QImage(data, width, height, stride, QImage::Format_RGBA8888).copy();
  if (fitInto.isValid() && (width > fitInto.width() || height > fitInto.height())) {
    image = image.scaled(fitWithin(image.size(), fitInto), Qt::IgnoreAspectRatio,
                         Qt::SmoothTransformation);
  }
  return {std::move(image), {}};
}

}  // namespace

QSize fitWithin(QSize source, QSize box) {
  if (source.width() <= box.width() && source.height() <= box.height()) return source;
  const double factor = std::min(static_cast<double>(box.width()) / source.width(),
                                 static_cast<double>(box.height()) / source.height());
  return {std::max(1, static_cast<int>(std::lround(source.width() * factor))),
          std::max(1, static_cast<int>(std::lround(source.height() * factor)))};
}

bool looksLikeHeif(const QByteArray& head) {
  if (head.size() < 12) return false;
  return heif_check_filetype(reinterpret_cast<const uint8_t*>(head.constData()),
                             static_cast<int>(head.size())) != heif_filetype_no;
}

bool jpegLooksComplete(const QByteArray& bytes) {
  const qsizetype lastScan = bytes.lastIndexOf(QByteArrayView("\xFF\xDA", 2));
  if (lastScan < 0) return false;
  return bytes.indexOf(QByteArrayView("\xFF\xD9", 2), lastScan) > lastScan;
}

DecodedImage decodeImage(const QByteArray& bytes, QSize fitInto, Completeness completeness) {
  if (bytes.isEmpty()) return fail(QStringLiteral("no image data"));
  if (looksLikeHeif(bytes.left(64))) return decodeHeif(bytes, fitInto);
  if (completeness == Completeness::Required && bytes.startsWith("\xFF\xD8\xFF") &&
      !jpegLooksComplete(bytes)) {
    return fail(QStringLiteral("truncated JPEG data: the end-of-image marker is missing"));
  }
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  return decodeWithQt(buffer, fitInto);
}

DecodedImage decodeImageFile(const QString& path, QSize fitInto, Completeness completeness) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return fail(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
  }
  return decodeImage(file.readAll(), fitInto, completeness);
}

const char* formatName(EncodeFormat format) {
  switch (format) {
    case EncodeFormat::Jpeg:
      return "jpeg";
    case EncodeFormat::Webp:
      return "webp";
    case EncodeFormat::Png:
      break;
  }
  return "png";
}

QByteArray encodeImage(const QImage& image, EncodeFormat format, int quality) {
  if (image.isNull()) return {};
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, formatName(format));
  writer.setQuality(quality);
  // JPEG has no alpha: a transparent pixel would turn black, so it is laid on white first.
  if (format == EncodeFormat::Jpeg && image.hasAlphaChannel()) {
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
      QPainter painter(&flat);
      painter.drawImage(0, 0, image);
    }
    if (!writer.write(flat)) return {};
    return bytes;
  }
  if (!writer.write(image)) return {};
  return bytes;
}

}  // namespace mrv::platform::images
