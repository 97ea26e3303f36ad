/*
 * Takes a photo slot from its menu to a delivered crop. openPhotoPickerSheet shows the items and
 * spawns runPhotoPickerItem with the chosen id. Camera and album picks pass through afterPick and
 * editing through openExistingPhotoEditor; these paths meet in openCropperForFile, which shows a
 * cropper and hands both exports to onCropped. An existing photo is first brought to a local file,
 * either by a bounded https download or from the app's own folders. An unreadable picture ends in
 * a diagnostic report on the clipboard and a toast. The arguments travel by value, because the
 * steps outlive the call that started them.
 */
#include "app/components/photo/photo_picker_sheet.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QUrl>
#include <memory>

#include "app/components/photo/background_photo_cropping_logic.h"
#include "app/components/photo/photo_cropping_logic.h"
#include "app/i18n/translator.h"
#include "app/services/image_pick_helpers.h"
#include "app/services/overlay/overlay_service.h"
#include "app/utils/module_url.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/off_thread.h"
#include "engine/plugin_registry.h"
#include "platform/files/file_storage.h"
#include "platform/files/storage_network_access.h"
#include "platform/images/image_codec.h"
#include "platform/images/image_picker.h"

namespace mrv {
namespace {

using platform::images::CameraAccess;
using platform::images::ImagePicker;

// Item ids make a round trip: photoPickerItems gives them to the sheet, and runPhotoPickerItem
// compares the string that comes back with these same constants.
constexpr auto kEdit = "edit";
constexpr auto kDelete = "delete";
constexpr auto kTakePhoto = "takePhoto";
constexpr auto kSelectFromAlbum = "selectFromAlbum";
constexpr Millis kSnackbarTime{4000};

const QString kLoadFailed = QStringLiteral("加载图片失败");

// Arguments without a context count as mounted; only a context whose object has been destroyed
// counts as gone.
bool mounted(const PhotoPickerArgs& args) {
  return !args.context || !args.context->isNull();
}

void showSnackbar(const QString& text) {
  OverlayService::instance().showToast(text, OverlayService::ToastKind::Plain, kSnackbarTime);
}

QVariantMap item(const char* id, const QString& text, int icon) {
  return {{QStringLiteral("id"), QLatin1String(id)},
          {QStringLiteral("text"), text},
          {QStringLiteral("icon"), icon}};
}

void showUnreadable() {
  showSnackbar(tr(QStringLiteral("photoUnreadableTitle")) + QLatin1Char('\n') +
               tr(QStringLiteral("photoUnreadableMessage")));
}

// A diagnostic and a file may come together: the report is then published and the cropper still
// opens. With neither, as after a cancelled pick, there is only a log line.
QCoro::Task<> afterPick(PhotoPickerArgs args, RobustPickResult result) {
  if (result.diagnostic) {
    auto publish = copyImagePipelineDiagnosticsToClipboard(*result.diagnostic);
    co_await std::move(publish);
    // Every attempt gave an empty or unreadable file: the member is told, not only the clipboard.
    if (!result.file && mounted(args)) showUnreadable();
  }
  if (result.file && mounted(args)) {
    auto open = openCropperForFile(args, result.file->path);
    co_await std::move(open);
  } else if (!result.file) {
    qDebug().noquote() << "📸 未选择图片（取消或无法读取）";
  }
}

QCoro::Task<> takePhoto(PhotoPickerArgs args) {
  const auto picker = PluginRegistry::instance().get<ImagePicker>();
  auto ask = picker->requestCameraAccess();
  const CameraAccess access = co_await std::move(ask);
  switch (access) {
    case CameraAccess::Granted: {
      auto pick = pickCameraImageRobust();
      RobustPickResult result = co_await std::move(pick);
      auto next = afterPick(args, std::move(result));
      co_await std::move(next);
      break;
    }
    case CameraAccess::NoCamera:
      showSnackbar(tr(QStringLiteral("noCamerasFound")));
      break;
    case CameraAccess::PermanentlyDenied:
      // Not awaited: the dialog stays up on its own.
      spawn(
          [](std::shared_ptr<ImagePicker> picker) -> QCoro::Task<> {
            // The picker is a parameter, not a capture: parameters are copied into the coroutine's
            // frame, while the closure is a temporary that dies when the spawn statement ends,
            // possibly with the dialog still up.
            AlertRequest request{QStringLiteral("Permission Required"),
                                 QStringLiteral("Please enable camera permission in settings"),
                                 {{QStringLiteral("cancel"), tr(QStringLiteral("cancel"))},
                                  {QStringLiteral("settings"), QStringLiteral("Settings")}}};
            auto alert = OverlayService::instance().showAlert(std::move(request));
            // The answer is compared with a button id, so this literal must match the one in the
            // request above.
            if (co_await std::move(alert) == QLatin1String("settings")) picker->openAppSettings();
          }(picker),
          QStringLiteral("camera permission dialog"));
      break;
    case CameraAccess::Denied:
      break;
  }
}

// Needs a non-empty onDelete, since calling an empty std::function throws; runPhotoPickerItem
// checks it before coming here.
QCoro::Task<> confirmDelete(PhotoPickerArgs args) {
  auto ask = OverlayService::instance().confirm(tr(QStringLiteral("photoDeletionDialogTitle")), {},
                                                tr(QStringLiteral("cancel")),
                                                tr(QStringLiteral("confirm")));
  if (co_await std::move(ask)) {
    auto remove = args.onDelete();
    co_await std::move(remove);
  }
}

// Canonical paths of the temporary and cache folders, with links and ".." resolved so that they
// compare with the canonical path in isAppOwnLocalFile.
QStringList ownFolders() {
  QStringList folders{QDir::tempPath(),
                      QStandardPaths::writableLocation(QStandardPaths::CacheLocation)};
  for (QString& folder : folders) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // The closing slash keeps the prefix test to whole folder names: "/tmp/" does not match
    // "/tmpfoo/a.jpg", which "/tmp" would.
    folder = canonical.isEmpty() ? QString() : canonical + QLatin1Char('/');
  }
  // A folder that does not exist has an empty canonical path. It must go, because every path
  // starts with an empty string and would pass as the app's own.
  folders.removeAll(QString());
  return folders;
}

// Turns the reply's signals into one awaited result: the finished handler completes or fails
// `done`, and the coroutine waits on it under the time limit. Throws on a network error, on a
// status other than 200 and when the limit passes.
QCoro::Task<QByteArray> fetchHttps(QUrl url) {
  std::shared_ptr<platform::files::DownloadServer> server;
  // Without a registered storage the server stays null and is passed on as such.
  if (const auto storage = PluginRegistry::instance().tryGet<platform::files::FileStorage>()) {
    server = storage->downloadServer();
  }
  // Deleted later, never from inside its reply's own signal.
  auto* network = new platform::files::StorageNetworkAccessManager(server);
  QNetworkRequest request(url);
  // This policy follows no redirect from https to http, so the scheme checked by
  // downloadImageToTemp holds for the whole chain.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  // Guarded, because the finished handler schedules the reply's deletion and it may be gone by the
  // time the coroutine resumes.
  QPointer<QNetworkReply> reply = network->get(request);
  Completer<QByteArray> done;
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                   [reply](qint64 received, qint64) {
                     // Counts the bytes that have arrived, not the announced length. Aborting
                     // emits finished with an error, so an oversized download reaches the waiter
                     // as a failure.
                     if (received > kExistingPhotoMaxBytes && reply) reply->abort();
                   });
  QObject::connect(reply, &QNetworkReply::finished, reply, [raw = reply.data(), done] {
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool ok = raw->error() == QNetworkReply::NoError && status == 200;
    const QByteArray body = ok ? raw->readAll() : QByteArray();
    const QString error = QStringLiteral("HTTP %1 %2").arg(status).arg(raw->errorString());
    raw->deleteLater();
    // The waiter resumes after this signal has returned.
    QMetaObject::invokeMethod(
        raw->manager(),
        [done, ok, body, error]() mutable {
          if (ok) {
            done.complete(body);
          } else {
            done.fail(Error(errc::kUnavailable, error));
          }
        },
        Qt::QueuedConnection);
  });
  // The exception is held back so that the cleanup below runs on success and failure alike, then
  // it is thrown on.
  std::exception_ptr failure;
  QByteArray body;
  try {
    auto wait = withTimeout(done.task(), kExistingPhotoTimeLimit);
    body = co_await std::move(wait);
  } catch (...) {
    failure = std::current_exception();
  }
  // Matters after a timeout, when the transfer is still running; a finished reply is not affected.
  if (reply) reply->abort();
  network->deleteLater();
  if (failure) std::rethrow_exception(failure);
  co_return body;
}

}  // namespace

