#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointF>
#include <QVariantMap>

namespace mrv {

// The standard ease-in-out curve, cubic Bézier (0.42, 0, 0.58, 1), at progress 0..1.
qreal easeInOut(qreal progress);

// One step of the face-photo tip, at the value v (0..1) of its 2.4-s loop: the face-covered frame
// fades out while the face-clear one fades in over the first half and back over the second; the
// clear frame swells to 1.05 at the loop's middle.
struct FaceTipStep {
  qreal coverOpacity = 1;
  qreal clearOpacity = 0;
  qreal clearScale = 1;
  static FaceTipStep at(qreal v);
};

// The waving mascot: its artwork is 520 × 658.095 units and its hand turns about the shoulder.
struct LumoWave {
  static constexpr qreal kArtWidth = 520;
  static constexpr qreal kAspect = 0.7901594754556712;  // width / height
  static constexpr QPointF kPivot{425.037, 223.7523};
  // The hand's turn in degrees at the value (0..1) of the swing: from -22 to +3.
  static qreal handAngle(qreal v);
};

// The mascots' motion for the views (`CatGirlFacePhotoTipAnimation`, `LumoWaveAnimation`).
class MascotMotion : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(qreal lumoAspect READ lumoAspect CONSTANT)

 public:
  using QObject::QObject;
  static qreal lumoAspect() { return LumoWave::kAspect; }
  // {coverOpacity, clearOpacity, clearScale}
  Q_INVOKABLE static QVariantMap faceTip(qreal v);
  Q_INVOKABLE static qreal lumoHandAngle(qreal v) { return LumoWave::handAngle(v); }
  // The hand's pivot in a view of `width`.
  Q_INVOKABLE static QPointF lumoPivot(qreal width) {
    return LumoWave::kPivot * (width / LumoWave::kArtWidth);
  }
};

}  // namespace mrv
