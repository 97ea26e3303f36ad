#pragma once

#include <QtQml/qqmlregistration.h>
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QVariantList>
#include <functional>

#include "app/components/photo/photo_crop_confirm.h"
#include "engine/completer.h"

namespace mrv {

// Where the avatar's circle guide lies over the painted crop: the crop rectangle (fractions of
// the image) scaled to the painted size; the circle's diameter is its smaller side.
struct AvatarCircleGuide {
  QPointF centre;
  qreal diameter = 0;
};
AvatarCircleGuide avatarCircleGuide(const QRectF& cropFractions, const QSizeF& painted);

// The filter strip's pictures: the picture's centre square through each preset, `side` pixels
// square, in the presets' order. Blocking.
QVariantList photoFilterThumbnails(const QImage& picture, int side);
// The presets' labels, in order.
QStringList photoFilterLabels();

// The square cropper of the avatar: a 1:1 crop over the prepared image, a live preview through
// the chosen filter, and a confirm that exports the crop twice (unfiltered and filtered) and hands
// both to `onCropped`. It never uploads. The image, its preview and the filter thumbnails are
// decoded and drawn off the interface thread.
class PhotoCroppingLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the photo picker sheet")
  Q_PROPERTY(bool ready READ isReady NOTIFY readyChanged)
  Q_PROPERTY(QImage preview READ preview NOTIFY previewChanged)
  Q_PROPERTY(QVariantList thumbnails READ thumbnails NOTIFY thumbnailsChanged)
  Q_PROPERTY(QStringList filterLabels READ filterLabels CONSTANT)
  Q_PROPERTY(int selectedFilter READ selectedFilter NOTIFY selectedFilterChanged)
  // In fractions (0..1) of the image; square in pixels.
  Q_PROPERTY(QRectF cropRect READ cropRect NOTIFY cropRectChanged)
  Q_PROPERTY(mrv::PhotoCropConfirm* confirmation READ confirmation CONSTANT)

 public:
  using ConfirmState = PhotoCropConfirm::State;

  // The preview's long edge and the thumbnails' side, in pixels.
  static constexpr int kPreviewEdge = 1024;
  static constexpr int kThumbnailSide = 104;
  // The smallest crop: a share of the image's shorter side.
  static constexpr qreal kMinCropShare = 0.1;
  using OnCropped = PhotoCropConfirm::OnCropped;

  PhotoCroppingLogic(QString file, OnCropped onCropped, QObject* parent = nullptr);
  ~PhotoCroppingLogic() override;

  // Decodes the image, its preview and the thumbnails; the constructor starts it.
  QCoro::Task<> loaded();

  bool isReady() const { return !m_image.isNull(); }
  QImage preview() const { return m_preview; }
  QVariantList thumbnails() const { return m_thumbnails; }
  QStringList filterLabels() const;
  int selectedFilter() const { return m_selectedFilter; }
  QRectF cropRect() const { return m_crop; }
  ConfirmState confirmState() const { return m_confirmation.state(); }
  PhotoCropConfirm* confirmation() { return &m_confirmation; }

  Q_INVOKABLE void selectFilter(int index);
  // Moves the crop by fractions of the image, kept inside it.
  Q_INVOKABLE void moveCrop(qreal dx, qreal dy);
  // Scales the crop's side around its centre, between the smallest crop and the shorter side.
  Q_INVOKABLE void resizeCrop(qreal factor);
  Q_INVOKABLE void confirm();
  QCoro::Task<> confirmed();

  // The crop of the full image, at full resolution.
  QImage croppedBitmap() const;

 signals:
  void readyChanged();
  void previewChanged();
  void thumbnailsChanged();
  void selectedFilterChanged();
  void cropRectChanged();

 private:
  QCoro::Task<> load(QString file);
  QCoro::Task<> refilterPreview();
  void setCropSide(qreal sidePixels, QPointF centrePixels);

  OnCropped m_onCropped;
  QImage m_image;
  QImage m_basePreview;
  QImage m_preview;
  QVariantList m_thumbnails;
  int m_selectedFilter = 0;
  int m_previewGeneration = 0;
  QRectF m_crop;
  PhotoCropConfirm m_confirmation;
  Completer<> m_loaded;
};

}  // namespace mrv