// False for a file that does not exist, as its canonical path is empty. A link inside the cache
// that points elsewhere is judged by its target.
bool isAppOwnLocalFile(const QString& path) {
  const QString canonical = QFileInfo(path).canonicalFilePath();
  if (canonical.isEmpty()) return false;
  for (const QString& folder : ownFolders()) {
    if (canonical.startsWith(folder)) return true;
  }
  return false;
}

// Every failure gives nothing instead of an exception: a wrong scheme or a network error is logged
// below, while an empty, oversized, undecodable or unwritable body returns quietly.
QCoro::Task<std::optional<QString>> downloadImageToTemp(QString url) {
  std::exception_ptr failure;
  try {
    const QUrl parsed(url);
    if (parsed.scheme() != QLatin1String("https")) {
      throw Error(errc::kPermissionDenied, QStringLiteral("only https downloads are allowed"));
    }
    auto fetch = fetchHttps(parsed);
    const QByteArray body = co_await std::move(fetch);
    // The size is tested again on the complete body. The cap is 26,214,400 bytes, and a body of
    // exactly that size still passes.
    if (body.isEmpty() || body.size() > kExistingPhotoMaxBytes) co_return std::nullopt;
    const QString target = photoTempFile(QStringLiteral("photo_"), QStringLiteral(".jpg"));
    // Body and target are captured by value, so the work on the other thread shares no locals with
    // this coroutine.
    auto write = runOffThread([body, target] {
      // Decoding comes before the file is opened, so bytes that are no picture leave nothing on
      // disk.
      if (!platform::images::decodeImage(body).ok()) return false;
      QFile file(target);
      // A short write or a failed flush counts as failure, so a truncated picture is not handed to
      // the cropper.
      return file.open(QIODevice::WriteOnly) && file.write(body) == body.size() && file.flush();
    });
    if (!co_await std::move(write)) co_return std::nullopt;
    co_return target;
  } catch (...) {
    failure = std::current_exception();
  }
  qWarning().noquote() << "❌ 下载图片失败: " + describeException(failure);
  co_return std::nullopt;
}

