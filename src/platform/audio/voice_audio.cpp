#include "platform/audio/voice_audio.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaPlayer>
#include <QMediaRecorder>
#include <QPointer>
#include <QUrl>
#include <QtDebug>

#include "engine/async.h"
#include "engine/completer.h"
#include "engine/error.h"

namespace mrv::platform::audio {
namespace {

// A recorder or a player that does not settle within this is taken to have failed.
constexpr Millis kSettleLimit{5'000};

Error audioError(const QString& what) {
  return Error(QLatin1String(errc::kUnavailable), what);
}

QMediaFormat voiceFormat() {
  QMediaFormat format(QMediaFormat::Mpeg4Audio);
  format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
  return format;
}

// The capture session lives exactly as long as one recording: the microphone is open only then.
// Desktop systems ask nothing before an app records, so access counts as granted; a machine
// without an input device fails at the start.
class QtVoiceRecorder : public VoiceRecorder {
 public:
  MicrophoneAccess microphoneAccess() const override { return MicrophoneAccess::granted; }
  QCoro::Task<bool> requestPermission() override { co_return true; }

  QCoro::Task<> start(QString path, RecordingSettings settings) override {
    discard();
    // Asked for by name: a recorder left to pick would record another codec when AAC is missing.
    const QMediaFormat format = voiceFormat();
    if (!format.isSupported(QMediaFormat::Encode))
      throw audioError(QStringLiteral("no AAC encoder on this machine"));
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) throw audioError(QStringLiteral("no microphone on this machine"));
    m_session = std::make_unique<QMediaCaptureSession>();
    m_input = std::make_unique<QAudioInput>(device);
    m_recorder = std::make_unique<QMediaRecorder>();
    m_session->setAudioInput(m_input.get());
    m_session->setRecorder(m_recorder.get());
    m_recorder->setMediaFormat(format);
    m_recorder->setEncodingMode(QMediaRecorder::ConstantBitRateEncoding);
    m_recorder->setAudioBitRate(settings.bitRate);
    m_recorder->setAudioSampleRate(settings.sampleRate);
    m_recorder->setAudioChannelCount(settings.channels);
    // Qt Multimedia leaves gain, echo cancellation and noise suppression to the system's input.
    m_recorder->setOutputLocation(QUrl::fromLocalFile(path));
    Completer<> started;
    QObject::connect(m_recorder.get(), &QMediaRecorder::recorderStateChanged, m_recorder.get(),
                     [started](QMediaRecorder::RecorderState state) mutable {
                       if (state == QMediaRecorder::RecordingState) started.complete();
                     });
    QObject::connect(m_recorder.get(), &QMediaRecorder::errorOccurred, m_recorder.get(),
                     [started](QMediaRecorder::Error, const QString& why) mutable {
                       started.fail(audioError(QStringLiteral("recording failed: ") + why));
                     });
    m_recorder->record();
    try {
      auto waiting = withTimeout(started.task(), kSettleLimit);
      co_await std::move(waiting);
    } catch (...) {
      discard();
      throw;
    }
  }

  bool isRecording() const override {
    return m_recorder && m_recorder->recorderState() == QMediaRecorder::RecordingState;
  }

  QCoro::Task<std::optional<QString>> stop() override {
    if (!m_recorder) co_return std::nullopt;
    QPointer<QMediaRecorder> recorder = m_recorder.get();
    if (recorder->recorderState() != QMediaRecorder::StoppedState) {
      Completer<> stopped;
      QObject::connect(recorder, &QMediaRecorder::recorderStateChanged, recorder,
                       [stopped](QMediaRecorder::RecorderState state) mutable {
                         if (state == QMediaRecorder::StoppedState) stopped.complete();
                       });
      recorder->stop();
      try {
        auto waiting = withTimeout(stopped.task(), kSettleLimit);
        co_await std::move(waiting);
      } catch (...) {
        qWarning().noquote() << "voice recorder: the recording did not end in time";
      }
    }
    const QString file = recorder ? recorder->actualLocation().toLocalFile() : QString();
    discard();
    if (file.isEmpty() || !QFileInfo(file).isFile()) co_return std::nullopt;
    co_return file;
  }

 private:
  void discard() {
    if (m_recorder) m_recorder->disconnect();
    if (m_recorder && m_recorder->recorderState() != QMediaRecorder::StoppedState)
      m_recorder->stop();
    m_recorder.reset();
    m_input.reset();
    m_session.reset();
  }

  std::unique_ptr<QMediaCaptureSession> m_session;
  std::unique_ptr<QAudioInput> m_input;
  std::unique_ptr<QMediaRecorder> m_recorder;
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
    connect(&m_player, &QMediaPlayer::playbackStateChanged, this, [this] {
      if (m_player.playbackState() == QMediaPlayer::StoppedState &&
          m_player.mediaStatus() == QMediaPlayer::EndOfMedia)
        m_completed = true;
      emit stateChanged();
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

void allowAacEncoder() {
  constexpr auto kRanks = "GST_PLUGIN_FEATURE_RANK";
  QByteArray ranks = qgetenv(kRanks);
  if (ranks.contains("avenc_aac")) return;
  if (!ranks.isEmpty()) ranks += ',';
  // Marginal: an encoder ranked higher (one the user installed) is still preferred.
  qputenv(kRanks, ranks + "avenc_aac:MARGINAL");
}

std::shared_ptr<VoiceRecorder> makeQtVoiceRecorder() {
  return std::make_shared<QtVoiceRecorder>();
}

std::shared_ptr<VoicePlayers> makeQtVoicePlayers() {
  return std::make_shared<QtVoicePlayers>();
}

}  // namespace mrv::platform::audio
