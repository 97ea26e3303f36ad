#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "platform/images/image_codec.h"

namespace mrv {

// Four rows of five values (red, green, blue, alpha): out = a·R + b·G + c·B + d·A + e, with the
// channels and the fifth value e on the 0..255 scale.
using ColorMatrix = QList<double>;

struct PhotoFilterPreset {
  QString id;
  QString label;
  ColorMatrix matrix;
};

// The six filters both croppers offer, "Normal" (the identity) first.
const QList<PhotoFilterPreset>& photoFilterPresets();
const ColorMatrix& identityColorMatrix();

// Every value within 0.00001 of the identity's.
bool isIdentityMatrix(const ColorMatrix& matrix);

// A new image of the same size drawn through the matrix. Blocking; throws mrv::Error
// "argument-error" "Color matrix must have 20 elements".
QImage applyColorMatrixToImage(const QImage& image, const ColorMatrix& matrix);

// The bitmap itself when both sides are within kExportLongEdge, else a copy whose long edge is
// kExportLongEdge (each side at least 1). Blocking.
inline constexpr int kExportLongEdge = 3072;
QImage downscaleLongEdge(const QImage& image);

// One row of the export cascade.
struct ExportTry {
  int edge;
  int quality;
  platform::images::EncodeFormat format;
};
const QList<ExportTry>& exportCascade();

// Encodes through the cascade, first present result wins; nothing when every row fails.
QCoro::Task<std::optional<QByteArray>> compressBitmapForUpload(QImage image);
QCoro::Task<std::optional<QByteArray>> compressBitmapForUploadOne(QImage image, ExportTry row);

// Renders the current crop as a bitmap.
using BitmapSource = std::function<QCoro::Task<QImage>()>;

// Upload-ready bytes of a crop: the long edge capped, the matrix applied (not for the identity),
// encoded through the cascade. Never throws: a failure is published as an upload failure report
// and gives nothing. Decoding, filtering and encoding run off the interface thread.
QCoro::Task<std::optional<QByteArray>> exportCroppedPhotoWebP(BitmapSource source,
                                                              ColorMatrix matrix);

}  // namespace mrv
