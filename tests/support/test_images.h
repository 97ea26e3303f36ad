#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QtEndian>
#include <array>

namespace mrv::test {

// Encoded pictures made in memory for the photo tests.
inline QByteArray encoded(const QImage& image, const char* format, int quality = 90) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, quality);
  return bytes;
}

inline QImage filled(QSize size, QColor colour) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

inline QByteArray jpegBytes(QSize size = QSize(64, 48), QColor colour = QColor(200, 80, 40)) {
  return encoded(filled(size, colour), "JPEG");
}

inline QByteArray pngBytes(QSize size = QSize(64, 48), QColor colour = QColor(40, 80, 200)) {
  return encoded(filled(size, colour), "PNG");
}

// Noise, so that encoders cannot shrink it to a few bytes: payloads of a wanted size.
inline QImage noise(QSize size, quint32 seed = 7) {
  QImage image(size, QImage::Format_RGB32);
  quint32 state = seed;
  for (int y = 0; y < size.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < size.width(); ++x) {
      state = state * 1664525u + 1013904223u;
      line[x] = 0xFF000000u | (state >> 8);
    }
  }
  return image;
}

// The JPEG with an EXIF block that says how to turn it (1-8), right after the start marker.
inline QByteArray withExifOrientation(const QByteArray& jpeg, quint16 orientation) {
  QByteArray tiff("MM\x00\x2A\x00\x00\x00\x08", 8);
  tiff += QByteArray("\x00\x01", 2);                          // one entry
  tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8);  // Orientation, SHORT, 1 value
  tiff += char(orientation >> 8);
  tiff += char(orientation & 0xFF);
  tiff += QByteArray("\x00\x00\x00\x00\x00\x00", 6);  // padding, no next directory
  const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
  QByteArray segment("\xFF\xE1", 2);
  const quint16 length = static_cast<quint16>(payload.size() + 2);
  segment += char(length >> 8);
  segment += char(length & 0xFF);
  segment += payload;
  return jpeg.left(2) + segment + jpeg.mid(2);
}

inline quint32 crc32(const QByteArray& bytes) {
  quint32 crc = 0xFFFFFFFFu;
  for (const char byte : bytes) {
    crc ^= static_cast<quint8>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A small valid PNG whose header claims `width` × `height`: a decompression bomb's shape.
inline QByteArray pngClaimingSize(quint32 width, quint32 height) {
  QByteArray png = pngBytes(QSize(4, 4));
  // Signature (8), then the IHDR chunk: length (4), "IHDR" (4), width (4), height (4), ...
  qToBigEndian(width, png.data() + 16);
  qToBigEndian(height, png.data() + 20);
  const quint32 crc = crc32(png.mid(12, 4 + 13));
  qToBigEndian(crc, png.data() + 12 + 4 + 13);
  return png;
}

}  // namespace mrv::test
