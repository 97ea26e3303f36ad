#include "platform/images/image_codec.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <cmath>
#include <memory>

#include "engine/on_demand_library.h"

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

DecodedImage failTooLarge(QSize size) {
  return {QImage(), tooLarge(size), true};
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
  if (size.isValid() && !withinLimit(size)) return failTooLarge(size);
  if (size.isValid() && fitInto.isValid()) {
    // The reader scales before the orientation is applied: a picture stored turned by a quarter
    // is fitted into the box turned the same way, so that it fits the box once turned and is
    // scaled once only.
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize target = fitWithin(size, turned ? fitInto.transposed() : fitInto);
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

// libheif pulls in its encoders' libraries; only a member who picks a HEIF picture loads it.
OnDemandLibrary& heifLibrary() {
  static OnDemandLibrary library(QStringLiteral("marovine_heif"));
  return library;
}

DecodedImage decodeHeif(const QByteArray& bytes, QSize fitInto) {
  using Decode = void(const QByteArray&, qint64, QImage*, QSize*, QString*);
  auto* decode = heifLibrary().function<Decode>("mrv_heif_decode");
  if (decode == nullptr) {
    return fail(QStringLiteral("HEIF decode failed: the HEIF decoder could not be loaded (%1)")
                    .arg(heifLibrary().error()));
  }
  QImage image;
  QSize size;
  QString error;
  decode(bytes, kMaxDecodePixels, &image, &size, &error);
  if (!error.isEmpty()) return fail(error);
  if (!withinLimit(size)) return failTooLarge(size);
  if (image.isNull()) return fail(QStringLiteral("HEIF decode failed"));
  if (fitInto.isValid() && (image.width() > fitInto.width() || image.height() > fitInto.height())) {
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
  // An ISO media file whose "ftyp" box names a HEIF-family main brand (still images, sequences,
  // AVIF); other ISO media (MP4, QuickTime) carry brands of their own.
  if (head.size() < 12 || head.mid(4, 4) != "ftyp") return false;
  static const QByteArrayList brands{"heic", "heix", "hevc", "hevx", "heim", "heis",
                                     "hevm", "hevs", "mif1", "msf1", "avif", "avis"};
  return brands.contains(head.mid(8, 4));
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
