#pragma once

#include <qcorotask.h>
#include <QString>
#include <QVariantMap>

namespace mrv {

// Switches the process's audio between exclusive playback (while a voice message is recorded or
// played) and quiet mixing with other apps, and tells the platform's audio session about each
// switch. Every operation completes normally: failures are written to the debug log and a
// platform without an audio session is ignored.
class AppAudioSession {
 public:
  AppAudioSession() = delete;

  // True between a beginExclusive and the end of the next configureIdle.
  static bool exclusiveActive();

  // Does nothing while exclusive playback is already on.
  static QCoro::Task<> beginExclusive();
  // Does nothing unless exclusive playback is on.
  static QCoro::Task<> endExclusive();
  static QCoro::Task<> configureIdle();
  // The launch splash calls it before making its muted player; nothing needs to change for that.
  static QCoro::Task<> prepareForSilentVideo();

 private:
  static QCoro::Task<> invokeQuietly(QString method, QVariantMap arguments = {});
};

}  // namespace mrv
