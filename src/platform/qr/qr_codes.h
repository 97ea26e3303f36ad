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

// The codes through zxing-cpp.
class ZxingQrCodes final : public QrCodes {
 public:
  QCoro::Task<QList<ScannedCode>> scan(QImage picture) override;
  QImage draw(const QString& text, int side) const override;
};

}  // namespace mrv::platform::qr
