#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

class QIODevice;

namespace mrv::platform::images {

// The decoder of every photo that enters the app. Blocking: call it off the interface thread
// (runOffThread). JPEG, PNG, GIF and WebP go through Qt's image readers with the EXIF
// orientation applied; HEIC/HEIF through libheif. A picture larger than kMaxDecodePixels is
// refused before any pixel memory is taken, so a small file that claims a huge size (a
// decompression bomb) fails with a clear error instead of exhausting memory.
inline constexpr qint64 kMaxDecodePixels = 120'000'000;  // a 120-megapixel camera still fits

struct DecodedImage {
  QImage image;
  QString error;  // empty when decoding succeeded
  // The picture was refused for its size (over kMaxDecodePixels), not for its bytes.
  bool tooLarge = false;
  bool ok() const { return error.isEmpty() && !image.isNull(); }
};

enum class Completeness {
  // A JPEG cut short decodes with its missing rows grey; only the decodability check refuses it.
  Required,
  Lenient,
};

// `fitInto`, when valid, bounds the decoded size (aspect kept, never enlarged); JPEG then decodes
// at the reduced scale directly, which is much faster and lighter than decoding and scaling.
DecodedImage decodeImage(const QByteArray& bytes, QSize fitInto = {},
                         Completeness completeness = Completeness::Required);
DecodedImage decodeImageFile(const QString& path, QSize fitInto = {},
                             Completeness completeness = Completeness::Required);

// Whether JPEG bytes end their last scan with the end-of-image marker. Scan data never holds a
// bare 0xFF marker byte (it is stuffed), so a marker after the last start-of-scan is the end.
bool jpegLooksComplete(const QByteArray& bytes);

// Whether the bytes start like an HEIF/HEIC/AVIF container ("ftyp" box).
bool looksLikeHeif(const QByteArray& head);

enum class EncodeFormat { Jpeg, Webp, Png };
const char* formatName(EncodeFormat format);
// Empty bytes when the format cannot be written (no plug-in) or the image is null.
QByteArray encodeImage(const QImage& image, EncodeFormat format, int quality);

// The size of `source` fitted into `box` with its aspect kept, never enlarged; each side at
// least 1.
QSize fitWithin(QSize source, QSize box);

}  // namespace mrv::platform::images
