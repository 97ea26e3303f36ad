#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSize>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

namespace mrv {

// The one video of the launch splash: what its controller needs of a player, so that tests can
// play a video by hand. Positions and durations are in milliseconds.
class SplashVideoPlayer : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Loads the asset; fails when it cannot be played, and does not wait forever.
  virtual QCoro::Task<> prepare() = 0;
  virtual QCoro::Task<> play() = 0;
  virtual void setLooping(bool looping) = 0;
  virtual void setVolume(double volume) = 0;
  virtual qint64 position() const = 0;
  virtual qint64 duration() const = 0;
  // The video's own frame size; empty until prepared.
  virtual QSize naturalSize() const = 0;
  // Where the frames are shown: a QML VideoOutput (or any sink the player understands).
  virtual void setVideoOutput(QObject* output) = 0;
  // Stops for good and lets go of the media; the player is not used again.
  virtual void dispose() = 0;

 signals:
  void positionChanged();
};

// Makes the player of an asset ("assets/dark_splash.mp4").
using SplashVideoPlayerFactory =
    std::function<std::unique_ptr<SplashVideoPlayer>(const QString& asset)>;

}  // namespace mrv
