#pragma once

#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>

#include "app/pages/video_splash/loaded_libraries.h"
#include "app/pages/video_splash/splash_video_player.h"
#include "engine/alive.h"
#include "engine/clock.h"
#include "engine/completer.h"

class QAudioOutput;
class QMediaPlayer;
class QTemporaryFile;

namespace mrv {

// The splash video through Qt Multimedia, from the app's compiled-in resources. Desktop audio
// always mixes with other apps and has no background playback to switch off, so the player has
// no audio options. The media framework is loaded off the interface thread as the player
// prepares (the player itself is made only then; what is set on it before waits for it).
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

  // Loads the media framework on a worker thread: GStreamer reads its registry of plug-ins as it
  // initialises, and on a first start builds it (a scan of every plug-in, most of a second), which
  // on the interface thread would freeze the window. Once it is initialised, Qt's own
  // initialisation of it returns at once. The plug-ins of the launch video load with it, and the
  // whole load runs once per process: a later one waits for it or returns at once.
  static QCoro::Task<> loadFramework();
  // Starts that load without waiting for it, as soon as the launch video is sure to play: it then
  // runs beside the rest of start-up instead of after it.
  static void startLoadingFramework();
  // What loadFramework runs on its worker thread; an empty function restores the real one. Either
  // way the next load runs it again. For tests.
  static void setFrameworkLoader(std::function<void()> load);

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
  void makePlayer();
  QUrl playableSource();
  void onStatusChanged();
  void onError();
  void markEnded();

  // Taken before the player loads the media framework: what loads after is its own.
  LoadedLibraries m_loadedBefore;
  QUrl m_source;
  // The resource's copy that the player reads, while it lives.
  std::unique_ptr<QTemporaryFile> m_copy;
  std::unique_ptr<QMediaPlayer> m_player;
  std::unique_ptr<QAudioOutput> m_audio;
  // What was set before the player was made.
  QPointer<QObject> m_videoOutput;
  bool m_looping = false;
  double m_volume = 0;
  bool m_disposed = false;
  Completer<> m_loaded;
  QSize m_naturalSize;
  bool m_ended = false;
  AliveFlag m_alive;
};

}  // namespace mrv
