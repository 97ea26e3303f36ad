/*
 * Answers the storage's download URLs inside the app and leaves other requests to Qt's own network
 * code, behind the same network manager interface. The manager picks the route for each request; a
 * storage reply then has the server fetch on a pool thread and comes back to its own thread to
 * publish status, headers, body and signals. The seeding function writes to the same disk cache
 * folder that the managers read, and the warmer sends its requests through a manager of this kind.
 */
#include "platform/files/storage_network_access.h"

#include <QDebug>
#include <QMutex>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QThreadPool>

#include "engine/completer.h"
#include "engine/error.h"
#include "engine/off_thread.h"
#include "platform/files/storage_backend.h"
#include "platform/images/image_codec.h"

namespace mrv::platform::files {
namespace {

// A reply answered by the storage. The object is read on a pool thread; the answer is handed to
// the reply on its own thread, unless the reply is gone by then.
class StorageReply final : public QNetworkReply {
 public:
  // The constructor only starts the work: each outcome arrives later through the event loop, so
  // the caller has time to connect its slots. The reply is opened unbuffered, so reads go straight
  // to the body and no bytes wait in a second buffer.
  StorageReply(QNetworkAccessManager::Operation op, const QNetworkRequest& request,
               std::shared_ptr<DownloadServer> server, QObject* parent)
      : QNetworkReply(parent), m_link(std::make_shared<Link>()) {
    setRequest(request);
    setUrl(request.url());
    setOperation(op);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    m_link->reply = this;
    if (op != QNetworkAccessManager::GetOperation && op != QNetworkAccessManager::HeadOperation) {
      // Queued rather than called directly, because finished() emitted inside the constructor
      // would reach nobody. Status 405 is neither 404 nor 403, so it ends as
      // ContentOperationNotPermittedError.
      QMetaObject::invokeMethod(
          this,
          [this] {
            answer({405, {}, {}, {}});
          },
          Qt::QueuedConnection);
      return;
    }
    // The task holds the link and the server, not the reply, so a fetch that outlasts the reply
    // touches nothing that was deleted.
    QThreadPool::globalInstance()->start(
        [link = m_link, server = std::move(server), url = request.url()] {
          DownloadServer::Download download = server->fetch(url);
          // The lock is kept until the answer is posted. The destructor needs the same mutex, so
          // the reply cannot go away between the check and the post; an answer still queued when
          // the reply is destroyed is dropped by Qt.
          QMutexLocker lock(&link->mutex);
          if (!link->reply) return;
          QMetaObject::invokeMethod(
              link->reply,
              [reply = link->reply, download = std::move(download)] { reply->answer(download); },
              Qt::QueuedConnection);
        });
  }

  ~StorageReply() override {
    // Waits at most for a worker that is just posting its answer, not for a running fetch.
    QMutexLocker lock(&m_link->mutex);
    m_link->reply = nullptr;
  }

  // Cutting the link discards a fetch still under way, and an answer already queued is stopped by
  // the m_finished check in answer(). After the reply has finished, aborting does nothing and the
  // body stays readable.
  void abort() override {
    if (m_finished) return;
    {
      QMutexLocker lock(&m_link->mutex);
      m_link->reply = nullptr;
    }
    fail(OperationCanceledError, 0, QStringLiteral("aborted"));
  }

  qint64 bytesAvailable() const override {
    return (m_body ? m_body->bytesAvailable() : 0) + QNetworkReply::bytesAvailable();
  }
  bool isSequential() const override { return true; }

 protected:
  // Straight from the storage's object, as much as the reader asks for.
  qint64 readData(char* data, qint64 maxSize) override {
    const qint64 n = m_body ? m_body->read(data, maxSize) : 0;
    // A sequential device reports "nothing yet" as 0 and the end as -1. Before the answer there is
    // no body and the result is 0; once finished, an exhausted or absent body gives -1.
    if (n <= 0) return m_finished ? -1 : 0;
    return n;
  }

 private:
  // Shared by the reply and its pool task and outliving whichever ends first. The mutex guards the
  // pointer, which is null once the reply is aborted or destroyed.
  struct Link {
    QMutex mutex;
    StorageReply* reply = nullptr;
  };

  void answer(const DownloadServer::Download& download) {
    // An abort may have finished the reply while this call was waiting in the queue; finished()
    // must not be emitted twice.
    if (m_finished) return;
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, download.status);
    if (download.status != 200) {
      const NetworkError code = download.status == 404   ? ContentNotFoundError
                                : download.status == 403 ? ContentAccessDenied
                                                         : ContentOperationNotPermittedError;
      fail(code, download.status, QStringLiteral("storage answered %1").arg(download.status));
      return;
    }
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QByteArrayLiteral("OK"));
    setHeader(QNetworkRequest::ContentTypeHeader, download.contentType);
    // The size is taken from the body even for a HEAD request, which reports the length but keeps
    // no body to read. A missing body counts as 0 bytes.
    const qint64 size = download.body ? download.body->size() : 0;
    setHeader(QNetworkRequest::ContentLengthHeader, size);
    if (!download.cacheControl.isEmpty())
      setRawHeader("Cache-Control", download.cacheControl.toUtf8());
    if (operation() == QNetworkAccessManager::GetOperation) m_body = download.body;
    emit metaDataChanged();
    // Set before the signals below, so that a slot reading to the end from readyRead() or
    // finished() gets -1 there and not 0. An empty object skips the progress and readyRead()
    // signals but still finishes.
    m_finished = true;
    setFinished(true);
    if (m_body && size > 0) {
      emit downloadProgress(size, size);
      emit readyRead();
    }
    emit readChannelFinished();
    emit finished();
  }

