#pragma once

#include <qcorotask.h>
#include <QString>
#include <QVariantMap>

namespace mrv::platform::audio {

// How the app's audio sits next to other apps' audio, process-wide.
struct AudioContext {
  // Other apps' audio is lowered while the app plays.
  bool duckOthers = false;
  // The app's audio mixes with other apps' audio instead of taking the output.
  bool mixWithOthers = false;
  // The device is kept awake while the app plays.
  bool stayAwake = false;

  // A voice message being recorded or played.
  static AudioContext playback() {
    return {.duckOthers = true, .mixWithOthers = false, .stayAwake = true};
  }
  // Nothing of the app's own is playing.
  static AudioContext idle() {
    return {.duckOthers = false, .mixWithOthers = true, .stayAwake = false};
  }

  friend bool operator==(const AudioContext&, const AudioContext&) = default;
};

// The operating system's side of the app's audio session. No desktop host provides it yet: App
// then finds "not implemented" in the plug-in registry and carries on as if the switch happened.
class AudioSession {
 public:
  static constexpr const char* kInterfaceId = "marovine.audio_session";

  virtual ~AudioSession() = default;

  // Applies `context` to every player of the process.
  virtual QCoro::Task<> setAudioContext(AudioContext context) = 0;
  // Sends one method of the session's private channel ("setExclusive", "restoreMixing").
  // A side that does not answer the method fails with Error "unimplemented".
  virtual QCoro::Task<> invoke(QString method, QVariantMap arguments) = 0;
};

}  // namespace mrv::platform::audio
