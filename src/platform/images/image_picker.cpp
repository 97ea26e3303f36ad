#include "platform/images/image_picker.h"

#include <QCamera>
#include <QCoreApplication>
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

#include "engine/async.h"
#include "engine/completer.h"
#include "engine/error.h"

namespace mrv::platform::images {
namespace {

const QString kNoCamera = QStringLiteral("No camera is connected to this computer");
const QString kCameraSilent =
    QStringLiteral("The camera gave no picture within %1 seconds; it has been released");

// Qt's own chooser laid out at its best; it stays usable down to the minimum.
constexpr QSize kDialogWindowSize(880, 620);
constexpr QSize kDialogWindowMinimum(600, 440);

// Hands an answer to a waiting coroutine once the signal that produced it has returned: the
// waiter goes on to delete the objects whose handler is still running (a dialog in onAccepted, a
// capture in imageSaved), which must never happen inside their own signal.
template <class T>
void completeLater(Completer<T> done, T value) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [done, value = std::move(value)]() mutable { done.complete(std::move(value)); },
      Qt::QueuedConnection);
}

template <class T>
void failLater(Completer<T> done, Error error) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [done, error = std::move(error)]() mutable { done.fail(std::move(error)); },
      Qt::QueuedConnection);
}

// Receives the chooser's answer from QML: the chosen files, none when cancelled.
class ChooserReceiver : public QObject {
  Q_OBJECT
 public:
  explicit ChooserReceiver(Completer<QStringList> done) : m_done(std::move(done)) {}
  Q_INVOKABLE void finish(const QUrl& url) { finishMany(QList<QUrl>{url}); }
  Q_INVOKABLE void finishMany(const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& url : urls) {
      if (!url.isEmpty()) paths.append(url.isLocalFile() ? url.toLocalFile() : url.toString());
    }
    completeLater(m_done, std::move(paths));
  }

 private:
  Completer<QStringList> m_done;
};

const QByteArray kDialog = R"qml(
import QtQuick
import QtQuick.Dialogs
FileDialog {
    objectName: "imageFileDialog"
    property QtObject receiver
    fileMode: FileDialog.OpenFile
    nameFilters: ["Images (*.jpg *.jpeg *.png *.webp *.heic *.heif *.gif)", "All files (*)"]
    onAccepted: receiver.finish(selectedFile)
    onRejected: receiver.finish("")
}
)qml";

// Several pictures at once.
const QByteArray kManyDialog = R"qml(
import QtQuick
import QtQuick.Dialogs
FileDialog {
    objectName: "imageFileDialog"
    property QtObject receiver
    fileMode: FileDialog.OpenFiles
    nameFilters: ["Images (*.jpg *.jpeg *.png *.webp *.heic *.heif *.gif)", "All files (*)"]
    onAccepted: receiver.finishMany(selectedFiles)
    onRejected: receiver.finishMany([])
}
)qml";

// Saving: one PNG picture, under the name the app suggests.
const QByteArray kSaveDialog = R"qml(
import QtQuick
import QtQuick.Dialogs
FileDialog {
    objectName: "imageFileDialog"
    property QtObject receiver
    fileMode: FileDialog.SaveFile
    defaultSuffix: "png"
    nameFilters: ["PNG images (*.png)"]
    onAccepted: receiver.finish(selectedFile)
    onRejected: receiver.finish("")
}
)qml";

// Qt's own chooser crashes the program when a QML module that it imports is missing (it uses the
// implementation it failed to make): it is loaded first, so that the pick fails like any other
// step instead. Why it cannot load, or nothing.
std::optional<QString> qtChooserCannotLoad(QQmlEngine& engine) {
  QQmlComponent module(&engine);
  module.setData("import QtQml\nimport QtQuick.Dialogs.quickimpl\nQtObject {}\n", QUrl());
  if (module.isError()) return module.errorString();
  // The module's resources hold the file.
  QQmlComponent chooser(
      &engine, QUrl(QStringLiteral(
                   "qrc:/qt-project.org/imports/QtQuick/Dialogs/quickimpl/qml/FileDialog.qml")));
  if (chooser.isError()) return chooser.errorString();
  return std::nullopt;
}

// Deletes a QObject from the event loop, never from inside one of its own signals.
struct DeleteLater {
  void operator()(QObject* object) const {
    if (object) object->deleteLater();
  }
};
template <class T>
using LaterPtr = std::unique_ptr<T, DeleteLater>;

