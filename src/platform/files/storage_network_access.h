#pragma once

#include <QNetworkAccessManager>
#include <QQmlNetworkAccessManagerFactory>
#include <memory>

namespace mrv::platform::files {

class DownloadServer;

// The app's network access manager: answers the storage's download URLs in-process and passes
// every other request on, so QML images and HTTP code load stored objects like any other URL.
class StorageNetworkAccessManager : public QNetworkAccessManager {
  Q_OBJECT

 public:
  explicit StorageNetworkAccessManager(std::shared_ptr<DownloadServer> server,
                                       QObject* parent = nullptr);

 protected:
  QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                               QIODevice* outgoingData) override;

 private:
  std::shared_ptr<DownloadServer> m_server;
};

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

}  // namespace mrv::platform::files
