#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>

#include "platform/images/image_picker.h"

namespace mrv {

// The face check of the signed-in member: the member confirms the cover photo (or changes it in
// the profile editor), takes a selfie with the camera (or, on a machine without one, chooses a
// picture file), and the backend compares the two and records the outcome; this controller only
// shows it. A match closes the page with a notice; anything else closes it and tells the member
// that the check failed. When the backend has no comparison service the page says so and stays.
class FaceVerificationLogic : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  // The cover the check compares with (the first of the member's photos); empty without one.
  Q_PROPERTY(QString coverUrl READ coverUrl NOTIFY changed)
  Q_PROPERTY(bool confirmed READ confirmed NOTIFY changed)
  // Whether the cameras were asked for yet, and whether there is one.
  Q_PROPERTY(bool cameraChecked READ cameraChecked NOTIFY changed)
  Q_PROPERTY(bool hasCamera READ hasCamera NOTIFY changed)
  Q_PROPERTY(bool photoTaken READ photoTaken NOTIFY changed)
  // The selfie as a local file URL, once taken.
  Q_PROPERTY(QString selfieUrl READ selfieUrl NOTIFY changed)
  // 0 while comparing; the backend's confidence afterwards; -1 for no result.
  Q_PROPERTY(double confidence READ confidence NOTIFY changed)
  Q_PROPERTY(bool unavailable READ unavailable NOTIFY changed)

 public:
  static constexpr auto kStep = "verifyFaceWithCover";
  static constexpr int kMediumHeight = 480;

  explicit FaceVerificationLogic(QObject* parent = nullptr);
  ~FaceVerificationLogic() override;

  QString coverUrl() const { return m_coverUrl; }
  bool confirmed() const { return m_confirmed; }
  bool cameraChecked() const { return m_cameraChecked; }
  bool hasCamera() const { return m_hasCamera; }
  bool photoTaken() const { return m_photoTaken; }
  QString selfieUrl() const { return m_selfieUrl; }
  double confidence() const { return m_confidence; }
  bool unavailable() const { return m_unavailable; }

  void classBegin() override {}
  void componentComplete() override;

  Q_INVOKABLE void confirm();
  // Opens the profile editor; the cover is read again when it closes.
  Q_INVOKABLE void changePhoto();
  Q_INVOKABLE void takeSelfie();
  // The live preview's way: where its still goes, and the still once saved there. A preview whose
  // camera fails leaves the selfie to a picture file.
  Q_INVOKABLE QString newSelfiePath() const;
  Q_INVOKABLE void selfieSaved(const QString& path);
  Q_INVOKABLE void cameraFailed(const QString& why);
  // The camera's medium preset: of the resolutions it offers, the one nearest kMediumHeight lines
  // (the narrower on a tie); -1 when it offers none.
  Q_INVOKABLE static int mediumResolution(const QVariantList& resolutions);

  QCoro::Task<> initCamera();
  // Asks the backend whether it can compare faces at all.
  QCoro::Task<> checkAvailable();
  QCoro::Task<> capture();
  QCoro::Task<> compare(platform::images::PickedFile selfie);

 signals:
  void changed();
  // The page has done its work and goes.
  void closeRequested();

 private:
  void readCover();
  QCoro::Task<> reopenEditor();
  void resetCapture();

  QString m_coverUrl;
  bool m_confirmed = false;
  bool m_cameraChecked = false;
  bool m_hasCamera = false;
  bool m_photoTaken = false;
  QString m_selfieUrl;
  double m_confidence = 0;
  bool m_unavailable = false;
};

}  // namespace mrv
