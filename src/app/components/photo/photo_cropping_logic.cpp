/*
 * Loads a picture on a worker, then keeps the full image for exporting and a small unfiltered
 * preview for redrawing. The crop is stored as fractions, so the same rectangle fits the preview
 * and the full image; edits turn it into pixels, limit it there and turn it back. Choosing a
 * filter redraws only the preview, while confirming hands the full image's crop and the chosen
 * matrix to the confirm step. Members are written on resuming from a worker, once the object is
 * known to exist still.
 */
#include "app/components/photo/photo_cropping_logic.h"

#include <QPointer>

#include "app/components/photo/photo_filter_presets.h"
#include "engine/async.h"
#include "engine/off_thread.h"
#include "platform/images/image_codec.h"

namespace mrv {
namespace {

// What the worker hands back in one piece. A null image means the decode failed, and the other two
// fields are then empty.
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
  // Made from the preview rather than the full image, so cutting and scaling the square has fewer
  // pixels to read.
  out.thumbnails = photoFilterThumbnails(out.preview, PhotoCroppingLogic::kThumbnailSide);
  return out;
}

// The crop's pixels in an image of `size`.
QRect cropPixels(QSize size, const QRectF& crop) {
  // Position and size are rounded separately to the nearest pixel: in an image 1001 wide, left
  // 0.25 gives 250 and width 0.5 gives 501.
  return QRect(qRound(crop.left() * size.width()), qRound(crop.top() * size.height()),
               qRound(crop.width() * size.width()), qRound(crop.height() * size.height()));
}

}  // namespace

// Cuts and shrinks the centre square once, then filters that small square for each preset. A 1024
// by 768 picture gives a 768 square starting at x 128. A null picture gives an empty list.
QVariantList photoFilterThumbnails(const QImage& picture, int thumbnailSide) {
  QVariantList thumbnails;
  if (picture.isNull()) return thumbnails;
  const int side = std::min(picture.width(), picture.height());
  const QImage square =
      picture.copy((picture.width() - side) / 2, (picture.height() - side) / 2, side, side)
          .scaled(thumbnailSide, thumbnailSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  for (const PhotoFilterPreset& preset : photoFilterPresets()) {
    thumbnails << QVariant(
        isIdentityMatrix(preset.matrix) ? square : applyColorMatrixToImage(square, preset.matrix));
  }
  return thumbnails;
}

QStringList photoFilterLabels() {
  QStringList labels;
  for (const PhotoFilterPreset& preset : photoFilterPresets()) labels << preset.label;
  return labels;
}

// A crop at 0.25, 0 with size 0.5 by 1, painted at 400 by 200, becomes a 200 by 200 square: centre
// (200, 100), diameter 200.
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
  // Completes after a failed decode too; isReady tells the two outcomes apart.
  co_await m_loaded;
}

QStringList PhotoCroppingLogic::filterLabels() const {
  return photoFilterLabels();
}

QCoro::Task<> PhotoCroppingLogic::load(QString file) {
  QPointer<PhotoCroppingLogic> self(this);
  // Held by the coroutine itself, so the completion at the end uses no member after the signals
  // have run their handlers.
  Completer<> done = m_loaded;
  auto decode = runOffThread([file] { return decodeForCropping(file); });
  Decoded decoded = co_await std::move(decode);
  if (!self) co_return;
  m_image = std::move(decoded.image);
  // Copied before the next line moves it. refilterPreview starts from this unfiltered picture each
  // time, so filters do not pile up on one another.
  m_basePreview = decoded.preview;
  m_preview = std::move(decoded.preview);
  m_thumbnails = std::move(decoded.thumbnails);
  if (!m_image.isNull()) {
    // The largest centred square.
    const qreal side = std::min(m_image.width(), m_image.height());
    // Needs m_image to be set already. A 4000 by 3000 image gets side 3000 around (2000, 1500),
    // which is stored as left 0.125, top 0, width 0.75, height 1.
    setCropSide(side, QPointF(m_image.width() / 2.0, m_image.height() / 2.0));
  }
  // These signals go out after a failed decode as well; isReady is then still false.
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
  // Choosing two filters in quick succession gives generations 1 and 2; if the first picture
  // arrives last, 1 no longer equals 2 and it is dropped.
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
  // The side is limited before the position, because std::clamp needs a lower bound no greater
  // than the upper one: with side at most the shorter edge, width - side and height - side cannot
  // be negative. In a 4000 by 3000 image, side 1500 around (300, 1500) would start at x -450, so
  // left becomes 0 and top is 750.
  side = std::clamp(side, std::min(width, height) * kMinCropShare, std::min(width, height));
  const qreal left = std::clamp(centre.x() - side / 2, 0.0, width - side);
  const qreal top = std::clamp(centre.y() - side / 2, 0.0, height - side);
  const QRectF crop(left / width, top / height, side / width, side / height);
  // A move against an edge the crop already touches changes nothing and emits nothing.
  if (crop == m_crop) return;
  m_crop = crop;
  emit cropRectChanged();
}

void PhotoCroppingLogic::moveCrop(qreal dx, qreal dy) {
  const QPointF centre((m_crop.center().x() + dx) * m_image.width(),
                       (m_crop.center().y() + dy) * m_image.height());
  // Width share times image width gives back the side in pixels: 0.75 of 4000 is 3000.
  setCropSide(m_crop.width() * m_image.width(), centre);
}

// A factor of 0.5 takes a 3000 pixel side to 1500. A crop growing beside an edge is pushed inwards
// by setCropSide, so its centre can shift.
void PhotoCroppingLogic::resizeCrop(qreal factor) {
  const QPointF centre(m_crop.center().x() * m_image.width(),
                       m_crop.center().y() * m_image.height());
  setCropSide(m_crop.width() * m_image.width() * factor, centre);
}

QImage PhotoCroppingLogic::croppedBitmap() const {
  return m_image.copy(cropPixels(m_image.size(), m_crop));
}

void PhotoCroppingLogic::confirm() {
  spawn(confirmed(), QStringLiteral("PhotoCroppingLogic.confirm"));
}

QCoro::Task<> PhotoCroppingLogic::confirmed() {
  if (!isReady()) co_return;
  // The crop is taken once, off the interface thread, and both exports read it.
  const QImage full = m_image;
  // Fixed before the exports start, so moving the crop while they run does not change what they
  // contain.
  const QRect pixels = cropPixels(full.size(), m_crop);
  // The lambda is a coroutine, and its captures live in the function object rather than in the
  // coroutine's frame. exportCroppedPhotoWebP holds that object as its own parameter while it
  // awaits the result.
  const BitmapSource source = [full, pixels]() -> QCoro::Task<QImage> {
    auto copy = runOffThread([full, pixels] { return full.copy(pixels); });
    co_return co_await std::move(copy);
  };
  auto run = m_confirmation.run(source, photoFilterPresets()[m_selectedFilter].matrix, m_onCropped);
  co_await std::move(run);
}

}  // namespace mrv
