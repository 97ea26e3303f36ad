#pragma once

#include <QString>
#include <memory>

#include "platform/files/download_urls.h"
#include "platform/files/storage_backend.h"

namespace mrv::backend {

class SerialWorker;

// The embedded file storage: object bytes in a folder beside the backend file ("<file>.files"),
// metadata in a table of the file. Download URLs are https URLs on kFilesHost, a name that never
// resolves on a network, with a random token per object; the app's network access manager
// answers them through downloadServer().
//
// Object bytes are kept under random blob names, never under the object's path, so no object path
// becomes a file path; paths are still checked (no "..", absolute paths, backslashes, empty
// segments or control characters) and every blob is checked to lie inside the folder.
class FileStore final : public platform::files::StorageBackend {
 public:
  static constexpr auto kFilesHost = platform::files::kFilesHost;

  // Whose rights the storage's rules check: each caller's (the app's storage), or the backend's
  // own (a server-side step's storage; see StorageRequest::backend).
  enum class Rights { Callers, Backend };

  explicit FileStore(QString backendFile, Rights rights = Rights::Callers);
  ~FileStore() override;

  QCoro::Task<platform::files::ObjectMetadata> put(
      platform::Caller caller, QString path, std::optional<QByteArray> bytes, QString sourceFile,
      platform::files::SettableMetadata metadata) override;
  // The bytes are written in pieces, and `progress` hears of each.
  QCoro::Task<platform::files::ObjectMetadata> putWithProgress(
      platform::Caller caller, QString path, std::optional<QByteArray> bytes, QString sourceFile,
      platform::files::SettableMetadata metadata,
      platform::files::UploadProgress progress) override;
  QCoro::Task<platform::files::ObjectMetadata> metadata(platform::Caller caller,
                                                        QString path) override;
  QCoro::Task<QString> downloadUrl(platform::Caller caller, QString path) override;
  QCoro::Task<> remove(platform::Caller caller, QString path) override;
  std::optional<QString> pathOfUrl(const QUrl& url) const override;
  std::shared_ptr<platform::files::DownloadServer> downloadServer() const override;

  // The folder that holds the blobs.
  QString folder() const;
  // The bytes of one of this store's own objects by its download URL; nothing for any other URL
  // or an object that is gone.
  std::optional<QByteArray> storedBytes(const QString& url) const;

 private:
  class Core;
  std::shared_ptr<Core> m_core;
  std::unique_ptr<SerialWorker> m_worker;
};

}  // namespace mrv::backend
