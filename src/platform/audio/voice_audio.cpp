#include "platform/audio/voice_audio.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QAudioSource>
#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QIODevice>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QThread>
#include <QUrl>
#include <QtDebug>
#include <atomic>
#include <functional>
#include <mutex>

#include "engine/async.h"
#include "engine/completer.h"
#include "engine/error.h"
#include "engine/off_thread.h"
#include "platform/audio/aac_file_encoder.h"

namespace mrv::platform::audio {
namespace {

// A recorder or a player that does not settle within this is taken to have failed.
constexpr Millis kSettleLimit{5'000};
// How long a release waits at most for the sound of the hold that the sound system still holds.
constexpr Millis kTailLimit{1'500};

Error audioError(const QString& what) {
  return Error(QLatin1String(errc::kUnavailable), what);
}

// Hands what the microphone hears to the encoder, on the capture thread. The sound system gives
// whole frames; a part of one is kept for the next write all the same.
class EncoderInput : public QIODevice {
 public:
  EncoderInput(AacFileEncoder& encoder, int frameBytes, std::function<void()> firstSound)
      : m_encoder(encoder), m_frameBytes(frameBytes), m_firstSound(std::move(firstSound)) {
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    if (m_firstSound && size > 0) std::exchange(m_firstSound, nullptr)();
    if (m_partial.isEmpty() && size % m_frameBytes == 0) {
      m_encoder.push(data, size);
      return size;
    }
    m_partial.append(data, size);
    const qint64 whole = m_partial.size() - m_partial.size() % m_frameBytes;
    m_encoder.push(m_partial.constData(), whole);
    m_partial.remove(0, whole);
    return size;
  }

 private:
  AacFileEncoder& m_encoder;
  const int m_frameBytes;
  std::function<void()> m_firstSound;
  QByteArray m_partial;
};

std::optional<AacFileEncoder::SampleFormat> encoderFormat(QAudioFormat::SampleFormat format) {
  switch (format) {
    case QAudioFormat::UInt8:
      return AacFileEncoder::SampleFormat::uint8;
    case QAudioFormat::Int16:
      return AacFileEncoder::SampleFormat::int16;
    case QAudioFormat::Int32:
      return AacFileEncoder::SampleFormat::int32;
    case QAudioFormat::Float:
      return AacFileEncoder::SampleFormat::float32;
    default:
      return std::nullopt;
  }
}

// The microphone of one recording, read on a thread of its own so that a busy interface thread
// never holds the sound back. Open from construction until close(). `settled` (on the capture
// thread) tells once that the first sound came or that the microphone failed.
class Capture {
 public:
  Capture(AacFileEncoder& encoder, const QAudioDevice& device, const QAudioFormat& format,
          std::function<void()> settled)
      : m_context(new QObject), m_settled(std::move(settled)) {
    m_thread.setObjectName(QStringLiteral("voice capture"));
    m_thread.start();
    m_context->moveToThread(&m_thread);
    onThread([&] {
      m_input = std::make_unique<EncoderInput>(encoder, format.bytesPerFrame(), [this] {
        m_heard.start();
        m_heardStarted.store(true);
        m_settled();
      });
      m_source = std::make_unique<QAudioSource>(device, format);
      QObject::connect(m_source.get(), &QAudioSource::stateChanged, m_context.get(), [this] {
        if (m_source->error() != QAudio::NoError) failWith(m_source->error());
      });
      m_source->start(m_input.get());
      if (m_source->error() != QAudio::NoError) failWith(m_source->error());
    });
  }
  ~Capture() { close(); }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  // Closes the microphone: once this returns, the encoder has had everything it heard.
  void close() {
    if (!m_thread.isRunning()) return;
    onThread([&] {
      if (m_source) m_source->stop();
      m_source.reset();
      m_input.reset();
      // Back to the interface thread, which deletes it once the capture thread has ended (a
      // recording still open when the application object has gone leaves it where it is).
      if (const auto* app = QCoreApplication::instance()) m_context->moveToThread(app->thread());
    });
    m_thread.quit();
    m_thread.wait();
  }

  // How long ago the first sound came; zero before it did.
  Millis sinceFirstSound() const {
    return m_heardStarted.load() ? Millis(m_heard.elapsed()) : Millis(0);
  }

  // Why the microphone failed, or nothing.
  QString failure() const {
    const std::lock_guard lock(m_lock);
    return m_failure;
  }

 private:
  template <class F>
  void onThread(F work) {
    QMetaObject::invokeMethod(m_context.get(), std::move(work), Qt::BlockingQueuedConnection);
  }

  void failWith(QAudio::Error error) {
    {
      const std::lock_guard lock(m_lock);
      if (!m_failure.isEmpty()) return;
      m_failure = QStringLiteral("the microphone failed (QAudio error %1)").arg(int(error));
    }
    m_settled();
  }

  QThread m_thread;
  std::unique_ptr<QObject> m_context;
  std::unique_ptr<EncoderInput> m_input;
  std::unique_ptr<QAudioSource> m_source;
  std::function<void()> m_settled;
  // Started on the capture thread before m_heardStarted is set; read once that is.
  QElapsedTimer m_heard;
  std::atomic<bool> m_heardStarted{false};
  mutable std::mutex m_lock;
  QString m_failure;
};

// Reads PCM from the default input with Qt Multimedia and encodes it with a GStreamer pipeline of
// our own (AacFileEncoder). The microphone is open only between start and stop. Desktop systems
// ask nothing before an app records, so access counts as granted; a machine without an input
// device, or without the encoder's elements, fails at the start.
class QtVoiceRecorder : public VoiceRecorder {
 public:
  MicrophoneAccess microphoneAccess() const override { return MicrophoneAccess::granted; }
  QCoro::Task<bool> requestPermission() override { co_return true; }

  QCoro::Task<> start(QString path, RecordingSettings settings) override {
    discard();
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) throw audioError(QStringLiteral("no microphone on this machine"));
    QAudioFormat format;
    format.setSampleRate(settings.sampleRate);
    format.setChannelCount(settings.channels);
    format.setSampleFormat(QAudioFormat::Int16);
    // The encoder converts whatever the device gives into the settings' rate and channels. Qt
    // Multimedia leaves gain, echo cancellation and noise suppression to the system's input.
    if (!device.isFormatSupported(format)) format = device.preferredFormat();
    const auto sampleFormat = encoderFormat(format.sampleFormat());
    if (!sampleFormat) throw audioError(QStringLiteral("the microphone gives no usable format"));
    const AacFileEncoder::Input input{*sampleFormat, format.sampleRate(), format.channelCount()};
    const AacFileEncoder::Output output{settings.sampleRate, settings.channels, settings.bitRate};
    auto opening = runOffThread([path, input, output] {
      return std::shared_ptr<AacFileEncoder>(AacFileEncoder::open(path, input, output));
    });
    std::shared_ptr<AacFileEncoder> encoder;
    try {
      encoder = co_await std::move(opening);
    } catch (...) {
      QFile::remove(path);
      throw;
    }
    // Recording from the first sound on: a microphone can take a moment to deliver, and what it
    // would miss then must not count as recorded (the room's ticker starts when this returns).
    Completer<> settled;
    QPointer<QCoreApplication> app = QCoreApplication::instance();
    auto capture = std::make_unique<Capture>(*encoder, device, format, [settled, app] {
      if (app)
        QMetaObject::invokeMethod(
            app, [settled]() mutable { settled.complete(); }, Qt::QueuedConnection);
    });
    QString failure;
    try {
      auto settling = withTimeout(settled.task(), kSettleLimit);
      co_await std::move(settling);
      failure = capture->failure();
    } catch (...) {
      failure = QStringLiteral("the microphone gave no sound");
    }
    if (!failure.isEmpty()) {
      capture.reset();
      encoder.reset();
      QFile::remove(path);
      throw audioError(failure);
    }
    m_path = path;
    m_frameRate = format.sampleRate();
    m_encoder = std::move(encoder);
    m_capture = std::move(capture);
  }

  bool isRecording() const override { return m_capture != nullptr; }

  QCoro::Task<std::optional<QString>> stop() override {
    if (!m_capture) co_return std::nullopt;
    // The recording is this call's from here on: a start meanwhile begins another one.
    const std::unique_ptr<Capture> capture = std::move(m_capture);
    const std::shared_ptr<AacFileEncoder> encoder = std::exchange(m_encoder, nullptr);
    const QString path = std::exchange(m_path, QString());
    // The sound system hands the microphone's sound over in blocks, late on a busy machine: what
    // it still holds of the hold is taken before the microphone closes, so that the take is as
    // long as the hold rather than short of its last block. A microphone that stalls ends the
    // wait after kTailLimit of real time (a microphone hears in real time, whatever the app's
    // clock says).
    const qint64 held = capture->sinceFirstSound().count() * m_frameRate / 1000;
    QElapsedTimer waited;
    waited.start();
    while (encoder->frames() < held && waited.elapsed() < kTailLimit.count() &&
           capture->failure().isEmpty())
      co_await QCoro::sleepFor(kTailPoll);
    capture->close();
    QString failure = capture->failure();
    // The muxer writes the file's index once the end of the stream has gone through the encoder.
    auto finishing = runOffThread([encoder] { return encoder->finish(kSettleLimit); });
    const bool finished = co_await std::move(finishing);
    if (failure.isEmpty() && !finished) failure = encoder->error();
    if (failure.isEmpty() && encoder->frames() == 0)
      failure = QStringLiteral("the microphone gave no sound");
    if (!failure.isEmpty()) {
      qWarning().noquote() << "voice recorder:" << failure;
      QFile::remove(path);
      co_return std::nullopt;
    }
    co_return path;
  }

  ~QtVoiceRecorder() override { discard(); }

 private:
  // A recording that is never stopped leaves its unfinished file behind.
  void discard() {
    m_capture.reset();
    m_encoder.reset();
    m_path.clear();
  }

  static constexpr std::chrono::milliseconds kTailPoll{10};

  QString m_path;
  qint64 m_frameRate = 0;
  std::shared_ptr<AacFileEncoder> m_encoder;
  std::unique_ptr<Capture> m_capture;
};

struct DeleteLater {
  void operator()(QObject* object) const { object->deleteLater(); }
};

// Waits until `player` has read its source: its length, or nothing when it cannot open it.
QCoro::Task<std::optional<Millis>> loaded(QMediaPlayer& player) {
  Completer<bool> ready;
  auto settle = [&player, ready]() mutable {
    switch (player.mediaStatus()) {
      case QMediaPlayer::LoadedMedia:
      case QMediaPlayer::BufferedMedia:
      case QMediaPlayer::EndOfMedia:
        // GStreamer tells the media loaded first and asks for its length right after.
        if (player.duration() > 0) ready.complete(true);
        break;
      case QMediaPlayer::InvalidMedia:
        ready.complete(false);
        break;
      default:
        break;
    }
  };
  QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, &player, settle);
  QObject::connect(&player, &QMediaPlayer::durationChanged, &player, settle);
  QObject::connect(&player, &QMediaPlayer::errorOccurred, &player,
                   [ready]() mutable { ready.complete(false); });
  settle();
  QPointer<QMediaPlayer> alive(&player);
  bool ok = false;
  try {
    auto waiting = withTimeout(ready.task(), kSettleLimit);
    ok = co_await std::move(waiting);
  } catch (...) {
    ok = false;
  }
  if (!alive || !ok || alive->duration() <= 0) co_return std::nullopt;
  co_return Millis(alive->duration());
}

class QtVoicePlayer : public VoicePlayer {
 public:
  QtVoicePlayer() {
    m_player.setAudioOutput(&m_output);
    // The end of the file comes as a stop and the end-of-media status, in either order: the stop
    // is told at once, and the end once both are in.
    connect(&m_player, &QMediaPlayer::playbackStateChanged, this, [this] {
      noteEnd();
      emit stateChanged();
    });
    connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, [this] {
      if (noteEnd()) emit stateChanged();
    });
    connect(&m_player, &QMediaPlayer::positionChanged, this, &VoicePlayer::positionChanged);
  }

