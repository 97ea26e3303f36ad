#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariantList>
#include <optional>

#include "app/components/photo/lifestyle_crop_editor_state.h"
#include "app/components/photo/lifestyle_crop_ui_prefs.h"
#include "app/components/photo/photo_crop_confirm.h"
#include "engine/completer.h"

namespace mrv {

// The cropper of every photo but the avatar (profile slots 1-5, activity covers): the member
// frames the picture in a hole of the final slide's shape, may preview where Explore's chrome
// will cover it, picks a filter and confirms; both exports go to `onCropped`. It never uploads.
class BackgroundPhotoCroppingLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the photo picker sheet")
  Q_PROPERTY(QString file READ file CONSTANT)
  // Width / height of the hole; 0 means the Explore slide's.
  Q_PROPERTY(double aspectRatio READ aspectRatio CONSTANT)
  Q_PROPERTY(bool offersObstruction READ offersObstruction CONSTANT)
  Q_PROPERTY(bool showObstruction READ showObstruction NOTIFY showObstructionChanged)
  Q_PROPERTY(int selectedFilter READ selectedFilter NOTIFY selectedFilterChanged)
  Q_PROPERTY(QList<double> filterMatrix READ filterMatrix NOTIFY selectedFilterChanged)
  Q_PROPERTY(QVariantList thumbnails READ thumbnails NOTIFY thumbnailsChanged)
  Q_PROPERTY(QStringList filterLabels READ filterLabels CONSTANT)
  Q_PROPERTY(mrv::LifestyleInteractiveCropHandle* handle READ handle CONSTANT)
  Q_PROPERTY(mrv::PhotoCropConfirm* confirmation READ confirmation CONSTANT)

 public:
  // Covers are framed at this aspect and are never shown behind Explore's chrome.
  static constexpr double kCoverAspect = 0.75;
  // The long edge the filter thumbnails are made from.
  static constexpr int kThumbnailSourceEdge = 512;

  BackgroundPhotoCroppingLogic(QString file, PhotoCropConfirm::OnCropped onCropped,
                               std::optional<double> aspectRatio, bool offersObstruction,
                               LifestyleCropUiPrefs prefs, QObject* parent = nullptr);
  ~BackgroundPhotoCroppingLogic() override;

  // The stored preview choice is read (when the preview is offered) and the thumbnails made.
  QCoro::Task<> loaded();

  QString file() const { return m_file; }
  double aspectRatio() const { return m_aspectRatio.value_or(0); }
  bool offersObstruction() const { return m_offersObstruction; }
  bool showObstruction() const { return m_showObstruction; }
  int selectedFilter() const { return m_selectedFilter; }
  QList<double> filterMatrix() const;
  QVariantList thumbnails() const { return m_thumbnails; }
  QStringList filterLabels() const;
  LifestyleInteractiveCropHandle* handle() { return &m_handle; }
  PhotoCropConfirm* confirmation() { return &m_confirmation; }

  Q_INVOKABLE void selectFilter(int index);
  // The preview chip: shown at once, remembered without waiting.
  Q_INVOKABLE void setObstructionShown(bool on);
  Q_INVOKABLE void confirm();
  QCoro::Task<> confirmed();

 signals:
  void showObstructionChanged();
  void selectedFilterChanged();
  void thumbnailsChanged();

 private:
  QCoro::Task<> load();

  QString m_file;
  PhotoCropConfirm::OnCropped m_onCropped;
  std::optional<double> m_aspectRatio;
  bool m_offersObstruction;
  LifestyleCropUiPrefs m_prefs;
  bool m_showObstruction;
  int m_selectedFilter = 0;
  QVariantList m_thumbnails;
  LifestyleInteractiveCropHandle m_handle;
  PhotoCropConfirm m_confirmation;
  Completer<> m_loaded;
};

}  // namespace mrv
