#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "server/self_signed.h"

namespace mrv::test {

// A loopback stand-in for the web: answers a GET of each path with its page, stays silent,
// sends a body that never ends (counting what it sent until the client hangs up), or trickles a
// byte every 50 ms (a server never quiet long enough for a transfer time-out). Over https it
// shows a certificate of its own for "127.0.0.1" and "localhost", which only clients that were
// told to trust it accept (trust()).
class LoopbackWebServer {
 public:
  struct Page {
    int status = 200;
    QByteArray contentType = "text/html; charset=utf-8";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool silent = false;
    bool endless = false;
    bool trickle = false;
  };

  enum class Scheme { Http, Https };

  explicit LoopbackWebServer(Scheme scheme = Scheme::Http) : m_scheme(scheme) {
    if (scheme == Scheme::Https) {
      auto tls = std::make_unique<QSslServer>();
      QSslConfiguration config = QSslConfiguration::defaultConfiguration();
      config.setLocalCertificate(certificate());
      config.setPrivateKey(QSslKey(pem().privateKey, QSsl::Ec));
      config.setPeerVerifyMode(QSslSocket::VerifyNone);
      tls->setSslConfiguration(config);
      server = std::move(tls);
    } else {
      server = std::make_unique<QTcpServer>();
    }
    server->listen(QHostAddress::LocalHost);
    QObject::connect(server.get(), &QTcpServer::pendingConnectionAvailable, [this] {
      QTcpSocket* socket = server->nextPendingConnection();
      if (!socket) return;
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        m_buffers[socket] += socket->readAll();
        const QByteArray& head = m_buffers[socket];
        if (!head.contains("\r\n\r\n")) return;
        requests.append(head);
        const QByteArray path = head.split(' ').value(1);
        m_buffers.remove(socket);
        answer(socket, pages.value(path, Page{.status = 404, .body = "missing"}));
      });
    });
  }

  QUrl url(const QString& path, const QString& host = QStringLiteral("127.0.0.1")) const {
    return QUrl(QStringLiteral("%1://%2:%3%4")
                    .arg(m_scheme == Scheme::Https ? "https" : "http", host)
                    .arg(server->serverPort())
                    .arg(path));
  }
  // The certificate an https server shows.
  static const server::PemPair& pem() {
    static const server::PemPair pair =
        server::makeSelfSigned({QStringLiteral("127.0.0.1"), QStringLiteral("localhost")});
    return pair;
  }
  static QSslCertificate certificate() { return QSslCertificate(pem().certificate); }
  // Lets `network` accept this server's certificate as if a known authority had signed it: the
  // name on it is still checked.
  static void trust(QNetworkAccessManager& network) {
    QObject::connect(
        &network, &QNetworkAccessManager::sslErrors,
        [](QNetworkReply* reply, const QList<QSslError>& errors) {
          QList<QSslError> ours;
          for (const QSslError& e : errors) {
            if (e.error() != QSslError::HostNameMismatch && e.certificate() == certificate())
              ours.append(e);
          }
          reply->ignoreSslErrors(ours);
        });
  }
  // The Cookie headers the server was sent.
  int cookieHeaders() const {
    int count = 0;
    for (const QByteArray& r : requests) count += r.toLower().contains("\r\ncookie:") ? 1 : 0;
    return count;
  }

  std::unique_ptr<QTcpServer> server;
  QHash<QByteArray, Page> pages;
  QList<QByteArray> requests;
  qint64 endlessSent = 0;
  bool endlessHungUp = false;

 private:
  void answer(QTcpSocket* socket, const Page& page) {
    if (page.silent) return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(page.status) +
                      " X\r\nContent-Type: " + page.contentType +
                      "\r\nSet-Cookie: visitor=1; Path=/\r\nConnection: close\r\n";
    for (const auto& [name, value] : page.headers) head += name + ": " + value + "\r\n";
    if (page.trickle) {
      socket->write(head + "Content-Length: 1000000\r\n\r\n");
      QObject::connect(socket, &QTcpSocket::disconnected, [this] { endlessHungUp = true; });
      auto* drip = new QTimer(socket);
      QObject::connect(drip, &QTimer::timeout, socket, [socket] { socket->write("a"); });
      drip->start(50);
      return;
    }
    if (!page.endless) {
      socket->write(head + "Content-Length: " + QByteArray::number(page.body.size()) + "\r\n\r\n" +
                    page.body);
      socket->disconnectFromHost();
      return;
    }
    socket->write(head + "\r\n" + page.body);
    QObject::connect(socket, &QTcpSocket::disconnected, [this] { endlessHungUp = true; });
    // What left for the network: over TLS, the encrypted bytes (the plain ones are only queued).
    auto* tls = qobject_cast<QSslSocket*>(socket);
    const auto more = [this, socket, tls](qint64 written) {
      endlessSent += written;
      // A bound of its own, so that a client that never stops cannot fill the machine.
      if (endlessSent > 64LL * 1024 * 1024) return socket->disconnectFromHost();
      const qint64 queued = socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
      if (queued < 64 * 1024) socket->write(QByteArray(64 * 1024, 'a'));
    };
    if (tls)
      QObject::connect(tls, &QSslSocket::encryptedBytesWritten, tls, more);
    else
      QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
  }

  Scheme m_scheme;
  QHash<QTcpSocket*, QByteArray> m_buffers;
};

}  // namespace mrv::test
