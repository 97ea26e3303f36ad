#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

#include "engine/clock.h"

namespace mrv {

// The voice messages on this device: a process-wide folder of audio files named by message and
// URL. A missing file is downloaded once, however many callers ask for it at the same time; data
// goes to a ".tmp" name first and takes its final name only when whole; the folder is kept within
// kMaxFiles files and kMaxBytes bytes, the oldest files going first.
class VoiceMessageCache {
 public:
  static constexpr int kMaxFiles = 400;
  static constexpr qint64 kMaxBytes = 209'715'200;
  static constexpr Millis kDownloadLimit{60'000};
  // A voice message is at most a minute long: a larger answer is not a voice message.
  static constexpr qint64 kMaxVoiceBytes = 32 * 1024 * 1024;

  VoiceMessageCache() = delete;

  // The folder, made on first use (with its parents) and kept for the run.
  static QString ensureDir();
  // The file's name: the id with everything but ASCII letters, digits, "_" and "-" replaced by
  // "_", then "_", the first 16 hex digits of the URL's SHA-1, and ".m4a". Nothing of the name
  // comes from the message's text but its id, so no id can lead out of the folder.
  static QString fileName(const QString& messageId, const QString& url);

  // The cached, non-empty file; nothing when either argument is empty or no file is there.
  static std::optional<QString> peek(const QString& messageId, const QString& url);
  // The cached file, downloaded first when needed. Fails when the download fails.
  static QCoro::Task<QString> getOrDownload(QString messageId, QString url);
  // Starts getOrDownload in the background when nothing is cached; a failure is only logged.
  static void prefetch(const QString& messageId, const QString& url);
  // Copies a file the member has just recorded into the cache under its message and URL, so the
  // sender never downloads their own recording. Failures are only logged.
  static QCoro::Task<> putLocalFile(QString messageId, QString localPath, QString url);
  // Deletes the oldest files while the folder is over a limit; never fails.
  static void trimIfNeeded();

  // For tests: another folder (before any use), and downloads that may reach this machine.
  static void useDirectory(const QString& folder);
  static void reachLoopback(bool allowed);
};

}  // namespace mrv
