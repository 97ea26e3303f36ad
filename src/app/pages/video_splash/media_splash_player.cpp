#include "app/pages/video_splash/media_splash_player.h"

#include <dlfcn.h>
#include <QAudioOutput>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QTemporaryFile>

#include "engine/async.h"
#include "engine/error.h"
#include "engine/off_thread.h"

namespace mrv {
namespace {

const auto kAssetPrefix = QStringLiteral("assets/");

// Runs a callback when its parent deletes its children, after the parent's own destructor.
class AtDestruction : public QObject {
 public:
  AtDestruction(QObject* parent, std::function<void()> callback)
      : QObject(parent), m_callback(std::move(callback)) {}
  ~AtDestruction() override { m_callback(); }

 private:
  std::function<void()> m_callback;
};

Error unavailable(const QString& message) {
  return Error(QString::fromLatin1(errc::kUnavailable), message);
}

Error disposed() {
  return Error(QString::fromLatin1(errc::kFailedPrecondition),
               QStringLiteral("The player was disposed"));
}

// The plug-ins that open the launch video (an MP4 of VP9, found by its type) and hand its frames
// to Qt. The player would load each one as its pipeline first needs it, while the window waits
// for the video; loaded with the framework, off the interface thread, they are there already. A
// plug-in this system lacks is skipped: the player finds another or says why it cannot play.
constexpr const char* kSplashPlugins[] = {
    "coreelements", "typefindfunctions", "playback", "isomp4", "vpx", "app", "videoconvertscale"};

// GStreamer's own initialisation, found at run time: the library is the one Qt's GStreamer
// back-end loads, so nothing is linked for it, and without it (another back-end, or none) there
// is nothing to do. Its initialisation is safe to call from any thread and only runs once, and so
// does a plug-in's loading.
void initialiseGStreamer() {
  const QByteArray backend = qgetenv("QT_MEDIA_BACKEND");
  if (!backend.isEmpty() && backend != "gstreamer") return;
  void* library = dlopen("libgstreamer-1.0.so.0", RTLD_NOW | RTLD_GLOBAL);
  if (!library) return;
  using InitCheck = int (*)(int*, char***, void**);
  auto* init = reinterpret_cast<InitCheck>(dlsym(library, "gst_init_check"));
  if (!init || !init(nullptr, nullptr, nullptr)) return;
  using LoadPlugin = void* (*)(const char*);
  using Unref = void (*)(void*);
  auto* loadPlugin = reinterpret_cast<LoadPlugin>(dlsym(library, "gst_plugin_load_by_name"));
  auto* unref = reinterpret_cast<Unref>(dlsym(library, "gst_object_unref"));
  if (!loadPlugin || !unref) return;
  for (const char* name : kSplashPlugins) {
    if (void* plugin = loadPlugin(name)) unref(plugin);
  }
}

std::function<void()>& frameworkLoader() {
  static std::function<void()> load = initialiseGStreamer;
  return load;
}

// The one load of the framework in this process, once it was asked for: whoever asks later waits
// for the same. The libraries loaded before it began: what the framework loads is the player's
// to give back once it is gone, although it loaded before the player was made.
struct FrameworkLoad {
  Completer<> loaded;
  LoadedLibraries before;
};
std::optional<FrameworkLoad>& frameworkLoad() {
  static std::optional<FrameworkLoad> load;
  return load;
}

}  // namespace

MediaSplashPlayer::MediaSplashPlayer(const QString& asset, QObject* parent)
    : SplashVideoPlayer(parent),
      m_loadedBefore(frameworkLoad() ? frameworkLoad()->before : LoadedLibraries::now()),
      m_source(urlOf(asset)) {}

MediaSplashPlayer::~MediaSplashPlayer() {
  dispose();
}

QUrl MediaSplashPlayer::urlOf(const QString& asset) {
  const QString name = asset.startsWith(kAssetPrefix) ? asset.mid(kAssetPrefix.size()) : asset;
  return QUrl(QStringLiteral("qrc:/marovine/") + name);
}

SplashVideoPlayerFactory MediaSplashPlayer::factory() {
  return [](const QString& asset) { return std::make_unique<MediaSplashPlayer>(asset); };
}

void MediaSplashPlayer::startLoadingFramework() {
  if (frameworkLoad()) return;
  const Completer<> loaded;
  frameworkLoad() = FrameworkLoad{loaded, LoadedLibraries::now()};
  spawn(
      [](Completer<> loaded) -> QCoro::Task<> {
        try {
          auto load = runOffThread(frameworkLoader());
          co_await std::move(load);
        } catch (...) {
          // The player's own initialisation of the framework reports what went wrong.
        }
        loaded.complete();
      }(loaded),
      QStringLiteral("MediaSplashPlayer.loadFramework"));
}

QCoro::Task<> MediaSplashPlayer::loadFramework() {
  startLoadingFramework();
  const Completer<> loaded = frameworkLoad()->loaded;
  co_await loaded;
}

void MediaSplashPlayer::setFrameworkLoader(std::function<void()> load) {
  frameworkLoader() = load ? std::move(load) : std::function<void()>(initialiseGStreamer);
  frameworkLoad().reset();
}

void MediaSplashPlayer::makePlayer() {
  m_player = std::make_unique<QMediaPlayer>();
  connect(m_player.get(), &QMediaPlayer::mediaStatusChanged, this,
          &MediaSplashPlayer::onStatusChanged);
  connect(m_player.get(), &QMediaPlayer::errorOccurred, this, &MediaSplashPlayer::onError);
  connect(m_player.get(), &QMediaPlayer::positionChanged, this,
          &SplashVideoPlayer::positionChanged);
  m_player->setLoops(m_looping ? QMediaPlayer::Infinite : QMediaPlayer::Once);
  if (m_videoOutput) m_player->setVideoOutput(m_videoOutput.data());
  setVolume(m_volume);
}

QCoro::Task<> MediaSplashPlayer::prepare() {
  if (m_disposed) throw disposed();
  // A missing resource would otherwise only show as a backend-specific error, or none.
  if (!QFile::exists(QLatin1Char(':') + m_source.path())) {
    throw Error(QString::fromLatin1(errc::kNotFound),
                QStringLiteral("No video at ") + m_source.toString());
  }
  const AliveFlag::Guard alive = m_alive.guard();
  auto framework = loadFramework();
  co_await std::move(framework);
  if (!alive || m_disposed) throw disposed();
  if (!m_player) makePlayer();
  const Completer<> loaded = m_loaded;
  m_player->setSource(playableSource());
  auto wait = withTimeout(loaded.task(), kPrepareLimit);
  co_await std::move(wait);
}

// The media framework reads a compiled-in resource through the interface thread, a little at a
// time, while start-up keeps that thread busy: finding the video's format alone then takes most of
// a second. A file of its own it reads on its own threads, so the resource is copied out (a few
// kilobytes) for as long as the player lives.
QUrl MediaSplashPlayer::playableSource() {
  if (m_source.scheme() != QLatin1String("qrc")) return m_source;
  QFile resource(QLatin1Char(':') + m_source.path());
  auto copy = std::make_unique<QTemporaryFile>(
      QDir::tempPath() + QStringLiteral("/splash-XXXXXX.") + QFileInfo(m_source.path()).suffix());
  if (!resource.open(QIODevice::ReadOnly) || !copy->open() ||
      copy->write(resource.readAll()) != resource.size() || !copy->flush())
    return m_source;
  m_copy = std::move(copy);
  return QUrl::fromLocalFile(m_copy->fileName());
}

QCoro::Task<> MediaSplashPlayer::play() {
  if (!m_player) throw disposed();
  m_player->play();
  if (m_player->error() != QMediaPlayer::NoError) throw unavailable(m_player->errorString());
  co_return;
}

void MediaSplashPlayer::setLooping(bool looping) {
  m_looping = looping;
  if (m_player) m_player->setLoops(looping ? QMediaPlayer::Infinite : QMediaPlayer::Once);
}

void MediaSplashPlayer::setVolume(double volume) {
  // Without an audio output the player is silent and never loads the audio stack (sound server,
  // sinks, converters): the splash is muted, so one is only made for a volume above zero.
  m_volume = volume;
  if (!m_player) return;
  if (!m_audio && volume > 0) {
    m_audio = std::make_unique<QAudioOutput>();
    m_player->setAudioOutput(m_audio.get());
  }
  if (m_audio) m_audio->setVolume(static_cast<float>(volume));
}

qint64 MediaSplashPlayer::position() const {
  if (!m_player) return 0;
  return m_ended ? m_player->duration() : m_player->position();
}

qint64 MediaSplashPlayer::duration() const {
  return m_player ? m_player->duration() : 0;
}

void MediaSplashPlayer::setVideoOutput(QObject* output) {
  m_videoOutput = output;
  if (m_player) m_player->setVideoOutput(output);
}

void MediaSplashPlayer::dispose() {
  m_disposed = true;
  m_loaded.fail(
      Error(QString::fromLatin1(errc::kAborted), QStringLiteral("The player was disposed")));
  if (!m_player) return;
  disconnect(m_player.get(), nullptr, this, nullptr);
  m_player->stop();
  m_player->setVideoOutput(nullptr);
  // Qt 6.4's GStreamer player can crash when it is destroyed while its decoder still changes its
  // pads: the source is dropped first, with the player intact, and the player goes later.
  m_player->setSource(QUrl());
  // The media framework's libraries and plug-ins stay loaded for good; once the player is gone,
  // the pages of the code that only it ran go back to the system. (A child object is told: a
  // connection to the player's destroyed() was never called with Qt 6.4.)
  // The player's pipeline, freed as it is destroyed, goes back with them. Both walk every mapping
  // and flush the address space's translations page range by page range, tens of milliseconds
  // that would fall just as the first page after the splash takes its first taps: a worker does
  // them.
  new AtDestruction(m_player.get(), [before = m_loadedBefore] {
    offThreadPool().start([before] {
      LoadedLibraries::releaseCodeLoadedSince(before);
      LoadedLibraries::giveBackFreedHeap();
    });
  });
  m_player.release()->deleteLater();
  if (m_audio) m_audio.release()->deleteLater();
}

void MediaSplashPlayer::onStatusChanged() {
  switch (m_player->mediaStatus()) {
    case QMediaPlayer::LoadedMedia: {
      QSize size = m_player->metaData().value(QMediaMetaData::Resolution).toSize();
      const auto tracks = m_player->videoTracks();
      if (size.isEmpty() && !tracks.isEmpty())
        size = tracks.first().value(QMediaMetaData::Resolution).toSize();
      m_naturalSize = size;
      m_loaded.complete();
      break;
    }
    case QMediaPlayer::InvalidMedia:
      m_loaded.fail(
          unavailable(QStringLiteral("The video cannot be played: ") + m_source.toString()));
      break;
    case QMediaPlayer::EndOfMedia:
      markEnded();
      break;
    default:
      break;
  }
}

// Before loading an error fails the preparation; after it, the video is over: a splash that waits
// for the end of a video that stopped would never leave.
void MediaSplashPlayer::onError() {
  if (!m_loaded.isCompleted()) {
    m_loaded.fail(unavailable(m_player->errorString()));
    return;
  }
  markEnded();
}

void MediaSplashPlayer::markEnded() {
  if (m_ended) return;
  m_ended = true;
  emit positionChanged();
}

}  // namespace mrv
