/*
 * Keeps voice messages as files in one folder, named after message id and URL, and fetches those
 * it lacks. getOrDownload looks on disk first, then joins a running download of the same message
 * and URL, and only then starts its own. Downloads and local copies write and trim the folder on a
 * worker thread, while the shared state (folder, loopback switch, running downloads) has no lock
 * and is touched only outside those workers. Whoever adds work to a worker must pass it the paths
 * by value, as is done here.
 */
#include "voice_message_cache.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QNetworkAccessManager>
#include <QStandardPaths>
#include <QUrl>
#include <QtDebug>
#include <algorithm>
#include <vector>

#include "engine/async.h"
#include "engine/completer.h"
#include "engine/error.h"
#include "engine/off_thread.h"
#include "engine/plugin_registry.h"
#include "platform/files/file_storage.h"
#include "platform/files/storage_backend.h"
#include "platform/http/limited_fetch.h"

namespace mrv {
namespace {

constexpr auto kFolderName = "voice_msg_cache";
constexpr auto kSuffix = ".m4a";
constexpr auto kPartial = ".tmp";

struct CacheState {
  QString directory;
  // Applies only to fetches over the network; URLs the storage's download server handles never
  // consult it.
  bool reachLoopback = false;
  // One download per message and URL while it runs.
  QHash<QString, Completer<QString>> inflight;
};

CacheState& state() {
  static CacheState s;
  return s;
}

// Deletes the oldest voice files of `folder` while it is over a limit. Any thread: it touches
// nothing but the folder.
void trimFolder(const QString& folder) {
  struct Entry {
    QString path;
    QDateTime modified;
    qint64 size;
  };
  try {
    // Partial files end in ".m4a.tmp", so the pattern passes them over: they neither count towards
    // the limits nor get deleted in the middle of a write.
    const QFileInfoList listed = QDir(folder).entryInfoList(
        QStringList{QStringLiteral("*") + QLatin1String(kSuffix)}, QDir::Files);
    if (listed.isEmpty()) return;
    std::vector<Entry> files;
    qint64 total = 0;
    for (const QFileInfo& info : listed) {
      files.push_back({info.absoluteFilePath(), info.lastModified(), info.size()});
      total += info.size();
    }
    auto count = static_cast<qint64>(files.size());
    if (count <= VoiceMessageCache::kMaxFiles && total <= VoiceMessageCache::kMaxBytes) return;
    std::stable_sort(files.begin(), files.end(),
                     [](const Entry& a, const Entry& b) { return a.modified < b.modified; });
    for (const Entry& file : files) {
      if (count <= VoiceMessageCache::kMaxFiles && total <= VoiceMessageCache::kMaxBytes) break;
      // A file that cannot be removed stays in both totals, so the next oldest goes in its place.
      // With two files over kMaxFiles and the bytes within bounds, the loop stops after two
      // successful removals.
      if (!QFile::remove(file.path)) continue;
      --count;
      total -= file.size;
    }
  } catch (...) {
    qWarning().noquote() << "VoiceMessageCache.trim: " +
                                describeException(std::current_exception());
  }
}

// An empty file counts as not cached, so a zero-length leftover leads to a new download instead of
// being played.
bool cachedFile(const QString& path) {
  const QFileInfo info(path);
  return info.isFile() && info.size() > 0;
}

Error downloadFailed(const QString& url, int status) {
  return Error(QLatin1String(errc::kUnavailable),
               QStringLiteral("voice download %1 (%2)").arg(status).arg(url));
}

// The app's own stored files are read from the storage itself; any other address only on the
// public web (a URL in a message must not make the app reach this machine or its network).
QCoro::Task<QByteArray> fetchVoice(QString url) {
  const QUrl parsed(url);
  std::shared_ptr<platform::files::DownloadServer> server;
  if (const auto storage = PluginRegistry::instance().tryGet<platform::files::FileStorage>())
    server = storage->downloadServer();
  if (server && server->handles(parsed)) {
    auto reading = runOffThread([server, parsed] {
      const auto download = server->fetch(parsed);
      if (download.status < 200 || download.status > 299 || !download.body)
        throw downloadFailed(parsed.toString(), download.status);
      // One byte more than the limit is requested so that an oversized file can be told from one
      // that just fits: kMaxVoiceBytes bytes pass the check below, kMaxVoiceBytes + 1 fail it.
      // Without the extra byte a longer file would be cut and kept as if whole.
      const QByteArray bytes = download.body->read(VoiceMessageCache::kMaxVoiceBytes + 1);
      return bytes;
    });
    const QByteArray bytes = co_await std::move(reading);
    if (bytes.size() > VoiceMessageCache::kMaxVoiceBytes)
      throw Error(QLatin1String(errc::kResourceExhausted), QStringLiteral("voice file too large"));
    co_return bytes;
  }
  // Lives in the coroutine's frame, so it outlasts the fetch that is awaited below.
  QNetworkAccessManager network;
  platform::http::FetchLimits limits;
  limits.maxBytes = VoiceMessageCache::kMaxVoiceBytes;
  limits.timeLimit = VoiceMessageCache::kDownloadLimit;
  limits.allowLoopback = state().reachLoopback;
  auto fetching = platform::http::fetchLimited(network, parsed, limits);
  const platform::http::LimitedReply reply = co_await std::move(fetching);
  if (reply.status < 200 || reply.status > 299) throw downloadFailed(url, reply.status);
  if (reply.truncated)
    throw Error(QLatin1String(errc::kResourceExhausted), QStringLiteral("voice file too large"));
  co_return reply.body;
}

QCoro::Task<QString> download(QString messageId, QString url) {
  const QString folder = VoiceMessageCache::ensureDir();
  const QString target = QDir(folder).filePath(VoiceMessageCache::fileName(messageId, url));
  if (cachedFile(target)) co_return target;
  auto fetching = fetchVoice(url);
  const QByteArray body = co_await std::move(fetching);
  if (body.isEmpty())
    throw Error(QLatin1String(errc::kFailedPrecondition), QStringLiteral("empty voice body"));
  // The body goes to a partial file beside the target and gets its final name only once fully
  // written, so peek never finds half a download under that name.
  auto writing = runOffThread([folder, target, body] {
    const QString partial = target + QLatin1String(kPartial);
    QFile file(partial);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(body) != body.size() ||
        !file.flush())
      throw Error(QLatin1String(errc::kInternal),
                  QStringLiteral("cannot write %1: %2").arg(partial, file.errorString()));
    file.close();
    // QFile::rename does not replace an existing file, so an old or empty one under the target
    // name has to go first.
    QFile::remove(target);
    if (!QFile::rename(partial, target)) {
      QFile::remove(partial);
      throw Error(QLatin1String(errc::kInternal), QStringLiteral("cannot rename ") + partial);
    }
    // Trimming comes after the rename so that the new file counts too; as the latest modified it
    // is normally last in line for removal.
    trimFolder(folder);
  });
  co_await std::move(writing);
  co_return target;
}

}  // namespace

