#pragma once

#include <QtQml/qqmlregistration.h>
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>

#include "app/components/photo/photo_filter_presets.h"
#include "engine/clock.h"

namespace mrv {

// The confirm step both croppers share: export the crop unfiltered, then through the chosen filter
// (without one, the plain export is both), hand both to the callback, and show the button's busy
// and done marks; a failed export shows the toast and lets the member try again.
class PhotoCropConfirm : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by a cropper")
  Q_PROPERTY(State state READ state NOTIFY stateChanged)

 public:
  enum class State { Idle, Busy, Done };
  Q_ENUM(State)

  static constexpr Millis kDoneMarkTime{1000};
  using OnCropped = std::function<void(QByteArray filtered, QByteArray unfiltered)>;

  explicit PhotoCropConfirm(QObject* parent = nullptr) : QObject(parent) {}

  State state() const { return m_state; }
  // Does nothing while busy.
  QCoro::Task<> run(BitmapSource source, ColorMatrix filter, OnCropped onCropped);

 signals:
  void stateChanged();

 private:
  void setState(State state);

  State m_state = State::Idle;
  Timer m_doneTimer;
};

}  // namespace mrv
