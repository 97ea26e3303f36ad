#pragma once

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QQmlNetworkAccessManagerFactory>
#include <QSet>
#include <memory>

namespace mrv::platform::files {

class DownloadServer;

// The app's network access manager: answers the storage's download URLs in-process and passes
// every other request on, so QML images and HTTP code load stored objects like any other URL.
// What the network answers is kept on disk in one folder that every such manager shares, so a
// picture loaded once (or warmed ahead) is there for the views in this run and the next.
class StorageNetworkAccessManager : public QNetworkAccessManager {
  Q_OBJECT

 public:
  explicit StorageNetworkAccessManager(std::shared_ptr<DownloadServer> server,
                                       QObject* parent = nullptr);

  // The shared disk cache's folder (under the user's cache location).
  static QString diskCacheFolder();

 protected:
  QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                               QIODevice* outgoingData) override;

 private:
  std::shared_ptr<DownloadServer> m_server;
};

// Puts bytes the app already has (a picture it has just uploaded) into the shared disk cache
// under `url`, so that the views show them without downloading them again. Nothing for an empty
// URL or no bytes; a failure is only logged.
void seedDiskCache(const QString& url, const QByteArray& bytes);

// Makes the QML engine's network access managers (one per loader thread) of the kind above. The
// engine does not own it: it must outlive the engine.
class StorageNetworkAccessManagerFactory : public QQmlNetworkAccessManagerFactory {
 public:
  explicit StorageNetworkAccessManagerFactory(std::shared_ptr<DownloadServer> server)
      : m_server(std::move(server)) {}
  QNetworkAccessManager* create(QObject* parent) override;

 private:
  std::shared_ptr<DownloadServer> m_server;
};

// Loads images into the shared disk cache ahead of the views that will show them, without waiting
// for them: each request is made at once and its answer left to the cache. A failure is only
// logged, with `logPrefix` in front.
class ImageWarmer : public QObject {
  Q_OBJECT

 public:
  ImageWarmer(std::shared_ptr<DownloadServer> server, QString logPrefix, QObject* parent = nullptr);

  void warm(const QString& url);
  // Loads one picture into the shared disk cache and decodes it once, completing when that has
  // ended; fails when the address is no picture's, the download fails or the body does not decode.
  QCoro::Task<> load(QString url);
  // How many warm-ups are still loading.
  int pending() const { return static_cast<int>(m_pending.size()); }

 private:
  StorageNetworkAccessManager m_network;
  QString m_logPrefix;
  QSet<QNetworkReply*> m_pending;
};

}  // namespace mrv::platform::files
