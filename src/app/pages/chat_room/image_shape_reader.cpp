/*
 * Finds a picture's width divided by its height, reading as little of the file as it can. PNG and
 * JPEG are recognised by their first bytes and answered from their headers, with a JPEG's EXIF
 * orientation taken into account. Other formats, and JPEGs whose headers give no answer, go to a
 * real decode. An empty result means that no shape could be determined.
 */
#include "image_shape_reader.h"

#include <QFile>
#include <QImageReader>
#include <QtDebug>

#include "platform/images/image_codec.h"

namespace mrv::chat {
namespace {

constexpr int kPngHeight = 20;
constexpr int kPngWidth = 16;
constexpr int kFallbackDecodeWidth = 64;
constexpr quint8 kMarker = 0xFF;
constexpr quint8 kEndOfImage = 0xD9;
constexpr quint8 kStartOfScan = 0xDA;
constexpr quint8 kApp1 = 0xE1;
constexpr quint16 kOrientationTag = 0x0112;

// The caller must make sure that four bytes exist from `at` on. The casts to quint8 stop bytes of
// 0x80 and above from being sign-extended.
quint32 bigEndian32(const QByteArray& b, int at) {
  return (quint32(quint8(b[at])) << 24) | (quint32(quint8(b[at + 1])) << 16) |
         (quint32(quint8(b[at + 2])) << 8) | quint32(quint8(b[at + 3]));
}

std::optional<double> ratio(double width, double height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  return width / height;
}

// Walks the segments up to the first baseline, extended or progressive frame header.
std::optional<double> jpegAspectRatio(QFile& file) {
  // Skips the two-byte start-of-image marker, since the caller has already read past it.
  if (!file.seek(2)) return std::nullopt;
  int orientation = 1;
  for (;;) {
    QByteArray head = file.read(2);
    if (head.size() < 2 || quint8(head[0]) != kMarker) return std::nullopt;
    quint8 marker = quint8(head[1]);
    // A marker may be preceded by any number of 0xFF fill bytes; the first other byte is the
    // marker code.
    while (marker == kMarker) {
      const QByteArray fill = file.read(1);
      if (fill.isEmpty()) return std::nullopt;
      marker = quint8(fill[0]);
    }
    if (marker == kEndOfImage || marker == kStartOfScan) return std::nullopt;
    const QByteArray lengthBytes = file.read(2);
    if (lengthBytes.size() < 2) return std::nullopt;
    // The segment length counts its own two bytes, so the payload is length - 2 and a value below
    // 2 is malformed.
    const int length = (quint8(lengthBytes[0]) << 8) | quint8(lengthBytes[1]);
    if (length < 2) return std::nullopt;
    if (marker == kApp1) {
      // Reading the payload already moves the file to the next segment, so no seek is needed. The
      // orientation counts only if this segment comes before the frame header, where the walk
      // ends.
      if (const auto o = jpegExifOrientation(file.read(length - 2))) orientation = *o;
      continue;
    }
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      // The frame starts with one byte of sample precision, then height and width, two bytes each.
      const QByteArray frame = file.read(5);
      if (frame.size() < 5) return std::nullopt;
      const int height = (quint8(frame[1]) << 8) | quint8(frame[2]);
      const int width = (quint8(frame[3]) << 8) | quint8(frame[4]);
      if (height == 0) return std::nullopt;
      // Orientations 5 to 8 store the picture turned by a quarter.
      return orientation >= 5 && orientation <= 8 ? ratio(height, width) : ratio(width, height);
    }
    if (!file.seek(file.pos() + length - 2)) return std::nullopt;
  }
}

std::optional<double> decodedAspectRatio(const QString& path) {
  // HEIF pictures (a phone's photos) have no Qt reader here: the app's own decoder reads them,
  // turned as they are shown.
  if (QFile head(path);
      head.open(QIODevice::ReadOnly) && platform::images::looksLikeHeif(head.read(64))) {
    const platform::images::DecodedImage decoded =
        platform::images::decodeImageFile(path, {}, platform::images::Completeness::Lenient);
    if (!decoded.ok()) {
      qWarning().noquote() << "image aspect decode:" << decoded.error;
      return std::nullopt;
    }
    return ratio(decoded.image.width(), decoded.image.height());
  }
  QImageReader reader(path);
  const QSize size = reader.size();
  if (size.isValid() && size.height() > 0) {
    // Scaling to 64 wide keeps the decoded image small; max keeps a very flat picture at least one
    // pixel high.
    reader.setScaledSize(QSize(kFallbackDecodeWidth,
                               std::max(1, kFallbackDecodeWidth * size.height() / size.width())));
  }
  const QImage image = reader.read();
  if (image.isNull()) {
    qWarning() << "image aspect decode:" << reader.errorString();
    return std::nullopt;
  }
  // The size from the header is preferred because the scaled image is rounded: 1000 × 3 decodes to
  // 64 × 1, a quite different ratio.
  return ratio(size.isValid() ? size.width() : image.width(),
               size.isValid() ? size.height() : image.height());
}

}  // namespace

// Expects the APP1 payload: six bytes of "Exif" prefix, then a TIFF header whose offsets count
// from byte 6. The minimum of 16 bytes covers the byte order mark and the directory offset at 10
// to 13.
std::optional<int> jpegExifOrientation(const QByteArray& p) {
  if (p.size() < 16 || !p.startsWith("Exif")) return std::nullopt;
  const bool big = p[6] == 'M';
  const auto read16 = [&](qsizetype o) -> int {
    // Reads past the end give 0, so a truncated block can't be indexed out of range.
    if (o + 1 >= p.size()) return 0;
    const int a = quint8(p[o]);
    const int b = quint8(p[o + 1]);
    return big ? (a << 8) | b : (b << 8) | a;
  };
  const auto read32 = [&](qsizetype o) -> qint64 {
    if (o + 3 >= p.size()) return 0;
    const qint64 hi = read16(big ? o : o + 2);
    const qint64 lo = read16(big ? o + 2 : o);
    return (hi << 16) | lo;
  };
  // A stored offset of 8, directly after the TIFF header, puts the directory at byte 14.
  const qint64 start = 6 + read32(10);
  if (p.size() < start + 2) return std::nullopt;
  const int count = read16(start);
  for (int k = 0; k < count; ++k) {
    // Entries are 12 bytes long and follow the two-byte count; the tag is at the start and the
    // value at byte 8.
    const qint64 entry = start + 2 + 12LL * k;
    if (entry + 8 >= p.size()) break;
    if (read16(entry) == kOrientationTag) return read16(entry + 8);
  }
  return std::nullopt;
}

std::optional<double> readAspectRatio(const QString& path) {
  QFile file(path);
  if (!file.exists()) return std::nullopt;
  if (file.open(QIODevice::ReadOnly)) {
    const QByteArray head = file.read(32);
    // 24 bytes are needed because the height occupies bytes 20 to 23.
    if (head.size() >= 24 && head.startsWith("\x89PNG")) {
      return ratio(bigEndian32(head, kPngWidth), bigEndian32(head, kPngHeight));
    }
    if (head.size() >= 2 && quint8(head[0]) == 0xFF && quint8(head[1]) == 0xD8) {
      if (const auto r = jpegAspectRatio(file)) return r;
    }
    file.close();
  } else {
    qWarning() << "image aspect:" << file.errorString();
  }
  return decodedAspectRatio(path);
}

}  // namespace mrv::chat
