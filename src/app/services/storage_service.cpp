/*
 * Uploads photos and covers to file storage under names derived from their content, and writes a
 * report when that fails. Both store functions shrink the bytes if needed, hash the result, look
 * for an object already stored under that name and upload only when the lookup does not find one.
 * Personal photos also get refreshed credentials, a time limit and one retry for certain error
 * codes. Exceptions are caught into an exception_ptr and handled after the handler, because a
 * coroutine cannot co_await inside a catch block. The original failure is rethrown once the report
 * has been attempted.
 */
#include "app/services/storage_service.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <typeinfo>

#include "app/services/diagnostic_feedback.h"
#include "app/services/image_pick_helpers.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/off_thread.h"
#include "engine/plugin_registry.h"
#include "platform/appcheck/app_check.h"
#include "platform/auth/auth.h"
#include "platform/files/file_storage.h"
#include "platform/images/image_compressor.h"

namespace mrv {
namespace {

using platform::files::FileStorage;
using platform::files::SettableMetadata;
using platform::files::StorageReference;
using platform::files::TaskState;
using platform::files::UploadSnapshot;

constexpr int kReportStackLines = 12;

// A missing plug-in, no current user and an empty uid all give nullopt, so callers have a single
// "not signed in" case and never build a path with an empty owner.
std::optional<QString> uploaderUid() {
  const auto auth = PluginRegistry::instance().tryGet<platform::auth::Auth>();
  if (!auth || !auth->currentUser() || auth->currentUser()->uid.isEmpty()) return std::nullopt;
  return auth->currentUser()->uid;
}

std::shared_ptr<FileStorage> storage() {
  return PluginRegistry::instance().get<FileStorage>();
}

// Fresh tokens before an upload; neither request may fail the upload.
QCoro::Task<> refreshUploadCredentials() {
  // Each request has its own try block, so a failed account token still leaves the app check token
  // to be requested.
  const auto registry = &PluginRegistry::instance();
  if (const auto auth = registry->tryGet<platform::auth::Auth>(); auth && auth->currentUser()) {
    try {
      auto token = auth->getIdToken(true);
      co_await std::move(token);
    } catch (...) {
    }
  }
  if (const auto check = registry->tryGet<platform::appcheck::AppCheck>()) {
    try {
      auto token = check->getToken(false);
      co_await std::move(token);
    } catch (...) {
    }
  }
}

// Used for the temporary file's name only; a type that mentions neither png nor webp counts as
// jpg.
QString extensionFor(const QString& contentType) {
  if (contentType.contains(QLatin1String("png"))) return QStringLiteral("png");
  if (contentType.contains(QLatin1String("webp"))) return QStringLiteral("webp");
  return QStringLiteral("jpg");
}

// Sends the payload by one of two routes chosen by size: 204'800 bytes still go from memory,
// 204'801 go through a temporary file. The time limit covers the put alone, not the writing of
// that file. A returned snapshot may still carry a state other than success, which runOnce checks.
QCoro::Task<UploadSnapshot> putImagePayload(StorageReference ref, QByteArray payload,
                                            SettableMetadata metadata) {
  if (payload.size() <= StorageService::kInMemoryUploadLimit) {
    auto put = withTimeout(ref.putData(payload, metadata), StorageService::kPutTimeLimit);
    co_return co_await std::move(put);
  }
  const QString temp = QDir(QDir::tempPath())
                           .filePath(QStringLiteral("mrvn_") + ref.name() + QLatin1Char('.') +
                                     extensionFor(metadata.contentType));
  const auto removeTemp = [temp] { QFile::remove(temp); };  // a failed removal is ignored
  // Holds the exception so that the temporary file is removed on the failing way out as well as on
  // the successful one.
  std::exception_ptr failure;
  try {
    auto write = runOffThread([temp, payload] {
      // The file object lives inside the lambda, so it is closed before putFile reads the path.
      // Checking the written size and the flush turns a full disk into an error here instead of an
      // upload of a shortened picture.
      QFile file(temp);
      if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
          file.write(payload) != payload.size() || !file.flush()) {
        throw Error(errc::kUnavailable,
                    QStringLiteral("cannot write %1: %2").arg(temp, file.errorString()));
      }
    });
    co_await std::move(write);
    auto put = withTimeout(ref.putFile(temp, metadata), StorageService::kPutTimeLimit);
    UploadSnapshot snapshot = co_await std::move(put);
    removeTemp();
    co_return snapshot;
  } catch (...) {
    failure = std::current_exception();
  }
  removeTemp();
  std::rethrow_exception(failure);
}

QString stateName(TaskState state) {
  switch (state) {
    case TaskState::Success:
      return QStringLiteral("TaskState.success");
    case TaskState::Canceled:
      return QStringLiteral("TaskState.canceled");
    case TaskState::Error:
      break;
  }
  return QStringLiteral("TaskState.error");
}

// A put that returns without throwing may still have been cancelled or have failed, so the state
// is tested before the download URL is requested.
QCoro::Task<QString> runOnce(StorageReference ref, QByteArray payload, SettableMetadata metadata) {
  auto put = putImagePayload(ref, payload, metadata);
  const UploadSnapshot snapshot = co_await std::move(put);
  if (snapshot.state != TaskState::Success) {
    throw Error(QStringLiteral("upload-failed"),
                QStringLiteral("Upload ended with state=") + stateName(snapshot.state));
  }
  co_return co_await snapshot.ref->getDownloadUrl();
}

// Rethrows the stored exception to learn its type. Anything that is not an Error has no code and
// gives nullopt, which uploadDedupedImage treats as neither "not found" nor retryable.
std::optional<QString> storageCode(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Error& e) {
    return e.code();
  } catch (...) {
    return std::nullopt;
  }
}