// Two items without a current photo, four with one. Only the presence of the optional counts: an
// empty string inside it still adds edit and delete.
QVariantList photoPickerItems(const PhotoPickerArgs& args) {
  QVariantList items;
  if (args.currentPhotoUrl) {
    items << item(kEdit, QStringLiteral("Edit"), 0xe429);          // tune
    items << item(kDelete, tr(QStringLiteral("delete")), 0xe872);  // delete
  }
  items << item(kTakePhoto, tr(QStringLiteral("takePhoto")), 0xe412);  // photo_camera
  items << item(kSelectFromAlbum, tr(QStringLiteral("selectFromAlbum")),
                0xe413);  // photo_library
  return items;
}

QCoro::Task<> openPhotoPickerSheet(PhotoPickerArgs args) {
  if (!mounted(args)) co_return;
  qDebug().noquote() << QStringLiteral("📸 打开相片选择器，slot: %1").arg(args.slot);
  const QVariantList items = photoPickerItems(args);
  SheetRequest request;
  request.source = appModuleUrl(QStringLiteral("components/photo/PhotoPickerSheet.qml"));
  request.properties = {{QStringLiteral("items"), items},
                        {QStringLiteral("deleteEnabled"), static_cast<bool>(args.onDelete)}};
  auto sheet = OverlayService::instance().showSheet(std::move(request));
  const QVariant chosen = co_await std::move(sheet);
  qDebug().noquote() << "✅ 底部弹窗已显示";
  // An invalid value means the sheet closed without a choice. The screen may also have gone while
  // the sheet was up.
  if (chosen.isValid() && mounted(args)) {
    spawn(runPhotoPickerItem(std::move(args), chosen.toString()),
          QStringLiteral("photo picker item"));
  }
}

// Dispatches on the item's id; an id that matches none of the constants does nothing.
QCoro::Task<> runPhotoPickerItem(PhotoPickerArgs args, QString item) {
  if (item == QLatin1String(kEdit)) {
    auto edit = openExistingPhotoEditor(std::move(args));
    co_await std::move(edit);
  } else if (item == QLatin1String(kDelete)) {
    if (!args.onDelete) co_return;
    auto remove = confirmDelete(std::move(args));
    co_await std::move(remove);
  } else if (item == QLatin1String(kTakePhoto)) {
    auto take = takePhoto(std::move(args));
    co_await std::move(take);
  } else if (item == QLatin1String(kSelectFromAlbum)) {
    auto pick = pickGalleryImageRobust();
    RobustPickResult result = co_await std::move(pick);
    auto next = afterPick(std::move(args), std::move(result));
    co_await std::move(next);
  }
}

