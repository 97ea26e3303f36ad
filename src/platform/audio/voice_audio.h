#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "engine/clock.h"

namespace mrv::platform::audio {

// How voice messages are recorded: AAC-LC in an MP4 audio file (".m4a").
struct RecordingSettings {
  int bitRate = 128'000;
  int sampleRate = 44'100;
  int channels = 2;
  bool automaticGain = false;
  bool echoCancellation = false;
  bool noiseSuppression = false;
};

enum class MicrophoneAccess { granted, denied, undetermined };

// The microphone, as the room records voice messages with it. It is open only between start and
// stop: nothing listens while no recording runs.
class VoiceRecorder {
 public:
  static constexpr const char* kInterfaceId = "marovine.voice_recorder";

  virtual ~VoiceRecorder() = default;

  // What the system answered so far, without asking it.
  virtual MicrophoneAccess microphoneAccess() const = 0;
  // Asks for the microphone (the system's request shows where it has one); true when granted.
  virtual QCoro::Task<bool> requestPermission() = 0;
  // Opens the microphone and records into `path`. Fails with mrv::Error when it cannot.
  virtual QCoro::Task<> start(QString path, RecordingSettings settings) = 0;
  virtual bool isRecording() const = 0;
  // Ends the recording and closes the microphone: the recorded file, or nothing when none was
  // written.
  virtual QCoro::Task<std::optional<QString>> stop() = 0;
};

// Plays one local audio file at a time.
class VoicePlayer : public QObject {
  Q_OBJECT

 public:
  enum class State { stopped, playing, paused, completed };

  // Opens `path` and plays it from its start.
  virtual QCoro::Task<> play(QString path) = 0;
  virtual QCoro::Task<> seek(Millis position) = 0;
  // Goes on from where it stands (the start, after a seek to zero or a completion).
  virtual QCoro::Task<> resume() = 0;
  virtual QCoro::Task<> pause() = 0;
  virtual QCoro::Task<> stop() = 0;
  virtual State state() const = 0;
  virtual Millis position() const = 0;
  // The open file's length; zero while it is not known.
  virtual Millis duration() const = 0;

 signals:
  void stateChanged();
  void positionChanged();
};

// Where players come from, and the length of an audio file (read by a player of its own that
// plays nothing).
class VoicePlayers {
 public:
  static constexpr const char* kInterfaceId = "marovine.voice_players";

  virtual ~VoicePlayers() = default;
  virtual std::unique_ptr<VoicePlayer> createPlayer() = 0;
  // Nothing when the file cannot be opened or tells no length.
  virtual QCoro::Task<std::optional<Millis>> durationOf(QString path) = 0;
};

// The implementations through Qt Multimedia (the recorder encodes through GStreamer itself).
std::shared_ptr<VoiceRecorder> makeQtVoiceRecorder();
std::shared_ptr<VoicePlayers> makeQtVoicePlayers();

}  // namespace mrv::platform::audio
