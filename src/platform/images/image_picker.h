#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QSize>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace mrv::platform::images {

enum class ImageSource { Gallery, Camera };

// One request to the picker. Quality, bounds and metadata are what a mobile picker honours when
// it re-encodes; the desktop picker hands back the chosen file as it is.
struct PickRequest {
  ImageSource source = ImageSource::Gallery;
  int imageQuality = 100;
  std::optional<QSize> maxSize;
  bool requestFullMetadata = true;
};

// What the picker returned: a path, and the bytes themselves when they only live in memory.
struct PickedFile {
  QString path;
  QString name;
  std::optional<QByteArray> data;

  // The bytes: the in-memory ones, else the file's. Throws mrv::Error when the file cannot be read.
  QByteArray readBytes() const;
};

enum class CameraAccess { Granted, Denied, PermanentlyDenied, NoCamera };

// The platform image picker: the desktop's file chooser for the gallery, a still capture of the
// camera. Nothing (no file) means the member cancelled.
class ImagePicker {
 public:
  static constexpr const char* kInterfaceId = "marovine.image_picker";

  virtual ~ImagePicker() = default;
  virtual QCoro::Task<std::optional<PickedFile>> pickImage(PickRequest request) = 0;
  // Several pictures of the gallery at once, in the order given, at most `limit` of them (the
  // first ones); none when the member cancelled. A picker that takes one at a time gives one.
  virtual QCoro::Task<QList<PickedFile>> pickMultiImage(PickRequest request, int limit);
  // Whether a request with lower demands can give a different answer: true for a picker that
  // re-encodes what the member chose. A picker that hands back the chosen file as it is would only
  // ask the member again.
  virtual bool honoursPickDemands() const { return true; }
  // Asks for the camera; NoCamera when the machine has none.
  virtual QCoro::Task<CameraAccess> requestCameraAccess() = 0;
  // Opens the system's settings for the app's permissions (where the desktop has such a page).
  virtual void openAppSettings() = 0;
};

// One still from a camera: the file it saved, or an error. Destroying it stops and releases the
// camera, also while a capture is still pending.
class StillCapture {
 public:
  virtual ~StillCapture() = default;
  virtual QCoro::Task<QString> capture() = 0;
};

// The default camera through Qt Multimedia, saving into the temporary directory. Its capture
// fails at once when the machine has no camera.
std::unique_ptr<StillCapture> makeQtStillCapture();

// The desktop picker. The gallery runs the given file chooser (a path, or nothing when the member
// cancelled); the camera takes one still through a fresh capture, which it gives up on (and
// releases) when no picture came within kCaptureTimeLimit.
class DesktopImagePicker final : public ImagePicker {
 public:
  using FileChooser = std::function<QCoro::Task<std::optional<QString>>()>;
  // Any number of files; none when the member cancelled.
  using FilesChooser = std::function<QCoro::Task<QStringList>()>;
  using CaptureFactory = std::function<std::unique_ptr<StillCapture>()>;

  static constexpr std::chrono::milliseconds kCaptureTimeLimit{15000};

  explicit DesktopImagePicker(FileChooser chooser, CaptureFactory camera = makeQtStillCapture);
  // With a chooser of several files for the gallery's multiple pick.
  DesktopImagePicker(FileChooser chooser, FilesChooser filesChooser,
                     CaptureFactory camera = makeQtStillCapture);

  QCoro::Task<std::optional<PickedFile>> pickImage(PickRequest request) override;
  QCoro::Task<QList<PickedFile>> pickMultiImage(PickRequest request, int limit) override;
  QCoro::Task<CameraAccess> requestCameraAccess() override;
  void openAppSettings() override {}
  bool honoursPickDemands() const override { return false; }

  // Whether Qt Multimedia sees a camera.
  static bool hasCamera();

 private:
  QCoro::Task<std::optional<PickedFile>> captureStill();

  FileChooser m_chooser;
  FilesChooser m_filesChooser;
  CaptureFactory m_camera;
};

// The desktop's file chooser for pictures: Qt Quick Dialogs' FileDialog, made by the app window's
// own QML engine. It starts in the member's Pictures folder (home when there is none). Where the
// platform has no native chooser, Qt's own one fills a window of its own (kFileDialogWindowName),
// which is made for it and never squeezed into the app's narrow window.
QCoro::Task<std::optional<QString>> chooseImageFileWithDialog();
// The same chooser for any number of pictures at once (where the chooser lets the member select
// several); nothing when they cancelled.
QCoro::Task<QStringList> chooseImageFilesWithDialog();

// The same chooser for saving a picture: it starts in the same folder with `fileName` filled in;
// the path the member chose, or nothing when they cancelled.
QCoro::Task<std::optional<QString>> chooseImageSaveFileWithDialog(QString fileName);

inline constexpr auto kFileDialogWindowName = "imageFileDialogWindow";

}  // namespace mrv::platform::images
