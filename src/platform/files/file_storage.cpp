/*
 * Checks object paths and runs uploads, reads and removals on a storage backend in the name of the
 * current caller. FileStorage passes its shared backend and identity to the references it makes,
 * so these stay usable after it is gone. An operation first copies its reference, then waits for
 * the identity to name the caller, and only then calls the backend; if no caller can be had, the
 * backend is not reached. The constructor of StorageReference checks the path, so no operation has
 * to.
 */
#include "platform/files/file_storage.h"

#include <QFileInfo>
#include <QUrl>

#include "engine/error.h"

namespace mrv::platform::files {
namespace {
// Hosted storages refuse longer names too; a limit keeps a hostile path from filling the table.
constexpr qsizetype kMaxPathBytes = 1024;

Error invalidPath(const QString& path, const char* why) {
  return Error(errc::kInvalidArgument,
               QStringLiteral("unusable storage path \"%1\": %2").arg(path, QLatin1String(why)));
}
}  // namespace

void checkObjectPath(const QString& path) {
  if (path.isEmpty()) throw invalidPath(path, "empty");
  // The limit counts UTF-8 bytes, not characters: 341 Chinese characters of three bytes each fit
  // (1023), 342 do not (1026). The error quotes only the first 64 characters, to stay short.
  if (path.toUtf8().size() > kMaxPathBytes) throw invalidPath(path.left(64), "too long");
  if (path.startsWith(QLatin1Char('/'))) throw invalidPath(path, "absolute");
  for (const QChar c : path) {
    if (c == QLatin1Char('\\')) throw invalidPath(path, "backslash");
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) throw invalidPath(path, "control character");
  }
  // split() keeps empty parts, so "a//b" and "a/" are both refused. Only the exact segments "."
  // and ".." are barred; ".hidden" passes.
  for (const QStringView segment : QStringView(path).split(QLatin1Char('/'))) {
    if (segment.isEmpty()) throw invalidPath(path, "empty segment");
    if (segment == u"." || segment == u"..") throw invalidPath(path, "dot segment");
  }
}

StorageReference::StorageReference(std::shared_ptr<StorageBackend> backend,
                                   std::shared_ptr<CallerIdentity> identity, QString path)
    : m_backend(std::move(backend)), m_identity(std::move(identity)), m_path(std::move(path)) {
  // Tests the member, because the parameter `path` has already been moved from.
  checkObjectPath(m_path);
}

QString StorageReference::name() const {
  // Without a slash lastIndexOf gives -1, so mid(0) returns the whole path; for "a/b.png" it is 1
  // and mid(2) gives "b.png".
  return m_path.mid(m_path.lastIndexOf(QLatin1Char('/')) + 1);
}

StorageReference StorageReference::child(const QString& path) const {
  // The joined path is checked as a whole, so an empty `path`, "/x" and "../x" all throw.
  return StorageReference(m_backend, m_identity, m_path + QLatin1Char('/') + path);
}

QCoro::Task<ObjectMetadata> StorageBackend::putWithProgress(Caller caller, QString path,
                                                            std::optional<QByteArray> bytes,
                                                            QString sourceFile,
                                                            SettableMetadata metadata,
                                                            UploadProgress progress) {
  // Read before the arguments are moved into put(). Set bytes count even when empty; the file's
  // size is used only when there are none.
  const qint64 total = bytes ? bytes->size() : QFileInfo(sourceFile).size();
  if (progress) progress(0, total);
  auto upload = put(std::move(caller), std::move(path), std::move(bytes), std::move(sourceFile),
                    std::move(metadata));
  ObjectMetadata stored = co_await std::move(upload);
  // Reports just the start and the end of the upload. The last call uses the stored size for both
  // numbers, and it does not come when put() throws.
  if (progress) progress(stored.size, stored.size);
  co_return stored;
}

QCoro::Task<UploadSnapshot> StorageReference::putData(QByteArray bytes, SettableMetadata metadata,
                                                      UploadProgress progress) const {
  // The task starts running at once, so this copy is made before the first wait, while the
  // original still exists.
  const auto self = *this;  // the reference may be a temporary of the caller
  const Caller caller = co_await self.m_identity->currentCaller();
  // The size must be taken before `bytes` is moved away below.
  const qint64 total = bytes.size();
  auto upload = self.m_backend->putWithProgress(caller, self.m_path, std::move(bytes), QString(),
                                                std::move(metadata), std::move(progress));
  ObjectMetadata stored = co_await upload;
  co_return UploadSnapshot{TaskState::Success, total, total, std::move(stored),
                           std::make_shared<StorageReference>(self)};
}

QCoro::Task<UploadSnapshot> StorageReference::putFile(QString localFile, SettableMetadata metadata,
                                                      UploadProgress progress) const {
  const auto self = *this;
  const Caller caller = co_await self.m_identity->currentCaller();
  // The nullopt says that the content comes from the local file and not from memory.
  auto upload =
      self.m_backend->putWithProgress(caller, self.m_path, std::nullopt, std::move(localFile),
                                      std::move(metadata), std::move(progress));
  ObjectMetadata stored = co_await upload;
  // This method never measures the file itself; both counts of the snapshot come from the size in
  // the stored metadata.
  const qint64 total = stored.size;
  co_return UploadSnapshot{TaskState::Success, total, total, std::move(stored),
                           std::make_shared<StorageReference>(self)};
}

QCoro::Task<ObjectMetadata> StorageReference::getMetadata() const {
  const auto self = *this;
  // The caller is asked for anew in each operation, so a reference kept across a change of member
  // acts for the one signed in now.
  const Caller caller = co_await self.m_identity->currentCaller();
  auto read = self.m_backend->metadata(caller, self.m_path);
  co_return co_await read;
}

QCoro::Task<QString> StorageReference::getDownloadUrl() const {
  const auto self = *this;
  const Caller caller = co_await self.m_identity->currentCaller();
  auto read = self.m_backend->downloadUrl(caller, self.m_path);
  co_return co_await read;
}

QCoro::Task<> StorageReference::remove() const {
  const auto self = *this;
  const Caller caller = co_await self.m_identity->currentCaller();
  auto removal = self.m_backend->remove(caller, self.m_path);
  co_await removal;
}

FileStorage::FileStorage(std::shared_ptr<StorageBackend> backend,
                         std::shared_ptr<CallerIdentity> identity)
    : m_backend(std::move(backend)), m_identity(std::move(identity)) {}

StorageReference FileStorage::ref(const QString& path) const {
  return StorageReference(m_backend, m_identity, path);
}

StorageReference FileStorage::refFromUrl(const QString& url) const {
  // The backend decides which URLs are its own. The path it returns still passes through ref() and
  // its check, so an unusable one throws "invalid-argument" instead of "invalid-url".
  const auto path = m_backend->pathOfUrl(QUrl(url));
  if (!path)
    throw Error(errc::kInvalidUrl,
                QStringLiteral("not a download URL of this storage: %1").arg(url));
  return ref(*path);
}

}  // namespace mrv::platform::files