  QCoro::Task<> play(QString path) override {
    m_completed = false;
    m_player.setSource(QUrl::fromLocalFile(path));
    auto loading = loaded(m_player);
    const std::optional<Millis> length = co_await std::move(loading);
    if (!length) throw audioError(QStringLiteral("the voice file does not open: ") + path);
    m_player.play();
  }
  QCoro::Task<> seek(Millis position) override {
    m_player.setPosition(position.count());
    co_return;
  }
  QCoro::Task<> resume() override {
    m_completed = false;
    m_player.play();
    co_return;
  }
  QCoro::Task<> pause() override {
    m_player.pause();
    co_return;
  }
  QCoro::Task<> stop() override {
    m_completed = false;
    m_player.stop();
    co_return;
  }
  State state() const override {
    switch (m_player.playbackState()) {
      case QMediaPlayer::PlayingState:
        return State::playing;
      case QMediaPlayer::PausedState:
        return State::paused;
      default:
        return m_completed ? State::completed : State::stopped;
    }
  }
  Millis position() const override { return Millis(m_player.position()); }
  Millis duration() const override { return Millis(std::max<qint64>(0, m_player.duration())); }

 private:
  // True when this call found the play just ended.
  bool noteEnd() {
    if (m_completed || m_player.playbackState() != QMediaPlayer::StoppedState ||
        m_player.mediaStatus() != QMediaPlayer::EndOfMedia)
      return false;
    m_completed = true;
    return true;
  }

