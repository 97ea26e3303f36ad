#pragma once

#include <QUrl>
#include <memory>

#include "app/pages/video_splash/loaded_libraries.h"
#include "app/pages/video_splash/splash_video_player.h"
#include "engine/clock.h"
#include "engine/completer.h"

class QAudioOutput;
class QMediaPlayer;

namespace mrv {

// The splash video through Qt Multimedia, from the app's compiled-in resources. Desktop audio
// always mixes with other apps and has no background playback to switch off, so the player has
// no audio options.
class MediaSplashPlayer : public SplashVideoPlayer {
  Q_OBJECT

 public:
  // A media backend that never answers must not keep the app on its first screen.
  static constexpr Millis kPrepareLimit{5000};

  explicit MediaSplashPlayer(const QString& asset, QObject* parent = nullptr);
  ~MediaSplashPlayer() override;

  // "assets/dark_splash.mp4" → qrc:/marovine/dark_splash.mp4
  static QUrl urlOf(const QString& asset);
  static SplashVideoPlayerFactory factory();

  QCoro::Task<> prepare() override;
  QCoro::Task<> play() override;
  void setLooping(bool looping) override;
  void setVolume(double volume) override;
  // At the end of the media the position is the duration, whatever the backend last reported.
  qint64 position() const override;
  qint64 duration() const override;
  QSize naturalSize() const override { return m_naturalSize; }
  void setVideoOutput(QObject* output) override;
  void dispose() override;

 private:
  void onStatusChanged();
  void onError();
  void markEnded();

  // Taken before the player loads the media framework: what loads after is its own.
  LoadedLibraries m_loadedBefore;
  QUrl m_source;
  std::unique_ptr<QMediaPlayer> m_player;
  std::unique_ptr<QAudioOutput> m_audio;
  Completer<> m_loaded;
  QSize m_naturalSize;
  bool m_ended = false;
};

}  // namespace mrv