// Looks the object up first and returns its URL when it exists; otherwise uploads, with at most
// two attempts. The name comes from the content, so an existing object already holds these bytes
// and needs no overwriting.
QCoro::Task<QString> uploadDedupedImage(StorageReference ref, QByteArray payload,
                                        SettableMetadata metadata) {
  std::exception_ptr lookup;
  try {
    co_await ref.getMetadata();
    co_return co_await ref.getDownloadUrl();
  } catch (...) {
    lookup = std::current_exception();
  }
  // Only "object not found" leads on to the upload. Other lookup errors go to the caller, and so
  // does an exception without a code, since an empty optional is unequal to every value.
  if (storageCode(lookup) != QLatin1String(errc::kObjectNotFound)) std::rethrow_exception(lookup);
  std::exception_ptr first;
  try {
    auto once = runOnce(ref, payload, metadata);
    co_return co_await std::move(once);
  } catch (...) {
    first = std::current_exception();
  }
  const auto code = storageCode(first);
  // The second attempt is made only for the codes isRetryableStorageError accepts, with
  // credentials refreshed in between. If it fails too, its own exception reaches the caller, not
  // the first one.
  if (!code || !StorageService::isRetryableStorageError(*code)) std::rethrow_exception(first);
  co_await refreshUploadCredentials();
  auto again = runOnce(ref, payload, metadata);
  co_return co_await std::move(again);
}

// Replaces the value in place when the key exists, so the entry keeps its position in the report;
// a new key goes to the end.
void putExtra(DiagnosticExtra& extra, const QString& key, const QString& value) {
  for (auto& entry : extra) {
    if (entry.first == key) {
      entry.second = value;
      return;
    }
  }
  extra.append({key, value});
}

QString errorTypeName(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    // typeid on a reference to a polymorphic class yields the dynamic type, so a StateError is
    // reported under its own name and not as std::exception.
    return readableTypeName(typeid(e).name());
  } catch (...) {
    return QStringLiteral("unknown");
  }
}

}  // namespace

// Gives 40 lowercase hex digits. Equal bytes give equal names, which is what the lookups before an
// upload rely on.
QString StorageService::sha1Hex(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

bool StorageService::isRetryableStorageError(const QString& code) {
  return code == QLatin1String(errc::kUnknown) ||
         code == QLatin1String(errc::kRetryLimitExceeded) ||
         code == QLatin1String(errc::kCancelled);
}

// Judges by the leading bytes, not by a file name. RIFF alone is not enough for WebP, since other
// formats use that container too; the four bytes after the size field, at offset 8, must read
// WEBP. Unrecognised and too short input is labelled JPEG.
QString StorageService::guessImageContentType(const QByteArray& bytes) {
  if (bytes.size() >= 3 && bytes.startsWith("\xFF\xD8\xFF")) return QStringLiteral("image/jpeg");
  if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP") {
    return QStringLiteral("image/webp");
  }
  if (bytes.size() >= 8 && bytes.startsWith("\x89PNG")) return QStringLiteral("image/png");
  return QStringLiteral("image/jpeg");
}