QQuickWindow* appWindow() {
  if (auto* focused = qobject_cast<QQuickWindow*>(QGuiApplication::focusWindow())) {
    if (focused->objectName() != QLatin1String(kFileDialogWindowName)) return focused;
  }
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    auto* quick = qobject_cast<QQuickWindow*>(window);
    if (quick && quick->objectName() != QLatin1String(kFileDialogWindowName)) return quick;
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

// The member's Pictures folder, or home on a machine that has none.
QUrl startFolder() {
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  const bool usable = !pictures.isEmpty() && QFileInfo(pictures).isDir();
  return QUrl::fromLocalFile(usable ? pictures : QDir::homePath());
}

// Qt's own chooser is a popup that it makes a child of the window it is given; a native one is a
// window of its own.
QObject* chooserPopup(QQuickWindow* window) {
  for (QObject* child : window->children()) {
    if (child->inherits("QQuickPopup")) return child;
  }
  return nullptr;
}

// The popup fills the window made for it, and follows it when the member resizes it.
void fillWithPopup(QQuickWindow* window, QObject* popup) {
  const auto fit = [window, popup] {
    popup->setProperty("width", window->width());
    popup->setProperty("height", window->height());
  };
  fit();
  QObject::connect(window, &QWindow::widthChanged, popup, fit);
  QObject::connect(window, &QWindow::heightChanged, popup, fit);
  // Qt 6.4's chooser writes its current row in the highlighted-text colour (white) over a pale
  // tint: unreadable. Such rows keep the normal text colour.
  if (auto* palette = popup->property("palette").value<QObject*>()) {
    palette->setProperty("highlightedText", palette->property("text"));
  }
}

QString tempStillPath() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
      .filePath(QStringLiteral("camera_%1.jpg").arg(QDateTime::currentMSecsSinceEpoch()));
}

class QtStillCapture final : public StillCapture {
 public:
  ~QtStillCapture() override {
    if (m_camera) m_camera->stop();
    // A capture still waiting ends here rather than staying suspended on a dead camera.
    m_done.fail(Error(errc::kCancelled, QStringLiteral("the camera was released")));
  }

  QCoro::Task<QString> capture() override {
    if (!DesktopImagePicker::hasCamera()) throw Error(errc::kUnavailable, kNoCamera);
    m_camera = std::make_unique<QCamera>(QMediaDevices::defaultVideoInput());
    m_capture = std::make_unique<QImageCapture>();
    m_session = std::make_unique<QMediaCaptureSession>();
    m_session->setCamera(m_camera.get());
    m_session->setImageCapture(m_capture.get());
    QObject::connect(m_capture.get(), &QImageCapture::imageSaved, m_capture.get(),
                     [done = m_done](int, const QString& file) { completeLater(done, file); });
    QObject::connect(m_capture.get(), &QImageCapture::errorOccurred, m_capture.get(),
                     [done = m_done](int, QImageCapture::Error, const QString& message) {
                       failLater(done, Error(errc::kUnavailable, message));
                     });
    QObject::connect(m_camera.get(), &QCamera::errorOccurred, m_camera.get(),
                     [done = m_done](QCamera::Error, const QString& message) {
                       failLater(done, Error(errc::kUnavailable, message));
                     });
    QObject::connect(m_capture.get(), &QImageCapture::readyForCaptureChanged, m_capture.get(),
                     [raw = m_capture.get()](bool ready) {
                       if (ready) raw->captureToFile(tempStillPath());
                     });
    m_camera->start();
    co_return co_await m_done;
  }

 private:
  Completer<QString> m_done;
  std::unique_ptr<QCamera> m_camera;
  std::unique_ptr<QImageCapture> m_capture;
  std::unique_ptr<QMediaCaptureSession> m_session;  // let go of first
};

}  // namespace

std::unique_ptr<StillCapture> makeQtStillCapture() {
  return std::make_unique<QtStillCapture>();
}

QByteArray PickedFile::readBytes() const {
  if (data) return *data;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw Error(errc::kNotFound,
                QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
  }
  return file.readAll();
}

DesktopImagePicker::DesktopImagePicker(FileChooser chooser, CaptureFactory camera)
    : m_chooser(std::move(chooser)), m_camera(std::move(camera)) {}

DesktopImagePicker::DesktopImagePicker(FileChooser chooser, FilesChooser filesChooser,
                                       CaptureFactory camera)
    : m_chooser(std::move(chooser)),
      m_filesChooser(std::move(filesChooser)),
      m_camera(std::move(camera)) {}

QCoro::Task<QList<PickedFile>> ImagePicker::pickMultiImage(PickRequest request, int limit) {
  QList<PickedFile> files;
  if (limit <= 0) co_return files;
  if (auto one = co_await pickImage(request)) files.append(*one);
  co_return files;
}

