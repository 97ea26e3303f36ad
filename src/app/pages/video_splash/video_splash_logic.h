#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <memory>

#include "app/pages/video_splash/splash_video_player.h"
#include "engine/alive.h"
#include "engine/clock.h"
#include "engine/service_registry.h"

namespace mrv {

// The controller of the first screen of every cold start: plays the muted video that matches the
// theme, then replaces the whole route stack by the one session restore builds, once the
// start-up login of a returning member has finished. A member with a restore record skips the
// video. Lives in the service registry for the life of its page (VideoSplashPage).
class VideoSplashLogic : public QObject, public Service {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("VideoSplashPage makes the controller")
  Q_PROPERTY(bool hasPlayer READ hasPlayer NOTIFY hasPlayerChanged)
  Q_PROPERTY(bool isVideoInitialized READ isVideoInitialized NOTIFY isVideoInitializedChanged)
  Q_PROPERTY(bool isVideoPlaying READ isVideoPlaying NOTIFY isVideoPlayingChanged)
  Q_PROPERTY(QSize videoSize READ videoSize NOTIFY isVideoInitializedChanged)

 public:
  static constexpr auto kDarkAsset = "assets/dark_splash.mp4";
  static constexpr auto kLightAsset = "assets/light_splash.mp4";
  // At most 3 s for the saved theme mode, so the right video plays.
  static constexpr int kThemeChecks = 30;
  static constexpr Millis kThemeCheckInterval{100};
  // For a video that is over before any position change arrives.
  static constexpr Millis kEndCheckDelay{1500};

  // An empty factory plays through Qt Multimedia.
  explicit VideoSplashLogic(SplashVideoPlayerFactory makePlayer = {}, QObject* parent = nullptr);
  ~VideoSplashLogic() override;

  // Once the splash has drawn its first frame: the view then makes the surface the video shows
  // in, before the video loads.
  bool hasPlayer() const { return m_currentController != nullptr; }
  bool isVideoInitialized() const { return m_videoInitialized; }
  bool isVideoPlaying() const { return m_videoPlaying; }
  bool hasFinished() const { return m_hasFinished; }
  QSize videoSize() const;

  // The view's video surface; kept for a player made later.
  Q_INVOKABLE void showVideoIn(QObject* output);

 signals:
  void hasPlayerChanged();
  void isVideoInitializedChanged();
  void isVideoPlayingChanged();

 protected:
  void onInit() override;
  void onClose() override;

 private:
  QCoro::Task<> waitForThemeAndInitialize();
  QCoro::Task<> initializeVideoControllers();
  QCoro::Task<> playVideo();
  void onVideoPositionChanged();
  void onVideoComplete();
  QCoro::Task<> replaceRootAfterStartupLogin();
  bool videoReachedEnd() const;

  const bool m_playsWithMediaFramework;  // the app's own player, not one a test gave
  SplashVideoPlayerFactory m_makePlayer;
  std::unique_ptr<SplashVideoPlayer> m_currentController;
  QPointer<QObject> m_videoOutput;
  QMetaObject::Connection m_positionListener;
  Timer m_endCheck;
  bool m_videoInitialized = false;
  bool m_videoPlaying = false;
  bool m_hasFinished = false;
  AliveFlag m_alive;
};

}  // namespace mrv
