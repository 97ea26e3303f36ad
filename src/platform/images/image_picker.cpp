#include "platform/images/image_picker.h"

#include <QCamera>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QUrl>
#include <memory>

#include "engine/completer.h"
#include "engine/error.h"

namespace mrv::platform::images {
namespace {

const QString kNoCamera = QStringLiteral("No camera is connected to this computer");

// Receives the chooser's answer from QML.
class ChooserReceiver : public QObject {
  Q_OBJECT
 public:
  explicit ChooserReceiver(Completer<std::optional<QString>> done) : m_done(std::move(done)) {}
  Q_INVOKABLE void finish(const QUrl& url) {
    if (url.isEmpty()) {
      m_done.complete(std::nullopt);
    } else {
      m_done.complete(url.isLocalFile() ? url.toLocalFile() : url.toString());
    }
  }

 private:
  Completer<std::optional<QString>> m_done;
};

const QByteArray kDialog = R"qml(
import QtQuick
import QtQuick.Dialogs
FileDialog {
    property QtObject receiver
    fileMode: FileDialog.OpenFile
    nameFilters: ["Images (*.jpg *.jpeg *.png *.webp *.heic *.heif *.gif)", "All files (*)"]
    onAccepted: receiver.finish(selectedFile)
    onRejected: receiver.finish("")
}
)qml";

QQuickWindow* appWindow() {
  if (auto* focused = qobject_cast<QQuickWindow*>(QGuiApplication::focusWindow())) return focused;
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    if (auto* quick = qobject_cast<QQuickWindow*>(window)) return quick;
  }
  return nullptr;
}

QQmlEngine* engineOf(QQuickWindow* window) {
  if (!window) return nullptr;
  for (QQuickItem* item : window->contentItem()->childItems()) {
    if (QQmlEngine* engine = qmlEngine(item)) return engine;
  }
  return nullptr;
}

QString tempStillPath() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
      .filePath(QStringLiteral("camera_%1.jpg").arg(QDateTime::currentMSecsSinceEpoch()));
}

}  // namespace

QByteArray PickedFile::readBytes() const {
  if (data) return *data;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw Error(errc::kNotFound,
                QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
  }
  return file.readAll();
}

DesktopImagePicker::DesktopImagePicker(FileChooser chooser) : m_chooser(std::move(chooser)) {}

bool DesktopImagePicker::hasCamera() {
  return !QMediaDevices::videoInputs().isEmpty();
}

QCoro::Task<CameraAccess> DesktopImagePicker::requestCameraAccess() {
  // The desktop asks no permission of its own for a camera the session can open.
  co_return hasCamera() ? CameraAccess::Granted : CameraAccess::NoCamera;
}

QCoro::Task<std::optional<PickedFile>> DesktopImagePicker::pickImage(PickRequest request) {
  if (request.source == ImageSource::Camera) co_return co_await captureStill();
  const std::optional<QString> path = co_await m_chooser();
  if (!path) co_return std::nullopt;
  co_return PickedFile{*path, QFileInfo(*path).fileName(), std::nullopt};
}

QCoro::Task<std::optional<PickedFile>> DesktopImagePicker::captureStill() {
  if (!hasCamera()) throw Error(errc::kUnavailable, kNoCamera);
  auto camera = std::make_unique<QCamera>(QMediaDevices::defaultVideoInput());
  auto capture = std::make_unique<QImageCapture>();
  QMediaCaptureSession session;
  session.setCamera(camera.get());
  session.setImageCapture(capture.get());
  Completer<std::optional<PickedFile>> done;
  QObject::connect(capture.get(), &QImageCapture::imageSaved, capture.get(),
                   [done](int, const QString& file) mutable {
                     done.complete(PickedFile{file, QFileInfo(file).fileName(), std::nullopt});
                   });
  QObject::connect(capture.get(), &QImageCapture::errorOccurred, capture.get(),
                   [done](int, QImageCapture::Error, const QString& message) mutable {
                     done.fail(Error(errc::kUnavailable, message));
                   });
  QObject::connect(camera.get(), &QCamera::errorOccurred, camera.get(),
                   [done](QCamera::Error, const QString& message) mutable {
                     done.fail(Error(errc::kUnavailable, message));
                   });
  QObject::connect(capture.get(), &QImageCapture::readyForCaptureChanged, capture.get(),
                   [raw = capture.get()](bool ready) {
                     if (ready) raw->captureToFile(tempStillPath());
                   });
  camera->start();
  co_return co_await done;
}

QCoro::Task<std::optional<QString>> chooseImageFileWithDialog() {
  QQuickWindow* window = appWindow();
  QQmlEngine* engine = engineOf(window);
  if (!engine) throw Error(errc::kUnavailable, QStringLiteral("no window to show a file chooser"));
  Completer<std::optional<QString>> done;
  auto receiver = std::make_unique<ChooserReceiver>(done);
  QQmlComponent component(engine);
  component.setData(kDialog, QUrl());
  std::unique_ptr<QObject> dialog(component.createWithInitialProperties(QVariantMap{
      {QStringLiteral("receiver"), QVariant::fromValue<QObject*>(receiver.get())},
      {QStringLiteral("parentWindow"), QVariant::fromValue<QWindow*>(window)},
      {QStringLiteral("currentFolder"),
       QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation))}}));
  if (!dialog) throw Error(errc::kUnavailable, component.errorString());
  QMetaObject::invokeMethod(dialog.get(), "open");
  co_return co_await done;
}

}  // namespace mrv::platform::images

#include "image_picker.moc"
