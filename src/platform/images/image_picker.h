#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QSize>
#include <QString>
#include <functional>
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
  // Asks for the camera; NoCamera when the machine has none.
  virtual QCoro::Task<CameraAccess> requestCameraAccess() = 0;
  // Opens the system's settings for the app's permissions (where the desktop has such a page).
  virtual void openAppSettings() = 0;
};

// The desktop picker. The gallery runs the given file chooser (a path, or nothing when the member
// cancelled); the camera takes one still with Qt Multimedia into the temporary directory.
class DesktopImagePicker final : public ImagePicker {
 public:
  using FileChooser = std::function<QCoro::Task<std::optional<QString>>()>;

  explicit DesktopImagePicker(FileChooser chooser);

  QCoro::Task<std::optional<PickedFile>> pickImage(PickRequest request) override;
  QCoro::Task<CameraAccess> requestCameraAccess() override;
  void openAppSettings() override {}

  // Whether Qt Multimedia sees a camera.
  static bool hasCamera();

 private:
  QCoro::Task<std::optional<PickedFile>> captureStill();

  FileChooser m_chooser;
};

// The desktop's file chooser for pictures: Qt Quick Dialogs' FileDialog (which goes through the
// desktop portal where one runs), shown over the app's window by the window's own QML engine.
QCoro::Task<std::optional<QString>> chooseImageFileWithDialog();

}  // namespace mrv::platform::images