QString VoiceMessageCache::ensureDir() {
  CacheState& s = state();
  if (s.directory.isEmpty()) {
    s.directory = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                      .filePath(QLatin1String(kFolderName));
  }
  // Repeated on each call, so a folder deleted during the run is made again before its next use.
  QDir().mkpath(s.directory);
  return s.directory;
}

// Takes effect from the next ensureDir; an empty folder brings back the default location. Files in
// the former folder are neither moved nor trimmed.
void VoiceMessageCache::useDirectory(const QString& folder) {
  state().directory = folder;
}

void VoiceMessageCache::reachLoopback(bool allowed) {
  state().reachLoopback = allowed;
}

// The id "a/b" becomes "a_b_", then 16 hex digits of the URL's SHA-1, then ".m4a". The digest
// gives a message whose URL changes a new file instead of the old sound. Changing this scheme
// orphans the files already stored.
QString VoiceMessageCache::fileName(const QString& messageId, const QString& url) {
  QString safe = messageId;
  for (QChar& c : safe) {
    const char16_t u = c.unicode();
    const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                      u == '_' || u == '-';
    if (!keep) c = QLatin1Char('_');
  }
  const QByteArray digest =
      QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex();
  return safe + QLatin1Char('_') + QString::fromLatin1(digest.left(16)) + QLatin1String(kSuffix);
}

