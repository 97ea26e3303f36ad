/*
 * Takes a member from choosing a photo to having it stored on their profile. The source sheet's
 * answer selects camera or gallery, the intake returns a crop, and setCrop keeps its bytes and
 * writes a preview file. Submitting stores the bytes, writes the URLs to the user and replaces the
 * navigation stack with the root. Both flows are coroutines that can outlast the page, so they
 * take an alive guard before their first wait and check it before touching the page or navigating.
 */
#include "app/pages/upload_photo/upload_photo_logic.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QImageReader>
#include <optional>

#include "app/i18n/translator.h"
#include "app/navigation/routes.h"
#include "app/pages/router/marovine_router.h"
#include "app/pages/upload_photo/first_photo_intake.h"
#include "app/pages/upload_photo/photo_chain_first_photo_intake.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/storage_service.h"
#include "app/services/user_service.h"
#include "app/utils/module_url.h"
#include "app/utils/photo_upload_diagnostics.h"
#include "engine/async.h"
#include "engine/error.h"

namespace mrv {

UploadPhotoLogic::UploadPhotoLogic(QObject* parent) : QObject(parent) {}
UploadPhotoLogic::~UploadPhotoLogic() = default;

void UploadPhotoLogic::onInit() {
  const auto* users = ServiceRegistry::instance().tryFind<UserService>();
  // A member who has already finished this step is sent on to the root. The jump waits for the
  // next frame, and the guard cancels it if the page has closed by then.
  if (users && users->current() && users->current()->hasCompletedPhotoOnboarding()) {
    ServiceRegistry::instance().afterNextFrame([alive = m_alive.guard()] {
      if (alive) ServiceRegistry::instance().find<MarovineRouter>().replaceAll({RootRoute()});
    });
  }
}

void UploadPhotoLogic::onClose() {
  // From here each guard reads false, so a pick that finishes later is dropped and a finished
  // upload no longer navigates.
  m_alive.kill();
}

void UploadPhotoLogic::setCrop(QByteArray filtered, QByteArray unfiltered) {
  m_croppedPhoto = std::move(filtered);
  m_unfilteredPhoto = std::move(unfiltered);
  // A new file name per crop, so the preview never shows a cached earlier one.
  QBuffer bytes(&m_croppedPhoto);
  bytes.open(QIODevice::ReadOnly);
  // The suffix follows the actual bytes: a first crop in PNG becomes crop-1.png, and an
  // unrecognised format gets jpg.
  const QByteArray format = QImageReader::imageFormat(&bytes);
  QFile file(
      m_previewDir.filePath(QStringLiteral("crop-%1.%2")
                                .arg(++m_previews)
                                .arg(QString::fromLatin1(format.isEmpty() ? "jpg" : format))));
  // A short write counts as a failure too. Then only the preview is missing: the crop is kept and
  // can still be submitted.
  if (file.open(QIODevice::WriteOnly) && file.write(m_croppedPhoto) == m_croppedPhoto.size()) {
    file.close();  // written out before the preview reads it
    m_previewUrl = QUrl::fromLocalFile(file.fileName());
  } else {
    m_previewUrl.clear();
  }
  emit croppedPhotoChanged();
}

// The one registered (tests register their own), else the app's photo chain.
FirstPhotoIntake& UploadPhotoLogic::photoIntake() {
  if (auto* registered = ServiceRegistry::instance().tryFind<FirstPhotoIntake>())
    return *registered;
  static PhotoChainFirstPhotoIntake chain;
  return chain;
}

void UploadPhotoLogic::openSourcePicker() {
  spawn(pickPhoto(), QStringLiteral("UploadPhotoLogic.pickPhoto"));
}

QCoro::Task<> UploadPhotoLogic::pickPhoto() {
  const auto alive = m_alive.guard();
  auto sheet = OverlayService::instance().showSheet(
      {.source = appModuleUrl(QStringLiteral("pages/upload_photo/PhotoSourceSheet.qml"))});
  const QString source = (co_await std::move(sheet)).toString();
  // A dismissed sheet yields an empty string, which ends the flow without touching an earlier
  // crop.
  if (!alive || source.isEmpty()) co_return;
  auto pick = photoIntake().pickAndCrop(source == QLatin1String("camera")
                                            ? FirstPhotoIntake::Source::Camera
                                            : FirstPhotoIntake::Source::Gallery);
  const std::optional<FirstPhotoIntake::Crop> crop = co_await std::move(pick);
  if (alive && crop) setCrop(crop->filtered, crop->unfiltered);
}

void UploadPhotoLogic::submitPressed() {
  spawn(submit(), QStringLiteral("UploadPhotoLogic.submit"));
}

QCoro::Task<> UploadPhotoLogic::submit() {
  if (m_croppedPhoto.isEmpty()) co_return;
  OverlayService& overlay = OverlayService::instance();
  const auto alive = m_alive.guard();
  const int loading = overlay.showLoading();
  // Copies, because a new crop may replace the members while the upload waits. After this point
  // the coroutine reads no member of the page.
  const QByteArray cropped = m_croppedPhoto;
  // Without an unfiltered version the crop stands in for it, which makes the comparison below skip
  // the second upload.
  const QByteArray second = m_unfilteredPhoto.isEmpty() ? m_croppedPhoto : m_unfilteredPhoto;
  std::exception_ptr failure;
  // The storage step publishes its own report; a failure after it has none yet.
  bool storing = true;
  try {
    FirstPhotoIntake& intake = photoIntake();
    auto store = intake.storePersonalPhoto(cropped, false);
    const QString photoUrl = co_await std::move(store);
    QString unfilteredUrl = photoUrl;
    // Identical bytes are stored once, and both fields then share one URL.
    if (second != cropped) {
      auto storeOriginal = intake.storePersonalPhoto(second, true);
      unfilteredUrl = co_await std::move(storeOriginal);
    }
    // Cleared only after both uploads, so a failure of the second one still counts as a storage
    // failure.
    storing = false;
    auto& users = ServiceRegistry::instance().find<UserService>();
    // With no loaded user there is no record to copy and edit, so only the photo list is written
    // and the original's URL is not.
    if (!users.current()) {
      auto write = users.updatePhotos({photoUrl});
      co_await std::move(write);
    } else {
      // Edits a copy and replaces both lists whole, so any earlier photos leave the profile and
      // the two lists keep one entry each.
      models::Person member = *users.current();
      member.photos = {photoUrl};
      member.photoOriginals = {unfilteredUrl};
      auto write = users.updateUser(std::move(member));
      co_await std::move(write);
    }
    if (alive) ServiceRegistry::instance().find<MarovineRouter>().replaceAll({RootRoute()});
  } catch (...) {
    // C++ forbids co_await inside a catch block, so the exception is kept and the report is
    // awaited after it.
    failure = std::current_exception();
  }
  if (failure) {
    qWarning().noquote()
        << QStringLiteral("upload_photo_submit: %1").arg(describeException(failure));
    if (!storing) {
      auto report = StorageService::copyUploadFailureToClipboard(
          failure, QStringLiteral("upload_photo_submit"), {});
      co_await std::move(report);
    }
  }
  // Reached on success and failure alike, and even when the page has closed, so the loading
  // overlay never outlives the upload.
  overlay.dismissLoading(loading);
  // The photo stays chosen, so the member can try again.
  if (failure)
    overlay.showToast(photoUploadFailClipboardUserHint(), OverlayService::ToastKind::Error);
}

}  // namespace mrv
