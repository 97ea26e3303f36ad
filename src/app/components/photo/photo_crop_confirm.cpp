/*
 * Takes a crop through one confirm at a time: Busy while the exports are awaited one after the
 * other, then either a toast and straight back to Idle, or Done, the callback and a timed return
 * to Idle. The callback runs only when both results hold bytes.
 */
#include "app/components/photo/photo_crop_confirm.h"

#include <QPointer>

#include "app/i18n/translator.h"
#include "app/services/overlay/overlay_service.h"

namespace mrv {
namespace {}  // namespace

void PhotoCropConfirm::setState(State state) {
  if (m_state == state) return;
  m_state = state;
  emit stateChanged();
}

QCoro::Task<> PhotoCropConfirm::run(BitmapSource source, ColorMatrix filter, OnCropped onCropped) {
  if (m_state == State::Busy) co_return;
  // This object can be destroyed while an export is awaited, so each resume checks the pointer
  // before it touches a member.
  QPointer<PhotoCropConfirm> self(this);
  setState(State::Busy);
  auto plain = exportCroppedPhotoWebP(source, identityColorMatrix());
  const std::optional<QByteArray> unfiltered = co_await std::move(plain);
  if (!self) co_return;
  // Without a filter the filtered photo is the plain one: it is not rendered and encoded twice.
  std::optional<QByteArray> filtered = unfiltered;
  if (!isIdentityMatrix(filter)) {
    auto withFilter = exportCroppedPhotoWebP(source, std::move(filter));
    filtered = co_await std::move(withFilter);
    if (!self) co_return;
  }
  if (!unfiltered || unfiltered->isEmpty() || !filtered || filtered->isEmpty()) {
    OverlayService::instance().showToast(mrv::tr(QStringLiteral("imageExportFailed")));
    setState(State::Idle);
    co_return;
  }
  setState(State::Done);
  m_doneTimer = clock().singleShot(kDoneMarkTime, [self] {
    if (self) self->setState(State::Idle);
  });
  if (onCropped) onCropped(*filtered, *unfiltered);
}

}  // namespace mrv
