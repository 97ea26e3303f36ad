/*
 * Holds the state behind the background photo cropper: the chosen filter, the filter thumbnails,
 * the optional obstruction preview and the confirmation. Construction starts a load that first
 * fetches the stored preview choice, then makes the thumbnails off the thread, and last completes
 * what loaded() waits for. Confirming passes a crop source, the filter's matrix and the callback
 * to PhotoCropConfirm; the obstruction setting is not part of that.
 */
#include "app/components/photo/background_photo_cropping_logic.h"

#include <QPointer>

#include "app/components/photo/photo_cropping_logic.h"
#include "app/i18n/translator.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/storage_service.h"
#include "engine/async.h"
#include "engine/off_thread.h"
#include "platform/images/image_codec.h"

namespace mrv {
namespace {}  // namespace

BackgroundPhotoCroppingLogic::BackgroundPhotoCroppingLogic(
    QString file, PhotoCropConfirm::OnCropped onCropped, std::optional<double> aspectRatio,
    bool offersObstruction, LifestyleCropUiPrefs prefs, QObject* parent)
    : QObject(parent),
      m_file(std::move(file)),
      m_onCropped(std::move(onCropped)),
      m_aspectRatio(aspectRatio),
      m_offersObstruction(offersObstruction),
      m_prefs(std::move(prefs)),
      // On until the stored choice has loaded; never when the preview is not offered.
      m_showObstruction(offersObstruction) {
  spawn(load(), QStringLiteral("BackgroundPhotoCroppingLogic.load"));
}

BackgroundPhotoCroppingLogic::~BackgroundPhotoCroppingLogic() = default;

QCoro::Task<> BackgroundPhotoCroppingLogic::loaded() {
  co_await m_loaded;
}

// The object may be destroyed during either wait, so self is checked after each one before a
// member is touched.
QCoro::Task<> BackgroundPhotoCroppingLogic::load() {
  QPointer<BackgroundPhotoCroppingLogic> self(this);
  Completer<> done = m_loaded;
  if (m_offersObstruction) {
    auto stored = m_prefs.loadObstruction();
    const bool on = co_await std::move(stored);
    if (!self) co_return;
    if (on != m_showObstruction) {
      m_showObstruction = on;
      emit showObstructionChanged();
    }
  }
  // The job captures a copy of the path and not this, so it can finish after the object is gone.
  // The size passed to the decoder is there because only small thumbnails are needed.
  auto make = runOffThread([file = m_file] {
    const QImage picture =
        platform::images::decodeImageFile(file, QSize(kThumbnailSourceEdge, kThumbnailSourceEdge))
            .image;
    return photoFilterThumbnails(picture, PhotoCroppingLogic::kThumbnailSide);
  });
  QVariantList thumbnails = co_await std::move(make);
  if (!self) co_return;
  m_thumbnails = std::move(thumbnails);
  emit thumbnailsChanged();
  // Completed last, so a waiter on loaded() finds the preview choice and the thumbnails in place.
  done.complete();
}

QList<double> BackgroundPhotoCroppingLogic::filterMatrix() const {
  // Indexed without a check; selectFilter keeps the value valid by refusing any index outside the
  // presets.
  return photoFilterPresets()[m_selectedFilter].matrix;
}

QStringList BackgroundPhotoCroppingLogic::filterLabels() const {
  return photoFilterLabels();
}

void BackgroundPhotoCroppingLogic::selectFilter(int index) {
  if (index < 0 || index >= photoFilterPresets().size() || index == m_selectedFilter) return;
  m_selectedFilter = index;
  emit selectedFilterChanged();
}

void BackgroundPhotoCroppingLogic::setObstructionShown(bool on) {
  if (!m_offersObstruction || on == m_showObstruction) return;
  m_showObstruction = on;
  emit showObstructionChanged();
  // Saving runs on its own after the signal, so the view changes without waiting for storage.
  spawn(m_prefs.saveObstruction(on), QStringLiteral("LifestyleCropUiPrefs.saveObstruction"));
}

void BackgroundPhotoCroppingLogic::confirm() {
  spawn(confirmed(), QStringLiteral("BackgroundPhotoCroppingLogic.confirm"));
}

QCoro::Task<> BackgroundPhotoCroppingLogic::confirmed() {
  // A second press while an export is under way is dropped without a message.
  if (m_confirmation.state() == PhotoCropConfirm::State::Busy) co_return;
  if (!m_handle.isReady()) {
    OverlayService::instance().showToast(mrv::tr(QStringLiteral("imageStillLoading")));
    co_return;
  }
  // Each export reads the editor's crop afresh, as the editor is at that moment.
  const BitmapSource source = [handle = QPointer(&m_handle)]() -> QCoro::Task<QImage> {
    // The source may be called after this object and its crop handle are gone; it then throws
    // instead of reading a dead handle.
    if (!handle) throw StateError(QStringLiteral("the cropper was closed"));
    auto crop = handle->croppedBitmap();
    co_return co_await std::move(crop);
  };
  // The matrix is taken once here, so a filter picked during the run does not affect it, unlike
  // the crop, which is read at each export.
  auto run = m_confirmation.run(source, filterMatrix(), m_onCropped);
  co_await std::move(run);
}

}  // namespace mrv
