#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>

#include "platform/images/image_codec.h"

namespace mrv::platform::images {

// What one compression asks for. The output fits within minWidth × minHeight (aspect kept,
// never enlarged): the callers pass one edge for both, the longest side the result may have.
// Orientation is corrected, metadata is not kept.
struct CompressRequest {
  int minWidth = 1920;
  int minHeight = 1080;
  int quality = 95;
  EncodeFormat format = EncodeFormat::Jpeg;
};

// The image compressor: re-encodes a picture at a bounded size. Every operation runs off the
// interface thread; failures throw mrv::Error, an empty result means the encoder produced nothing.
class ImageCompressor {
 public:
  static constexpr const char* kInterfaceId = "marovine.image_compressor";

  virtual ~ImageCompressor() = default;
  virtual QCoro::Task<QByteArray> compressFile(QString path, CompressRequest request) = 0;
  virtual QCoro::Task<QByteArray> compressBytes(QByteArray bytes, CompressRequest request) = 0;
  // A bitmap already decoded (the croppers' exports).
  virtual QCoro::Task<QByteArray> compressImage(QImage image, CompressRequest request) = 0;
};

// The desktop compressor on Qt's image readers and writers (and libheif for HEIF input).
class QtImageCompressor final : public ImageCompressor {
 public:
  QCoro::Task<QByteArray> compressFile(QString path, CompressRequest request) override;
  QCoro::Task<QByteArray> compressBytes(QByteArray bytes, CompressRequest request) override;
  QCoro::Task<QByteArray> compressImage(QImage image, CompressRequest request) override;

  // The blocking step, for callers already off the interface thread.
  static QByteArray compressDecoded(const QImage& image, const CompressRequest& request);
};

}  // namespace mrv::platform::images