QCoro::Task<QList<PickedFile>> DesktopImagePicker::pickMultiImage(PickRequest request, int limit) {
  if (!m_filesChooser || request.source == ImageSource::Camera)
    co_return co_await ImagePicker::pickMultiImage(request, limit);
  QList<PickedFile> files;
  if (limit <= 0) co_return files;
  const QStringList paths = co_await m_filesChooser();
  for (const QString& path : paths.mid(0, limit))
    files.append(PickedFile{path, QFileInfo(path).fileName(), std::nullopt});
  co_return files;
}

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
  // Released when this step ends, whether a picture came, the camera failed or it stayed silent.
  const std::unique_ptr<StillCapture> camera = m_camera();
  QString file;
  bool silent = false;
  try {
    auto shot = withTimeout(camera->capture(), kCaptureTimeLimit);
    file = co_await std::move(shot);
  } catch (const TimeoutError&) {
    silent = true;
  }
  if (silent) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(kCaptureTimeLimit);
    throw Error(errc::kDeadlineExceeded, kCameraSilent.arg(seconds.count()));
  }
  co_return PickedFile{file, QFileInfo(file).fileName(), std::nullopt};
}

namespace {

QCoro::Task<QStringList> runChooser(QByteArray source, QVariantMap properties) {
  QQuickWindow* parent = appWindow();
  QQmlEngine* engine = engineOf(parent);
  if (!engine) throw Error(errc::kUnavailable, QStringLiteral("no window to show a file chooser"));
  Completer<QStringList> done;
  // Declared so that the dialog goes first and its window last.
  LaterPtr<QQuickWindow> window(new QQuickWindow);
  LaterPtr<ChooserReceiver> receiver(new ChooserReceiver(done));
  window->setObjectName(QLatin1String(kFileDialogWindowName));
  window->setTitle(QGuiApplication::applicationDisplayName());
  window->setTransientParent(parent);
  window->setModality(Qt::ApplicationModal);
  window->setMinimumSize(kDialogWindowMinimum);
  window->resize(kDialogWindowSize);
  window->setPosition(parent->geometry().center() -
                      QPoint(kDialogWindowSize.width() / 2, kDialogWindowSize.height() / 2));
  if (const auto missing = qtChooserCannotLoad(*engine)) {
    throw Error(errc::kUnavailable,
                QStringLiteral("the file chooser cannot be shown: %1").arg(*missing));
  }
  QQmlComponent component(engine);
  component.setData(source, QUrl());
  properties.insert(QStringLiteral("receiver"), QVariant::fromValue<QObject*>(receiver.get()));
  properties.insert(QStringLiteral("parentWindow"), QVariant::fromValue<QWindow*>(window.get()));
  properties.insert(QStringLiteral("currentFolder"), startFolder());
  LaterPtr<QObject> dialog(component.createWithInitialProperties(properties));
  if (!dialog) throw Error(errc::kUnavailable, component.errorString());
  dialog->setParent(window.get());
  QMetaObject::invokeMethod(dialog.get(), "open");
  if (QObject* popup = chooserPopup(window.get())) {
    fillWithPopup(window.get(), popup);
    // Closing the window (its title bar's close button) cancels, as the dialog's Cancel does.
    QObject::connect(window.get(), &QWindow::visibleChanged, receiver.get(),
                     [raw = receiver.get()](bool visible) {
                       if (!visible) raw->finish(QUrl());
                     });
    window->show();
    window->requestActivate();
  }
  auto answer = co_await done;
  window->hide();
  co_return answer;
}

QCoro::Task<std::optional<QString>> firstOf(QCoro::Task<QStringList> choosing) {
  const QStringList chosen = co_await std::move(choosing);
  if (chosen.isEmpty()) co_return std::nullopt;
  co_return chosen.first();
}

}  // namespace

QCoro::Task<std::optional<QString>> chooseImageFileWithDialog() {
  return firstOf(runChooser(kDialog, {}));
}

QCoro::Task<QStringList> chooseImageFilesWithDialog() {
  return runChooser(kManyDialog, {});
}

QCoro::Task<std::optional<QString>> chooseImageSaveFileWithDialog(QString fileName) {
  const QUrl folder = startFolder();
  return firstOf(runChooser(
      kSaveDialog, {{QStringLiteral("selectedFile"),
                     QUrl::fromLocalFile(QDir(folder.toLocalFile()).filePath(fileName))}}));
}

}  // namespace mrv::platform::images

#include "image_picker.moc"