// Makes the file decodable, prepares it for cropping, validates the result and only then shows a
// cropper. The two ways to fail, no decodable file or a prepared file that does not validate, each
// set `report` and share the ending at the bottom.
QCoro::Task<> openCropperForFile(PhotoPickerArgs args, QString file) {
  auto ensure = ensureDecodableImageFileWithDiagnostics(file);
  const EnsureDecodableResult decodable = co_await std::move(ensure);
  QString report = decodable.diagnosticWhenFailed;
  if (decodable.file) {
    auto prepare = prepareImageFileForCrop(*decodable.file);
    const QString prepared = co_await std::move(prepare);
    auto validate = validateImageFileDecodable(prepared);
    if (co_await std::move(validate)) {
      if (!mounted(args)) co_return;
      // The crop's two exports, once the cropper confirms.
      struct Exports {
        QByteArray filtered;
        QByteArray unfiltered;
        int layer = -1;
      };
      // Shared by the callback, which fills it when the crop is confirmed, and this coroutine,
      // which reads it once the dialog has closed.
      auto exports = std::make_shared<Exports>();
      const auto onCropped = [exports](QByteArray filtered, QByteArray unfiltered) {
        exports->filtered = std::move(filtered);
        exports->unfiltered = std::move(unfiltered);
        OverlayService::instance().close(exports->layer);
      };
      // Deleted later, not at the end of this step: the closing view may still read it. The
      // avatar takes the square cropper; every other photo the background cropper, whose
      // obstruction preview is offered for all but covers.
      QObject* logic = nullptr;
      QString view;
      if (args.slot == 0) {
        logic = new PhotoCroppingLogic(prepared, onCropped);
        view = QStringLiteral("components/photo/PhotoCroppingDialog.qml");
      } else {
        const auto aspect = args.backgroundCropViewportAspectRatio;
        logic = new BackgroundPhotoCroppingLogic(
            prepared, onCropped, aspect, aspect != BackgroundPhotoCroppingLogic::kCoverAspect,
            LifestyleCropUiPrefs::fromRegistry());
        view = QStringLiteral("components/photo/BackgroundPhotoCroppingDialog.qml");
      }
      FullScreenRequest request{appModuleUrl(view),
                                {{QStringLiteral("logic"), QVariant::fromValue(logic)}}};
      auto dialog = OverlayService::instance().showFullScreen(std::move(request));
      // Read right after the dialog is shown and before the wait, while it is the top layer; the
      // callback needs this number to close that very dialog.
      exports->layer = OverlayService::instance().topLayer(OverlayService::LayerKind::FullScreen);
      co_await std::move(dialog);
      logic->deleteLater();
      // Closing the cropper without confirming leaves `filtered` empty, and then nothing is
      // delivered.
      if (!exports->filtered.isEmpty() && args.onCropped) {
        auto deliver = args.onCropped(exports->filtered, exports->unfiltered, args.slot);
        co_await std::move(deliver);
      }
      co_return;
    }
    auto build = buildPrepareForCropFailureReport(prepared);
    report = co_await std::move(build);
  }
  auto publish = copyImagePipelineDiagnosticsToClipboard(report);
  co_await std::move(publish);
  if (mounted(args)) showUnreadable();
}

// Finds a local file for the slot's photo and passes it to the cropper; `missing` holds the reason
// for the report in case no file is found.
QCoro::Task<> openExistingPhotoEditor(PhotoPickerArgs args) {
  // An original of "" falls back to the current photo. With neither set the source is empty, which
  // ends below as a local file that does not exist.
  const QString source = args.currentPhotoOriginalUrl && !args.currentPhotoOriginalUrl->isEmpty()
                             ? *args.currentPhotoOriginalUrl
                             : args.currentPhotoUrl.value_or(QString());
  std::optional<QString> file;
  QString missing = QStringLiteral("下载/解析结果为 null");
  // Plain http also takes this branch; downloadImageToTemp refuses it and gives nothing, so it
  // ends in the report.
  if (source.startsWith(QLatin1String("http"))) {
    auto download = downloadImageToTemp(source);
    file = co_await std::move(download);
  } else if (!QFileInfo::exists(source)) {
    missing = QStringLiteral("本地文件不存在");
  } else if (isAppOwnLocalFile(source)) {
    file = source;
  } else {
    // A stored record must not make the app read any file of the member's.
    missing = QStringLiteral("本地文件不在应用缓存或临时目录内，已拒绝读取");
  }
  if (!mounted(args)) co_return;
  if (file && QFileInfo::exists(*file)) {
    auto open = openCropperForFile(std::move(args), *file);
    co_await std::move(open);
    co_return;
  }
  const QString report = imagePipelineDiagnosticHeader(QStringLiteral("场景: 编辑已有照片")) +
                         QStringLiteral("来源: %1\n").arg(source) + missing + QLatin1Char('\n');
  auto publish = copyImagePipelineDiagnosticsToClipboard(report);
  co_await std::move(publish);
  if (mounted(args)) showSnackbar(tr(QStringLiteral("imageLoadFailed")));
}

}  // namespace mrv
