#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QIODevice>
#include <QMap>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "platform/caller_identity.h"

namespace mrv::platform::files {

// What an upload sets on its object.
struct SettableMetadata {
  QString contentType;
  QString cacheControl;
  QMap<QString, QString> customMetadata;
};

// How far an upload has come: the bytes sent so far of the total. Called on the interface thread,
// never after the put has ended.
using UploadProgress = std::function<void(qint64 sent, qint64 total)>;

// What the storage knows about a stored object.
struct ObjectMetadata {
  QString fullPath;
  QString name;  // the last segment of the path
  qint64 size = 0;
  QString contentType;
  QString cacheControl;
  QMap<QString, QString> customMetadata;
  qint64 timeCreatedMicros = 0;
  qint64 updatedMicros = 0;
  qint64 generation = 0;
};

// Serves the download URLs of a storage to the app's network access manager. Called from any
// thread (image loaders run on threads of their own), and it may block.
class DownloadServer {
 public:
  struct Download {
    int status = 404;  // an HTTP status: 200, 403, 404
    // 200: the object's bytes, open for reading from the start and read in pieces as the reader
    // asks, so a large object is never held in memory whole. Usable on any thread.
    std::shared_ptr<QIODevice> body;
    QString contentType;
    QString cacheControl;
  };

  virtual ~DownloadServer() = default;
  // Whether the URL is one of this storage's download URLs (by scheme and host alone).
  virtual bool handles(const QUrl& url) const = 0;
  virtual Download fetch(const QUrl& url) const = 0;
};

// Where objects live: the embedded backend, or later a hosted service. Failures are mrv::Error
// with the storage codes above. The backend takes the caller from its ID token alone: a caller
// without one is a signed-out visitor, one whose token proves nobody is "unauthenticated".
class StorageBackend {
 public:
  virtual ~StorageBackend() = default;

  // Exactly one of `bytes` and `sourceFile` is given.
  virtual QCoro::Task<ObjectMetadata> put(Caller caller, QString path,
                                          std::optional<QByteArray> bytes, QString sourceFile,
                                          SettableMetadata metadata) = 0;
  // The same put, telling `progress` how far it has come. A storage that cannot tell says that
  // nothing is sent when it starts and everything once it is stored.
  virtual QCoro::Task<ObjectMetadata> putWithProgress(Caller caller, QString path,
                                                      std::optional<QByteArray> bytes,
                                                      QString sourceFile, SettableMetadata metadata,
                                                      UploadProgress progress);
  virtual QCoro::Task<ObjectMetadata> metadata(Caller caller, QString path) = 0;
  virtual QCoro::Task<QString> downloadUrl(Caller caller, QString path) = 0;
  virtual QCoro::Task<> remove(Caller caller, QString path) = 0;

  // The object path of one of this storage's download URLs, or nothing.
  virtual std::optional<QString> pathOfUrl(const QUrl& url) const = 0;
  virtual std::shared_ptr<DownloadServer> downloadServer() const = 0;
};

}  // namespace mrv::platform::files