std::optional<QString> VoiceMessageCache::peek(const QString& messageId, const QString& url) {
  if (messageId.isEmpty() || url.isEmpty()) return std::nullopt;
  const QString path = QDir(ensureDir()).filePath(fileName(messageId, url));
  if (!cachedFile(path)) return std::nullopt;
  return path;
}

QCoro::Task<QString> VoiceMessageCache::getOrDownload(QString messageId, QString url) {
  if (const auto cached = peek(messageId, url)) co_return *cached;
  const QString key = messageId + QLatin1Char('|') + url;
  CacheState& s = state();
  // Nothing suspends between this check and the insert below, so two callers on the same thread
  // cannot both start a download for one key.
  if (s.inflight.contains(key)) {
    const Completer<QString> pending = s.inflight.value(key);
    const QString shared = co_await pending;
    co_return shared;
  }
  Completer<QString> pending;
  s.inflight.insert(key, pending);
  std::exception_ptr failure;
  QString file;
  try {
    auto downloading = download(messageId, url);
    file = co_await std::move(downloading);
  } catch (...) {
    failure = std::current_exception();
  }
  // The entry goes before the completer is settled, on success and failure alike. A waiter that
  // wakes and asks again then finds the file or starts a new download, not the finished entry; a
  // failed one left here would block every later try.
  state().inflight.remove(key);
  if (failure) {
    pending.fail(failure);
    std::rethrow_exception(failure);
  }
  pending.complete(file);
  co_return file;
}

void VoiceMessageCache::prefetch(const QString& messageId, const QString& url) {
  if (messageId.isEmpty() || url.isEmpty() || peek(messageId, url)) return;
  // The strings are parameters taken by value, so they are copied into the coroutine's frame.
  // Captures would vanish with the temporary lambda, and references could outlive the caller's
  // strings. Nobody awaits this task, so errors end in the log here.
  [](QString id, QString address) -> QCoro::Task<> {
    try {
      auto getting = getOrDownload(id, address);
      co_await std::move(getting);
    } catch (...) {
      qWarning().noquote() << "VoiceMessageCache.prefetch: " +
                                  describeException(std::current_exception());
    }
  }(messageId, url);
}

// Stores a file already on this device under the name peek looks for, so that message needs no
// download. Missing input is ignored and a failed copy is only logged: the caller never sees an
// exception from the copying.
QCoro::Task<> VoiceMessageCache::putLocalFile(QString messageId, QString localPath, QString url) {
  if (messageId.isEmpty() || localPath.isEmpty() || url.isEmpty() || !QFileInfo::exists(localPath))
    co_return;
  const QString folder = ensureDir();
  const QString target = QDir(folder).filePath(fileName(messageId, url));
  try {
    auto copying = runOffThread([localPath, folder, target] {
      // QFile::copy refuses to overwrite, so an earlier file for the same message and URL is
      // removed first.
      QFile::remove(target);
      if (!QFile::copy(localPath, target))
        throw Error(QLatin1String(errc::kInternal),
                    QStringLiteral("cannot copy %1 to %2").arg(localPath, target));
      trimFolder(folder);
    });
    co_await std::move(copying);
  } catch (...) {
    qWarning().noquote() << "VoiceMessageCache.putLocalFile: " +
                                describeException(std::current_exception());
  }
}

// Works on the calling thread and returns when the folder is trimmed, unlike the trims that follow
// a download or a local copy.
void VoiceMessageCache::trimIfNeeded() {
  trimFolder(ensureDir());
}

}  // namespace mrv
