#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace mrv::test {

// A loopback stand-in for the web: answers a GET of each path with its page, stays silent,
// sends a body that never ends (counting what it sent until the client hangs up), or trickles a
// byte every 50 ms (a server never quiet long enough for a transfer time-out).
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

  LoopbackWebServer() {
    server.listen(QHostAddress::LocalHost);
    QObject::connect(&server, &QTcpServer::newConnection, [this] {
      QTcpSocket* socket = server.nextPendingConnection();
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

  QUrl url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path));
  }
  // The Cookie headers the server was sent.
  int cookieHeaders() const {
    int count = 0;
    for (const QByteArray& r : requests) count += r.toLower().contains("\r\ncookie:") ? 1 : 0;
    return count;
  }

  QTcpServer server;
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
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket](qint64 written) {
      endlessSent += written;
      // A bound of its own, so that a client that never stops cannot fill the machine.
      if (endlessSent > 64LL * 1024 * 1024) return socket->disconnectFromHost();
      if (socket->bytesToWrite() < 64 * 1024) socket->write(QByteArray(64 * 1024, 'a'));
    });
  }

  QHash<QTcpSocket*, QByteArray> m_buffers;
};

}  // namespace mrv::test
