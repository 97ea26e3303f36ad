#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <optional>

#include "app/components/photo/lifestyle_crop_geometry.h"
#include "app/components/photo/photo_filter_presets.h"
#include "engine/clock.h"
#include "engine/completer.h"

namespace mrv {

class LifestyleCropEditorState;

// How the background cropper reads the crop editor: whether it can crop yet, and the crop. One
// handle per dialog; the editor attaches itself to it while it lives.
class LifestyleInteractiveCropHandle : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool ready READ isReady NOTIFY readyChanged)

 public:
  explicit LifestyleInteractiveCropHandle(QObject* parent = nullptr);
  ~LifestyleInteractiveCropHandle() override;

  // An editor is attached, has its image and has been laid out once.
  bool isReady() const;
  // The visible part of the image at its own resolution, without the colour filter. Fails with a
  // state error when no editor is attached, or before the editor is ready.
  QCoro::Task<QImage> croppedBitmap() const;

 signals:
  void readyChanged();

 private:
  friend class LifestyleCropEditorState;
  QPointer<LifestyleCropEditorState> m_state;
};

// The crop editor's state: the decoded image, the view's one transform (uniform scale and
// translation, shared by every gesture), the idle snap back to cover and the fling's inertia. The
// view (LifestyleInteractiveCropEditor.qml) lays it out, feeds it the pointer handlers' steps and
// draws what it says. The image is decoded and filtered off the interface thread.
class LifestyleCropEditorState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // Read once, when first set.
  Q_PROPERTY(QString file READ file WRITE setFile NOTIFY fileChanged)
  Q_PROPERTY(
      LifestyleInteractiveCropHandle* handle READ handle WRITE setHandle NOTIFY handleChanged)
  // Applied to what is shown only, never to the crop; anything but 20 values means none.
  Q_PROPERTY(
      QList<double> colorMatrix READ colorMatrix WRITE setColorMatrix NOTIFY colorMatrixChanged)
  Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)
  Q_PROPERTY(QImage displayImage READ displayImage NOTIFY displayImageChanged)
  Q_PROPERTY(QSizeF childSize READ childSize NOTIFY childSizeChanged)
  Q_PROPERTY(double scale READ scale NOTIFY transformChanged)
  Q_PROPERTY(double translateX READ translateX NOTIFY transformChanged)
  Q_PROPERTY(double translateY READ translateY NOTIFY transformChanged)

 public:
  // Steps of the snap animation and of the fling.
  static constexpr Millis kFrameInterval{16};
  // A fling loses speed as e^(-t / kFlingTimeConstant) and stops below kFlingStopSpeed (px/s).
  static constexpr Millis kFlingTimeConstant{325};
  static constexpr double kFlingStopSpeed = 20;

  explicit LifestyleCropEditorState(QObject* parent = nullptr);
  ~LifestyleCropEditorState() override;

  QString file() const { return m_file; }
  void setFile(const QString& file);
  LifestyleInteractiveCropHandle* handle() const { return m_handle; }
  void setHandle(LifestyleInteractiveCropHandle* handle);
  QList<double> colorMatrix() const { return m_colorMatrix; }
  void setColorMatrix(const QList<double>& given);

  bool hasImage() const { return !m_image.isNull(); }
  QImage displayImage() const { return m_display; }
  QSizeF childSize() const { return m_childSize; }
  lifestyle_crop::CropTransform transform() const { return m_transform; }
  double scale() const { return m_transform.k; }
  double translateX() const { return m_transform.tx; }
  double translateY() const { return m_transform.ty; }
  std::optional<QRectF> innerRect() const { return m_inner; }
  bool isReady() const { return hasImage() && m_inner.has_value(); }
  bool isSnapping() const { return m_snapTicker.isActive(); }
  bool isIdleTimerRunning() const { return m_idleTimer.isActive(); }

  // Completes once the image is decoded (or failed to decode).
  QCoro::Task<> loaded();

  // The box the editor was given (the visible frame) and the display's pixel ratio.
  Q_INVOKABLE void layout(double width, double height, double devicePixelRatio);
  // A gesture's steps, in the viewer's coordinates (the frame grown by the outsets).
  Q_INVOKABLE void beginGesture();
  Q_INVOKABLE void panBy(double dx, double dy);
  Q_INVOKABLE void zoomBy(double factor, double focalX, double focalY);
  // A released drag goes on at this velocity (px/s) and slows down.
  Q_INVOKABLE void fling(double velocityX, double velocityY);
  QCoro::Task<QImage> croppedBitmap() const;

 signals:
  void fileChanged();
  void handleChanged();
  void colorMatrixChanged();
  void imageChanged();
  void displayImageChanged();
  void childSizeChanged();
  void transformChanged();
  void readyChanged();

 private:
  QCoro::Task<> load(QString file);
  QCoro::Task<> refilter();
  void applyLayout();
  // As a gesture writes the transform: the idle wait restarts (unless the editor itself is
  // writing, or a snap is running).
  void setViewTransform(const lifestyle_crop::CropTransform& transform);
  void writeTransform(const lifestyle_crop::CropTransform& transform);
  void writeProgrammatic(const lifestyle_crop::CropTransform& transform);
  void updateChildSize();
  void runIdleSnap();
  void snapTick();
  void flingTick();
  void setReadyState();

  QString m_file;
  QPointer<LifestyleInteractiveCropHandle> m_handle;
  QList<double> m_colorMatrix = identityColorMatrix();
  QImage m_image;
  QImage m_display;
  int m_filterGeneration = 0;
  Completer<> m_loaded;

  // The box of the last layout, kept until the image arrives.
  std::optional<QSizeF> m_box;
  double m_devicePixelRatio = 1;
  std::optional<QRectF> m_inner;
  QSizeF m_childSize{1, 1};
  QSizeF m_lastViewport{0, 0};
  QSize m_lastPixels{-1, -1};
  bool m_ready = false;

  lifestyle_crop::CropTransform m_transform;
  bool m_programmatic = false;
  Timer m_idleTimer;
  Timer m_snapTicker;
  qint64 m_snapStartedAt = 0;
  lifestyle_crop::CropTransform m_snapStart;
  lifestyle_crop::CropTransform m_snapTarget;
  Timer m_flingTicker;
  QPointF m_flingVelocity;
  qint64 m_flingLastTick = 0;
};

}  // namespace mrv