  void fail(NetworkError code, int status, const QString& text) {
    // Status 0 means that no HTTP answer exists, as after an abort, and leaves the attribute
    // unset.
    if (status) setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
    m_finished = true;
    setError(code, text);
    setFinished(true);
    emit errorOccurred(code);
    emit finished();
  }

  std::shared_ptr<Link> m_link;
  std::shared_ptr<QIODevice> m_body;
  bool m_finished = false;
};

// Pictures of venues, members and invitations: enough for a long scroll, small beside a disk.
constexpr qint64 kDiskCacheBytes = 200LL * 1024 * 1024;

}  // namespace

StorageNetworkAccessManager::StorageNetworkAccessManager(std::shared_ptr<DownloadServer> server,
                                                         QObject* parent)
    : QNetworkAccessManager(parent), m_server(std::move(server)) {
  auto* cache = new QNetworkDiskCache(this);
  cache->setCacheDirectory(diskCacheFolder());
  cache->setMaximumCacheSize(kDiskCacheBytes);
  setCache(cache);
}

QString StorageNetworkAccessManager::diskCacheFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
         QStringLiteral("/network");
}

QNetworkReply* StorageNetworkAccessManager::createRequest(Operation op,
                                                          const QNetworkRequest& request,
                                                          QIODevice* outgoingData) {
  // Without a server every request takes the ordinary route. The storage reply is a child of this
  // manager and ignores any outgoing data.
  if (m_server && m_server->handles(request.url()))
    return new StorageReply(op, request, m_server, this);
  return QNetworkAccessManager::createRequest(op, request, outgoingData);
}

void seedDiskCache(const QString& url, const QByteArray& bytes) {
  if (url.isEmpty() || bytes.isEmpty()) return;
  QNetworkDiskCache cache;
  cache.setCacheDirectory(StorageNetworkAccessManager::diskCacheFolder());
  // The limit must match the managers' one: with Qt's smaller default, inserting here could trim
  // the shared folder down to that size.
  cache.setMaximumCacheSize(kDiskCacheBytes);
  QNetworkCacheMetaData meta;
  meta.setUrl(QUrl(url));
  meta.setSaveToDisk(true);
  meta.setLastModified(QDateTime::currentDateTimeUtc());
  // Seven days, the same span as the max-age below: 7 * 24 * 3600 = 604800 seconds.
  meta.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(7));
  meta.setRawHeaders({{"Content-Type", "image/webp"},
                      {"Cache-Control", "private, max-age=604800"},
                      {"Content-Length", QByteArray::number(bytes.size())}});
  meta.setAttributes({{QNetworkRequest::HttpStatusCodeAttribute, 200}});
  QIODevice* device = cache.prepare(meta);
  if (!device) {
    qWarning() << "ChatImageCache.seedUrl: the cache takes no entry for" << url;
    return;
  }
  // A short write counts as a failure too. Removing the URL cancels the prepared entry, so no
  // cut-off picture is stored; only insert() below makes an entry visible.
  if (device->write(bytes) != bytes.size()) {
    qWarning() << "ChatImageCache.seedUrl: writing failed for" << url;
    cache.remove(QUrl(url));
    return;
  }
  cache.insert(device);
}

QNetworkAccessManager* StorageNetworkAccessManagerFactory::create(QObject* parent) {
  return new StorageNetworkAccessManager(m_server, parent);
}

ImageWarmer::ImageWarmer(std::shared_ptr<DownloadServer> server, QString logPrefix, QObject* parent)
    : QObject(parent), m_network(std::move(server)), m_logPrefix(std::move(logPrefix)) {}

void ImageWarmer::warm(const QString& url) {
  const QUrl target(url);
  if (!target.isValid() || target.isRelative()) {
    qWarning().noquote() << m_logPrefix << "not a picture's address: " << url;
    return;
  }
  QNetworkRequest request(target);
  // PreferCache takes a cached copy even when it is stale and goes to the network only when there
  // is none.
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
  QNetworkReply* reply = m_network.get(request);
  m_pending.insert(reply);
  // The body goes to the cache as it comes; nothing here reads it.
  connect(reply, &QNetworkReply::readyRead, reply, [reply] { reply->readAll(); });
  connect(reply, &QNetworkReply::finished, this, [this, reply] {
    m_pending.remove(reply);
    if (reply->error() != QNetworkReply::NoError)
      qWarning().noquote() << m_logPrefix << reply->errorString();
    reply->deleteLater();
  });
}

// Unlike warm(), reports each failure to the caller: kInvalidArgument for an invalid or relative
// address, kUnavailable for a failed download, kDataLoss for a body that does not decode.
QCoro::Task<> ImageWarmer::load(QString url) {
  const QUrl target(url);
  if (!target.isValid() || target.isRelative())
    throw Error(errc::kInvalidArgument, QStringLiteral("not a picture's address: ") + url);
  QNetworkRequest request(target);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
  QNetworkReply* reply = m_network.get(request);
  m_pending.insert(reply);
  Completer<QByteArray> body;
  connect(reply, &QNetworkReply::finished, this, [this, reply, body]() mutable {
    m_pending.remove(reply);
    // Deletion waits for the event loop, so the reply can still be read below.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError)
      body.fail(Error(errc::kUnavailable, reply->errorString()));
    else
      body.complete(reply->readAll());
  });
  const QByteArray bytes = co_await body;
  // One decode off the interface thread: a body that is no picture fails the warm-up.
  auto decoding = runOffThread(
      [bytes] { return images::decodeImage(bytes, {}, images::Completeness::Lenient).ok(); });
  const bool decodes = co_await std::move(decoding);
  if (!decodes) throw Error(errc::kDataLoss, QStringLiteral("not a picture: ") + url);
}

}  // namespace mrv::platform::files
