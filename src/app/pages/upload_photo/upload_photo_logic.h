#pragma once

#include <QtQml/qqmlregistration.h>
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QTemporaryDir>
#include <QUrl>

#include "app/pages/page_logic_registration.h"
#include "engine/alive.h"
#include "engine/service_registry.h"

namespace mrv {

class FirstPhotoIntake;

// The first-photo page's controller: the cropped photo (filtered and unfiltered), and the upload
// that makes it the member's one photo and opens the root screen.
class UploadPhotoLogic : public QObject, public Service {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("UploadPhotoPage makes the controller")
  Q_PROPERTY(bool buttonReady READ buttonReady NOTIFY croppedPhotoChanged)
  // A local file of the cropped photo, for the preview.
  Q_PROPERTY(QUrl previewUrl READ previewUrl NOTIFY croppedPhotoChanged)

 public:
  explicit UploadPhotoLogic(QObject* parent = nullptr);
  ~UploadPhotoLogic() override;

  bool buttonReady() const { return !m_croppedPhoto.isEmpty(); }
  QUrl previewUrl() const { return m_previewUrl; }
  void setCrop(QByteArray filtered, QByteArray unfiltered);

  Q_INVOKABLE void openSourcePicker();
  Q_INVOKABLE void submitPressed();
  QCoro::Task<> submit();

 signals:
  void croppedPhotoChanged();

 protected:
  void onInit() override;
  void onClose() override;

 private:
  static FirstPhotoIntake& photoIntake();
  QCoro::Task<> pickPhoto();

  QByteArray m_croppedPhoto;
  QByteArray m_unfilteredPhoto;
  QTemporaryDir m_previewDir;
  QUrl m_previewUrl;
  int m_previews = 0;
  AliveFlag m_alive;
};

class UploadPhotoRegistration : public PageLogicRegistrationOf<UploadPhotoLogic> {
  Q_OBJECT
  QML_ELEMENT

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;
};

}  // namespace mrv
