#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QString>
#include <optional>

namespace mrv::platform::qr {

// One code found in a picture, in the reader's order. The display value is the text the code
// holds; the raw value is the same text when the reader could not read it as text.
struct ScannedCode {
  std::optional<QString> displayValue;
  std::optional<QString> rawValue;
};

// QR codes: read from a picture (a chosen file or a camera frame) and drawn for the member's own
// card. Only QR codes are read, no other symbology.
class QrCodes {
 public:
  static constexpr const char* kInterfaceId = "marovine.qr_codes";

  virtual ~QrCodes() = default;
  // Every QR code in `picture`; none when it holds none. Runs off the interface thread.
  virtual QCoro::Task<QList<ScannedCode>> scan(QImage picture) = 0;
  // `text` as a QR code of `side` pixels square, black on white with a quiet zone; a null image
  // when the text does not fit a QR code.
  virtual QImage draw(const QString& text, int side) const = 0;
};

// The modules of one QR code, row by row, without a quiet zone: true for a dark module.
struct QrModules {
  int size = 0;  // modules per side; 0 when the text does not fit a QR code
  QList<bool> dark;

  bool at(int x, int y) const { return dark[y * size + x]; }
};

// `text` at the highest error correction (H, about 30 % recoverable), so that a badge over the
// middle leaves it readable; the version grows with the text.
QrModules encodeQr(const QString& text);

// The codes through zxing-cpp.
class ZxingQrCodes final : public QrCodes {
 public:
  QCoro::Task<QList<ScannedCode>> scan(QImage picture) override;
  QImage draw(const QString& text, int side) const override;
};

}  // namespace mrv::platform::qr
