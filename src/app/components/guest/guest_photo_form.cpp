/*
 * Holds the photo, busy flag and sheet handling that guest forms build on. A form is opened by
 * showGuestFormSheet(), gathers its photo through pick(), and on submit runs the derived
 * submitNow(), which can call checkedName() first and closeSheet() at the end. The layer number
 * links form and sheet: it is set on opening and reset on closing.
 */
#include "guest_photo_form.h"

#include <QPointer>

#include "app/components/overlay/overlay_service.h"
#include "app/i18n/translator.h"
#include "app/utils/image_pick_helpers.h"
#include "app/utils/module_url.h"
#include "engine/async.h"

namespace mrv {

void GuestPhotoFormLogic::setBusy(bool busy) {
  m_busy = busy;
  emit changed();
}

void GuestPhotoFormLogic::choosePhoto() {
  if (m_busy) return;
  spawn(pick(), QStringLiteral("guest photo"));
}

QCoro::Task<> GuestPhotoFormLogic::pick() {
  const QPointer<GuestPhotoFormLogic> alive(this);
  SheetRequest request;
  request.source = appModuleUrl(QStringLiteral("components/ChoiceSheet.qml"));
  request.properties = {
      {QStringLiteral("items"), QVariantList{mrv::tr(QStringLiteral("chooseFromGallery")),
                                             mrv::tr(QStringLiteral("takePhoto"))}}};
  auto sheet = OverlayService::instance().showSheet(std::move(request));
  const QVariant chosen = co_await std::move(sheet);
  if (!chosen.isValid() || !alive) co_return;
  // Index 1 is the camera, following the order of the items above; any other answer opens the
  // gallery.
  auto picking = chosen.toInt() == 1 ? pickCameraImageRobust() : pickGalleryImageRobust();
  const RobustPickResult picked = co_await std::move(picking);
  if (!picked.file || !alive) co_return;
  setPhoto(picked.file->readBytes(), QUrl::fromLocalFile(picked.file->path));
}

void GuestPhotoFormLogic::setPhoto(QByteArray bytes, QUrl shown) {
  m_photo = std::move(bytes);
  m_photoUrl = std::move(shown);
  emit changed();
}

void GuestPhotoFormLogic::submit(const QString& name) {
  spawn(submitNow(name), QStringLiteral("guest join"));
}

// The name is checked before the photo, so when both are missing only the name toast appears. "
// Ann " comes back as "Ann".
std::optional<QString> GuestPhotoFormLogic::checkedName(const QString& name) const {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) {
    OverlayService::instance().showToast(mrv::tr(QStringLiteral("guestJoinNameRequired")));
    return std::nullopt;
  }
  if (m_photo.isEmpty()) {
    OverlayService::instance().showToast(mrv::tr(QStringLiteral("guestJoinPhotoRequired")));
    return std::nullopt;
  }
  return trimmed;
}

// Does nothing once the sheet has closed, so a submit that finishes late cannot close some other
// layer.
void GuestPhotoFormLogic::closeSheet() {
  if (isOpen()) OverlayService::instance().close(m_layer, true);
}

void showGuestFormSheet(GuestPhotoFormLogic* form, QVariantMap properties) {
  SheetRequest request;
  request.source = appModuleUrl(QStringLiteral("components/guest/GuestJoinSheet.qml"));
  // Replaces an entry called "logic" if the caller passed one; the sheet is always bound to
  // `form`.
  properties.insert(QStringLiteral("logic"), QVariant::fromValue<QObject*>(form));
  request.properties = std::move(properties);
  request.maxHeightRatio = 0.9;
  auto sheet = OverlayService::instance().showSheet(std::move(request));
  form->setLayer(OverlayService::instance().topLayer(OverlayService::LayerKind::Sheet));
  spawn(
      [](QCoro::Task<QVariant> shown, QPointer<GuestPhotoFormLogic> closing) -> QCoro::Task<> {
        co_await std::move(shown);
        if (!closing) co_return;
        closing->setClosed();
        // A form with a parent is left to that parent and may outlive its sheet.
        if (!closing->parent()) closing->deleteLater();
      }(std::move(sheet), form),
      QStringLiteral("guest join sheet"));
}

}  // namespace mrv
