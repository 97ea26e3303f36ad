#pragma once

#include <qcorotask.h>
#include <QString>
#include <QVariantMap>
#include <memory>

namespace mrv::platform::audio {
class AudioSession;
}

namespace mrv {

// Switches the process's audio between exclusive playback (while a voice message is recorded or
// played) and quiet mixing with other apps, and tells the platform's audio session about each
// switch. Every operation completes normally: failures are written to the debug log and a
// platform without an audio session is ignored. One instance for the run, in the service registry.
class AppAudioSession {
 public:
  // Without a platform session (the desktop's usual case) there is nothing to switch.
  explicit AppAudioSession(std::shared_ptr<platform::audio::AudioSession> platform);
  ~AppAudioSession();

  // True between a beginExclusive and the end of the next configureIdle.
  bool exclusiveActive() const { return m_exclusiveActive; }

  // Does nothing while exclusive playback is already on.
  QCoro::Task<> beginExclusive();
  // Does nothing unless exclusive playback is on.
  QCoro::Task<> endExclusive();
  QCoro::Task<> configureIdle();
  // The launch splash calls it before making its muted player; nothing needs to change for that.
  QCoro::Task<> prepareForSilentVideo();

 private:
  QCoro::Task<> setContext(bool playback);
  QCoro::Task<> invokeQuietly(QString method, QVariantMap arguments = {});

  std::shared_ptr<platform::audio::AudioSession> m_platform;
  bool m_exclusiveActive = false;
};

}  // namespace mrv