// Bytes at or below the profile's threshold come back untouched, so with kCover 737'280 bytes pass
// and 737'281 are re-encoded. The threshold is a trigger, not a limit on the result: if a picture
// of 1'000'000 bytes becomes 1'100'000 as WebP, the original is returned. An empty encoder result
// is ignored as well.
QCoro::Task<QByteArray> StorageService::bytesForImageUpload(QByteArray bytes, Profile profile) {
  if (bytes.size() <= profile.thresholdBytes) co_return bytes;
  try {
    const auto compressor = PluginRegistry::instance().get<platform::images::ImageCompressor>();
    const platform::images::CompressRequest request{
        profile.maxEdge, profile.maxEdge, profile.quality, platform::images::EncodeFormat::Webp};
    auto compress = compressor->compressBytes(bytes, request);
    const QByteArray webp = co_await std::move(compress);
    if (!webp.isEmpty() && webp.size() < bytes.size()) co_return webp;
  } catch (...) {
    // A compressor failure never fails an upload: the caller's bytes are stored as they are.
  }
  co_return bytes;
}

QCoro::Task<QString> StorageService::storePersonalPhoto(QByteArray bytes, bool highFidelityOriginal,
                                                        DiagnosticExtra diagnosticExtra) {
  // Declared outside the try block so the report can use it; it stays empty when the failure came
  // before the payload was ready.
  std::optional<qsizetype> payloadSize;
  std::exception_ptr failure;
  try {
    if (bytes.isEmpty()) throw StateError(QStringLiteral("storePersonalPhoto: empty bytes"));
    const std::optional<QString> uid = uploaderUid();
    if (!uid) throw StateError(QStringLiteral("storePersonalPhoto: not signed in"));
    co_await refreshUploadCredentials();
    auto prepare = bytesForImageUpload(bytes, highFidelityOriginal ? kHighFidelity : kPersonal);
    const QByteArray payload = co_await std::move(prepare);
    payloadSize = payload.size();
    if (payload.isEmpty()) {
      throw StateError(QStringLiteral("storePersonalPhoto: payload empty after compress"));
    }
    // The payload is hashed, not the caller's bytes, so the name matches what is stored. The same
    // photo can therefore get two names when the two profiles produce different payloads. Hashing
    // runs off the calling thread because the payload can be large.
    auto hash = runOffThread([payload] { return sha1Hex(payload); });
    const QString name = co_await std::move(hash);
    const StorageReference ref = storage()->ref(QStringLiteral("users/%1/%2").arg(*uid, name));
    SettableMetadata metadata{guessImageContentType(payload),
                              QLatin1String(kCacheControl),
                              {{QStringLiteral("owner_id"), *uid}}};
    auto upload = uploadDedupedImage(ref, payload, metadata);
    co_return co_await std::move(upload);
  } catch (...) {
    failure = std::current_exception();
  }
  // The account is read again, so the report shows who is signed in after the failure; this may
  // differ from the uid the upload started with.
  const QString uid = uploaderUid().value_or(QString());
  DiagnosticExtra extra{{QStringLiteral("dir"), QStringLiteral("users")},
                        {QStringLiteral("bytes_in"), QString::number(bytes.size())}};
  if (payloadSize) putExtra(extra, QStringLiteral("bytes_payload"), QString::number(*payloadSize));
  putExtra(extra, QStringLiteral("auth_uid"), uid);
  putExtra(extra, QStringLiteral("storage_path"),
           QStringLiteral("users/%1/<digest>").arg(uid.isEmpty() ? QStringLiteral("?") : uid));
  // The caller's entries come last and win: a "dir" passed in replaces "users" but stays on the
  // first line of the extras.
  for (const auto& [key, value] : diagnosticExtra) putExtra(extra, key, value);
  auto report =
      copyUploadFailureToClipboard(failure, QStringLiteral("storePersonalPhoto"), {}, extra);
  co_await std::move(report);
  std::rethrow_exception(failure);
}

