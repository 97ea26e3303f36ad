#pragma once

#include <QCoro/QCoroTask>
#include <memory>

#include "platform/files/storage_backend.h"

namespace mrv::platform::files {

class FileStorage;

// How an upload ended. Failures throw, so a finished upload is always a success here; the state is
// kept because callers check it as they would with a hosted storage.
enum class TaskState { Success, Canceled, Error };

class StorageReference;

struct UploadSnapshot {
  TaskState state = TaskState::Success;
  qint64 bytesTransferred = 0;
  qint64 totalBytes = 0;
  ObjectMetadata metadata;
  std::shared_ptr<const StorageReference> ref;
};

// One object path of the storage, as an immutable value. Operations run as the caller that the
// storage's identity names at the moment of the call.
class StorageReference {
 public:
  StorageReference(std::shared_ptr<StorageBackend> backend,
                   std::shared_ptr<CallerIdentity> identity, QString path);

  const QString& fullPath() const { return m_path; }
  QString name() const;
  // A path below this one; "a/b" as well as "a". Throws "invalid-argument" for an unusable path.
  StorageReference child(const QString& path) const;

  // `progress`, when given, hears how far the upload has come.
  QCoro::Task<UploadSnapshot> putData(QByteArray bytes, SettableMetadata metadata = {},
                                      UploadProgress progress = {}) const;
  QCoro::Task<UploadSnapshot> putFile(QString localFile, SettableMetadata metadata = {},
                                      UploadProgress progress = {}) const;
  QCoro::Task<ObjectMetadata> getMetadata() const;
  QCoro::Task<QString> getDownloadUrl() const;
  QCoro::Task<> remove() const;

 private:
  std::shared_ptr<StorageBackend> m_backend;
  std::shared_ptr<CallerIdentity> m_identity;
  QString m_path;
};

// The file storage: the entry point the app reaches through the plug-in registry.
class FileStorage {
 public:
  static constexpr const char* kInterfaceId = "marovine.file_storage";

  FileStorage(std::shared_ptr<StorageBackend> backend, std::shared_ptr<CallerIdentity> identity);

  // Throws "invalid-argument" for a path the storage cannot hold ("..", a leading "/", empty
  // segments, backslashes, control characters).
  StorageReference ref(const QString& path) const;
  // The reference of a download URL of this storage; throws "invalid-url" for any other URL.
  StorageReference refFromUrl(const QString& url) const;

  // For the app's network access manager.
  std::shared_ptr<DownloadServer> downloadServer() const { return m_backend->downloadServer(); }

 private:
  std::shared_ptr<StorageBackend> m_backend;
  std::shared_ptr<CallerIdentity> m_identity;
};

// Throws Error "invalid-argument" unless `path` is a usable object path.
void checkObjectPath(const QString& path);

}  // namespace mrv::platform::files
