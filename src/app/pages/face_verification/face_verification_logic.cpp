/*
 * Compares a fresh selfie with the member's first profile photo through a backend call and closes
 * the page on the outcome. When QML has built the controller, it reads the cover and starts two
 * independent tasks, one asking for the camera and one probing the service. After confirm(), a
 * picture arrives either through selfieSaved() or through takeSelfie() and capture(), and both
 * ways end in compare(). The flags m_confirmed, m_photoTaken and m_unavailable gate both ways. The
 * coroutines hold a QPointer to the controller, since the page can go while they are suspended.
 */
#include "app/pages/face_verification/face_verification_logic.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSize>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>

#include "app/components/photo/local_picture.h"
#include "app/i18n/translator.h"
#include "app/models/person.h"
#include "app/navigation/navigator.h"
#include "app/navigation/routes.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/storage_service.h"
#include "app/services/user_service.h"
#include "app/utils/photo_upload_diagnostics.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "platform/functions/callable_functions.h"
#include "platform/images/image_picker.h"

namespace mrv {
namespace {

using platform::images::CameraAccess;
using platform::images::ImagePicker;
using platform::images::ImageSource;

// Lies outside the 0 that stands for a comparison still running, so the page can tell the two
// states apart.
constexpr double kNoResult = -1;

// Null when no user service is registered, so callers check before use.
UserService* users() {
  return ServiceRegistry::instance().tryFind<UserService>();
}

void toastError(const QString& text) {
  OverlayService::instance().showToast(text, OverlayService::ToastKind::Error);
}

}  // namespace

FaceVerificationLogic::FaceVerificationLogic(QObject* parent) : QObject(parent) {}
FaceVerificationLogic::~FaceVerificationLogic() = default;

// QML calls this after the initial property bindings are set. The two tasks may finish in either
// order, so neither relies on the other's flags.
void FaceVerificationLogic::componentComplete() {
  readCover();
  spawn(initCamera(), QStringLiteral("FaceVerificationLogic.initCamera"));
  spawn(checkAvailable(), QStringLiteral("FaceVerificationLogic.checkAvailable"));
}

QCoro::Task<> FaceVerificationLogic::checkAvailable() {
  const auto functions =
      PluginRegistry::instance().tryGet<platform::functions::CallableFunctions>();
  if (!functions) co_return;
  const QPointer<FaceVerificationLogic> self(this);
  try {
    // The same backend step as the real comparison, with a probe flag in place of a selfie URL, so
    // the answer tells about the very function that compare() will call.
    auto asking = functions->call(QString::fromLatin1(kStep), QVariantMap{{"probe", true}});
    co_await std::move(asking);
  } catch (const Error& e) {
    // Only a missing service is worth telling ahead; anything else shows when the check runs.
    if (self && e.code() == QLatin1String(errc::kUnavailable)) {
      m_unavailable = true;
      emit changed();
    }
  }
}

// A random id in the name gives each try its own file, so a retake does not overwrite the earlier
// still.
QString FaceVerificationLogic::newSelfiePath() const {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
      .filePath(QStringLiteral("selfie-%1.jpg").arg(QUuid::createUuid().toString(QUuid::Id128)));
}

void FaceVerificationLogic::selfieSaved(const QString& path) {
  // The same three conditions as in takeSelfie(). A still that arrives while another is being
  // compared, before the cover is confirmed or after the service was found missing is dropped.
  if (m_photoTaken || !m_confirmed || m_unavailable) return;
  platform::images::PickedFile still;
  still.path = path;
  still.name = QFileInfo(path).fileName();
  spawn(compare(std::move(still)), QStringLiteral("FaceVerificationLogic.compare"));
}

void FaceVerificationLogic::cameraFailed(const QString& why) {
  qDebug().noquote() << "FaceVerification: the camera failed:" << why;
  // Repeated failure reports notify the page once.
  if (!m_hasCamera) return;
  m_hasCamera = false;
  emit changed();
}

void FaceVerificationLogic::readCover() {
  const UserService* service = users();
  // The picture the backend compares: the first entry of the member's photos, which the verified
  // mark stands for, and not a photo shown in its place from the album.
  const QString cover =
      service && service->current() ? service->current()->photos.value(0).trimmed() : QString();
  // An unusable URL counts as no cover. The empty value makes confirm() do nothing, and without a
  // confirmation no selfie is accepted.
  m_coverUrl = models::Person::isUsablePhotoUrl(cover) ? cover : QString();
  emit changed();
}

// Keeps the index of the best size so far and replaces it only for a strictly better one, so equal
// sizes keep the earlier index. Offered 1280x720, 800x480 and 640x480, the distances from 480
// lines are 240, 0 and 0; index 1 beats index 0, then index 2 wins the tie by its smaller width.
int FaceVerificationLogic::mediumResolution(const QVariantList& resolutions) {
  int best = -1;
  for (int i = 0; i < resolutions.size(); ++i) {
    const QSize size = resolutions[i].toSize();
    // An entry that does not convert to a size becomes an invalid QSize, which also counts as
    // empty, so it is passed over like a zero size.
    if (size.isEmpty()) continue;
    if (best < 0) {
      best = i;
      continue;
    }
    const QSize chosen = resolutions[best].toSize();
    const int off = std::abs(size.height() - kMediumHeight);
    const int chosenOff = std::abs(chosen.height() - kMediumHeight);
    if (off < chosenOff || (off == chosenOff && size.width() < chosen.width())) best = i;
  }
  return best;
}

QCoro::Task<> FaceVerificationLogic::initCamera() {
  const QPointer<FaceVerificationLogic> self(this);
  bool found = false;
  if (const auto picker = PluginRegistry::instance().tryGet<ImagePicker>()) {
    try {
      auto asking = picker->requestCameraAccess();
      // A refusal, an exception and a missing picker all leave found false, and the page then sees
      // a machine without a camera.
      found = co_await std::move(asking) == CameraAccess::Granted;
    } catch (const std::exception& e) {
      qDebug().noquote() << "FaceVerification: the cameras cannot be had:" << e.what();
    }
  }
  if (!self) co_return;
  // Both flags change before the one signal, so the page does not see a finished check paired with
  // an old camera state.
  m_cameraChecked = true;
  m_hasCamera = found;
  emit changed();
}

void FaceVerificationLogic::confirm() {
  if (m_confirmed || m_coverUrl.isEmpty()) return;
  m_confirmed = true;
  emit changed();
}

void FaceVerificationLogic::changePhoto() {
  spawn(reopenEditor(), QStringLiteral("FaceVerificationLogic.changePhoto"));
}

QCoro::Task<> FaceVerificationLogic::reopenEditor() {
  Navigator* navigator = registeredNavigator();
  if (!navigator) co_return;
  const QPointer<FaceVerificationLogic> self(this);
  auto editing = navigator->pushAndAwaitClose(EditProfileRoute());
  co_await std::move(editing);
  // The first photo may have changed in the editor, so the cover is read anew. The confirmation
  // flag is left as it was.
  if (self) readCover();
}

void FaceVerificationLogic::takeSelfie() {
  if (m_photoTaken || !m_confirmed || m_unavailable) return;
  spawn(capture(), QStringLiteral("FaceVerificationLogic.capture"));
}

// Clearing m_photoTaken is what lets selfieSaved() and takeSelfie() accept another picture. The
// confirmation is kept, so the member need not confirm the cover again.
void FaceVerificationLogic::resetCapture() {
  m_photoTaken = false;
  m_selfieUrl.clear();
  m_confidence = 0;
  emit changed();
}

QCoro::Task<> FaceVerificationLogic::capture() {
  const QPointer<FaceVerificationLogic> self(this);
  const auto picker = PluginRegistry::instance().tryGet<ImagePicker>();
  const auto functions =
      PluginRegistry::instance().tryGet<platform::functions::CallableFunctions>();
  if (!picker || !functions) co_return;

  // A still of the camera; a picture file where the machine has none.
  std::optional<platform::images::PickedFile> picked;
  try {
    platform::images::PickRequest request;
    // The camera's still comes from the page's live preview; this is the picture file instead.
    request.source = ImageSource::Gallery;
    auto picking = picker->pickImage(request);
    picked = co_await std::move(picking);
  } catch (const Error& e) {
    if (self) toastError(e.message());
    co_return;
  }
  // Closing the picker without a choice gives no file; nothing has been changed by then, so the
  // page stays ready for another try.
  if (!self || !picked) co_return;
  auto comparing = compare(std::move(*picked));
  co_await std::move(comparing);
}

QCoro::Task<> FaceVerificationLogic::compare(platform::images::PickedFile selfie) {
  const QPointer<FaceVerificationLogic> self(this);
  const auto functions =
      PluginRegistry::instance().tryGet<platform::functions::CallableFunctions>();
  if (!functions) co_return;
  const std::optional<platform::images::PickedFile> picked = std::move(selfie);
  // Set before the first suspension, so a second still that comes during the upload is turned away
  // by the guards.
  m_photoTaken = true;
  m_confidence = 0;
  m_selfieUrl = LocalPicture::sourceFor(picked->path).toString();
  emit changed();
  qDebug().noquote() << "FaceVerification: selfie" << picked->path;

  QVariantMap answer;
  try {
    // Reading, uploading and the backend call share one try block, so an Error from any of them
    // ends in the same reset.
    const QByteArray bytes = picked->readBytes();
    auto storing = StorageService::storePersonalPhoto(bytes);
    const QString uploaded = co_await std::move(storing);
    // If the page went during the upload, the comparison is not requested.
    if (!self) co_return;
    QVariantMap payload;
    payload.insert(QStringLiteral("selfie_url"), uploaded);
    auto comparing = functions->call(QString::fromLatin1(kStep), payload);
    answer = (co_await std::move(comparing)).toMap();
  } catch (const Error& e) {
    if (!self) co_return;
    if (e.code() == QLatin1String(errc::kUnavailable)) {
      // Set before resetCapture(), whose signal then announces both changes. With the flag up, the
      // guards refuse further selfies.
      m_unavailable = true;
      resetCapture();
      co_return;
    }
    toastError(e.message().isEmpty() ? photoUploadFailClipboardUserHint() : e.message());
    resetCapture();
    co_return;
  }
  if (!self) co_return;
  // An answer without a confidence gives -1, while one holding 0.9 gives 0.9. A reply that is not
  // a map turns into an empty map, so it also gives -1.
  m_confidence = answer.value(QStringLiteral("confidence"), kNoResult).toDouble();
  emit changed();

  // A missing entry reads as false, so an incomplete answer takes the failure path and never
  // counts as a match.
  if (answer.value(QStringLiteral("verified")).toBool()) {
    OverlayService::instance().showToast(mrv::tr(QStringLiteral("faceSuccessfullyVerified")),
                                         OverlayService::ToastKind::Success);
    emit closeRequested();
    co_return;
  }
  // The page is asked to close before the alert is shown. From here on the code uses only locals
  // and the overlay service, so it does not matter if the controller is deleted while the alert is
  // open.
  emit closeRequested();
  AlertRequest failed;
  failed.title = mrv::tr(QStringLiteral("faceVerificationFailed"));
  failed.message = mrv::tr(QStringLiteral("faceVerificationFailedDescription"));
  failed.actions.append(AlertAction{QStringLiteral("ok"), QStringLiteral("OK")});
  auto telling = OverlayService::instance().showAlert(failed);
  co_await std::move(telling);
}

}  // namespace mrv