// Stores a cover under the uploader, the activity and the content hash, so the same picture used
// for two activities is stored twice. The upload is a single put from memory, whatever the size.
// The account is checked only after the bytes are prepared, just before it is needed for the path.
QCoro::Task<QString> StorageService::storeActivityCover(QString activityId, QByteArray bytes) {
  std::optional<qsizetype> payloadSize;
  std::exception_ptr failure;
  try {
    if (bytes.isEmpty()) throw StateError(QStringLiteral("storeActivityCover: empty bytes"));
    auto prepare = bytesForImageUpload(bytes, kCover);
    const QByteArray payload = co_await std::move(prepare);
    payloadSize = payload.size();
    auto hash = runOffThread([payload] { return sha1Hex(payload); });
    const QString name = co_await std::move(hash);
    const std::optional<QString> uid = uploaderUid();
    if (!uid) throw StateError(QStringLiteral("storeActivityCover: not signed in"));
    const StorageReference ref =
        storage()->ref(QStringLiteral("activity_covers/%1/%2/%3").arg(*uid, activityId, name));
    // The download URL doubles as the existence test. Unlike in uploadDedupedImage, a lookup that
    // fails for any reason leads on to the upload.
    std::optional<QString> existing;
    try {
      existing = co_await ref.getDownloadUrl();
    } catch (...) {
      // Absent or unreadable: uploaded below either way.
    }
    if (existing) co_return *existing;
    SettableMetadata metadata{guessImageContentType(payload), QLatin1String(kCacheControl), {}};
    metadata.customMetadata.insert(QStringLiteral("owner_id"), *uid);
    metadata.customMetadata.insert(QStringLiteral("activity_id"), activityId);
    auto put = ref.putData(payload, metadata);
    const UploadSnapshot snapshot = co_await std::move(put);
    co_return co_await snapshot.ref->getDownloadUrl();
  } catch (...) {
    failure = std::current_exception();
  }
  DiagnosticExtra extra{{QStringLiteral("activity_id"), activityId},
                        {QStringLiteral("bytes_in"), QString::number(bytes.size())}};
  if (payloadSize) putExtra(extra, QStringLiteral("bytes_payload"), QString::number(*payloadSize));
  auto report =
      copyUploadFailureToClipboard(failure, QStringLiteral("storeActivityCover"), {}, extra);
  co_await std::move(report);
  std::rethrow_exception(failure);
}

// Builds the text from the time, the operation, the error, an optional service line, the extra
// entries in their order and the start of the stack trace.
QString StorageService::uploadFailureReport(const std::exception_ptr& error,
                                            const QString& operation, const QString& stackTrace,
                                            const DiagnosticExtra& extra) {
  QString report =
      QStringLiteral("[MRVN 上传失败] %1\n")
          .arg(QDateTime::fromMSecsSinceEpoch(clock().nowMillis()).toString(Qt::ISODateWithMs));
  report += QStringLiteral("操作: %1\n").arg(operation);
  QString text = describeException(error);
  std::optional<std::pair<QString, QString>> serviceError;
  try {
    // StateError derives from Error, so its handler has to come first; otherwise an unusable input
    // would get the service line with a code. Other exceptions keep the text from
    // describeException.
    std::rethrow_exception(error);
  } catch (const StateError& e) {
    text = e.message();
  } catch (const Error& e) {
    text = e.message();
    serviceError = std::make_pair(e.code(), e.message());
  } catch (...) {
  }
  // Both values go into one arg() call on purpose: with chained calls, a "%2" inside the first
  // value would be replaced by the second.
  report += QStringLiteral("错误: %1: %2\n").arg(errorTypeName(error), text);
  if (serviceError) {
    report += QStringLiteral("后端文件存储: code=%1 message=%2\n")
                  .arg(serviceError->first, serviceError->second);
  }
  for (const auto& [key, value] : extra) report += key + QStringLiteral(": ") + value + '\n';
  report += QStringLiteral("堆栈(前12行):\n");
  // A trace shorter than twelve lines is taken whole. The store functions above pass an empty
  // trace, so their reports end with a blank line here.
  report += stackTrace.split(QLatin1Char('\n')).mid(0, kReportStackLines).join(QLatin1Char('\n'));
  report += QLatin1Char('\n');
  return report;
}

QCoro::Task<> StorageService::copyUploadFailureToClipboard(std::exception_ptr error,
                                                           QString operation, QString stackTrace,
                                                           DiagnosticExtra extra) {
  // A failure to build or publish the report is only logged, so the callers can go on to rethrow
  // the upload error and not this one.
  std::exception_ptr failure;
  try {
    auto publish =
        publishDiagnosticsForUser(uploadFailureReport(error, operation, stackTrace, extra));
    co_await std::move(publish);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    qDebug().noquote() << "copyUploadFailureToClipboard: " + describeException(failure);
  }
}

}  // namespace mrv