  QAudioOutput m_output;
  QMediaPlayer m_player;
  bool m_completed = false;
};

class QtVoicePlayers : public VoicePlayers {
 public:
  std::unique_ptr<VoicePlayer> createPlayer() override { return std::make_unique<QtVoicePlayer>(); }

  QCoro::Task<std::optional<Millis>> durationOf(QString path) override {
    // The length is told from inside the player's handling of its backend's message, which goes
    // on with the player once the signal returns: the player goes after that, not at once.
    const std::unique_ptr<QMediaPlayer, DeleteLater> player(new QMediaPlayer);
    // GStreamer stops a pipeline that has nowhere to send its sound before it tells the length:
    // the player gets an output, silent, as it plays nothing.
    auto* output = new QAudioOutput(player.get());
    output->setMuted(true);
    player->setAudioOutput(output);
    player->setSource(QUrl::fromLocalFile(path));
    auto loading = loaded(*player);
    const std::optional<Millis> length = co_await std::move(loading);
    co_return length;
  }
};

}  // namespace

std::shared_ptr<VoiceRecorder> makeQtVoiceRecorder() {
  return std::make_shared<QtVoiceRecorder>();
}

std::shared_ptr<VoicePlayers> makeQtVoicePlayers() {
  return std::make_shared<QtVoicePlayers>();
}

}  // namespace mrv::platform::audio
