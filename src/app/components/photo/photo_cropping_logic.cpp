#include "app/components/photo/photo_cropping_logic.h"

#include <QPointer>

#include "app/components/overlay/overlay_service.h"
#include "app/utils/photo_filter_presets.h"
#include "engine/async.h"
#include "engine/off_thread.h"
#include "platform/images/image_codec.h"

namespace mrv {
namespace {

const QString kExportFailed = QStringLiteral("图片导出失败，诊断已尝试写入剪贴板，请粘贴反馈");

struct Decoded {
  QImage image;
  QImage preview;
  QVariantList thumbnails;
};

Decoded decodeForCropping(const QString& file) {
  Decoded out;
  out.image = platform::images::decodeImageFile(file).image;
  if (out.image.isNull()) return out;
  out.preview = out.image.scaled(
      platform::images::fitWithin(out.image.size(), QSize(PhotoCroppingLogic::kPreviewEdge,
                                                          PhotoCroppingLogic::kPreviewEdge)),
      Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // Each thumbnail is the picture's centre square through one preset.
  const int side = std::min(out.preview.width(), out.preview.height());
  const QImage square =
      out.preview
          .copy((out.preview.width() - side) / 2, (out.preview.height() - side) / 2, side, side)
          .scaled(PhotoCroppingLogic::kThumbnailSide, PhotoCroppingLogic::kThumbnailSide,
                  Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  for (const PhotoFilterPreset& preset : photoFilterPresets()) {
    out.thumbnails << QVariant(
        isIdentityMatrix(preset.matrix) ? square : applyColorMatrixToImage(square, preset.matrix));
  }
  return out;
}

// The crop's pixels in an image of `size`.
QRect cropPixels(QSize size, const QRectF& crop) {
  return QRect(qRound(crop.left() * size.width()), qRound(crop.top() * size.height()),
               qRound(crop.width() * size.width()), qRound(crop.height() * size.height()));
}

}  // namespace

AvatarCircleGuide avatarCircleGuide(const QRectF& crop, const QSizeF& painted) {
  const QRectF scaled(crop.left() * painted.width(), crop.top() * painted.height(),
                      crop.width() * painted.width(), crop.height() * painted.height());
  return {scaled.center(), std::min(scaled.width(), scaled.height())};
}

PhotoCroppingLogic::PhotoCroppingLogic(QString file, OnCropped onCropped, QObject* parent)
    : QObject(parent), m_onCropped(std::move(onCropped)) {
  spawn(load(std::move(file)), QStringLiteral("PhotoCroppingLogic.load"));
}

PhotoCroppingLogic::~PhotoCroppingLogic() = default;

QCoro::Task<> PhotoCroppingLogic::loaded() {
  co_await m_loaded;
}

QStringList PhotoCroppingLogic::filterLabels() const {
  QStringList labels;
  for (const PhotoFilterPreset& preset : photoFilterPresets()) labels << preset.label;
  return labels;
}

QCoro::Task<> PhotoCroppingLogic::load(QString file) {
  QPointer<PhotoCroppingLogic> self(this);
  Completer<> done = m_loaded;
  auto decode = runOffThread([file] { return decodeForCropping(file); });
  Decoded decoded = co_await std::move(decode);
  if (!self) co_return;
  m_image = std::move(decoded.image);
  m_basePreview = decoded.preview;
  m_preview = std::move(decoded.preview);
  m_thumbnails = std::move(decoded.thumbnails);
  if (!m_image.isNull()) {
    // The largest centred square.
    const qreal side = std::min(m_image.width(), m_image.height());
    setCropSide(side, QPointF(m_image.width() / 2.0, m_image.height() / 2.0));
  }
  emit previewChanged();
  emit thumbnailsChanged();
  emit readyChanged();
  done.complete();
}

void PhotoCroppingLogic::selectFilter(int index) {
  if (index < 0 || index >= photoFilterPresets().size() || index == m_selectedFilter) return;
  m_selectedFilter = index;
  emit selectedFilterChanged();
  spawn(refilterPreview(), QStringLiteral("PhotoCroppingLogic.refilterPreview"));
}

QCoro::Task<> PhotoCroppingLogic::refilterPreview() {
  QPointer<PhotoCroppingLogic> self(this);
  const int generation = ++m_previewGeneration;
  const ColorMatrix matrix = photoFilterPresets()[m_selectedFilter].matrix;
  auto filter = runOffThread([base = m_basePreview, matrix] {
    return isIdentityMatrix(matrix) ? base : applyColorMatrixToImage(base, matrix);
  });
  QImage filtered = co_await std::move(filter);
  // A later choice wins, whichever finishes first.
  if (!self || generation != m_previewGeneration) co_return;
  m_preview = std::move(filtered);
  emit previewChanged();
}

void PhotoCroppingLogic::setCropSide(qreal side, QPointF centre) {
  if (m_image.isNull()) return;
  const qreal width = m_image.width(), height = m_image.height();
  side = std::clamp(side, std::min(width, height) * kMinCropShare, std::min(width, height));
  const qreal left = std::clamp(centre.x() - side / 2, 0.0, width - side);
  const qreal top = std::clamp(centre.y() - side / 2, 0.0, height - side);
  const QRectF crop(left / width, top / height, side / width, side / height);
  if (crop == m_crop) return;
  m_crop = crop;
  emit cropRectChanged();
}

void PhotoCroppingLogic::moveCrop(qreal dx, qreal dy) {
  const QPointF centre((m_crop.center().x() + dx) * m_image.width(),
                       (m_crop.center().y() + dy) * m_image.height());
  setCropSide(m_crop.width() * m_image.width(), centre);
}

void PhotoCroppingLogic::resizeCrop(qreal factor) {
  const QPointF centre(m_crop.center().x() * m_image.width(),
                       m_crop.center().y() * m_image.height());
  setCropSide(m_crop.width() * m_image.width() * factor, centre);
}

QImage PhotoCroppingLogic::croppedBitmap() const {
  return m_image.copy(cropPixels(m_image.size(), m_crop));
}

void PhotoCroppingLogic::setConfirmState(ConfirmState state) {
  if (m_confirmState == state) return;
  m_confirmState = state;
  emit confirmStateChanged();
}

void PhotoCroppingLogic::confirm() {
  if (m_confirmState == ConfirmState::Busy) return;
  spawn(confirmed(), QStringLiteral("PhotoCroppingLogic.confirm"));
}

QCoro::Task<> PhotoCroppingLogic::confirmed() {
  if (m_confirmState == ConfirmState::Busy || !isReady()) co_return;
  QPointer<PhotoCroppingLogic> self(this);
  setConfirmState(ConfirmState::Busy);
  // The crop is taken once, off the interface thread, and both exports read it.
  const QImage full = m_image;
  const QRect pixels = cropPixels(full.size(), m_crop);
  const BitmapSource source = [full, pixels]() -> QCoro::Task<QImage> {
    auto copy = runOffThread([full, pixels] { return full.copy(pixels); });
    co_return co_await std::move(copy);
  };
  auto plain = exportCroppedPhotoWebP(source, identityColorMatrix());
  const std::optional<QByteArray> unfiltered = co_await std::move(plain);
  if (!self) co_return;
  auto withFilter = exportCroppedPhotoWebP(source, photoFilterPresets()[m_selectedFilter].matrix);
  const std::optional<QByteArray> filtered = co_await std::move(withFilter);
  if (!self) co_return;
  if (!unfiltered || unfiltered->isEmpty() || !filtered || filtered->isEmpty()) {
    OverlayService::instance().showToast(kExportFailed);
    setConfirmState(ConfirmState::Idle);
    co_return;
  }
  setConfirmState(ConfirmState::Done);
  m_doneTimer = clock().singleShot(kDoneMarkTime, [self] {
    if (self) self->setConfirmState(ConfirmState::Idle);
  });
  if (m_onCropped) m_onCropped(*filtered, *unfiltered);
}

}  // namespace mrv
