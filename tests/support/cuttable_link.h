#pragma once

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <vector>

namespace mrv::test {

// A TCP relay on loopback between an app and a server, to take the network away from the app as a
// train's tunnel would: it passes bytes both ways until told to lose what the server sends (answers
// that never arrive), or to cut every connection and turn new ones away until it is let through
// again. It knows nothing of TLS or WebSockets: what it passes is the encrypted stream itself.
class CuttableLink {
 public:
  explicit CuttableLink(quint16 serverPort) : m_serverPort(serverPort) {
    m_listener.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_listener, &QTcpServer::newConnection, [this] { accept(); });
  }
  ~CuttableLink() { cut(); }

  QUrl url() const {
    return QUrl(QStringLiteral("wss://127.0.0.1:%1").arg(m_listener.serverPort()));
  }

  // What the server sends from now on is lost on the way (the app's requests still get through),
  // or passed again; the connections stay open either way.
  void loseReplies(bool lose = true) { m_losingReplies = lose; }
  // Every connection is closed, and new ones are closed as soon as they come, until restore().
  void cut() {
    m_down = true;
    m_losingReplies = false;
    for (const Pair& pair : std::exchange(m_pairs, {})) {
      if (pair.app) pair.app->abort();
      if (pair.server) pair.server->abort();
      delete pair.app;
      delete pair.server;
    }
  }
  void restore() { m_down = false; }

 private:
  struct Pair {
    QPointer<QTcpSocket> app;
    QPointer<QTcpSocket> server;
  };

  void accept() {
    while (QTcpSocket* app = m_listener.nextPendingConnection()) {
      if (m_down) {
        app->abort();
        delete app;
        continue;
      }
      auto* server = new QTcpSocket(&m_listener);
      m_pairs.push_back({app, server});
      // Bytes the app sends before the server's side is up wait in the app's socket.
      QObject::connect(server, &QTcpSocket::connected, app, [app, server] {
        if (app->bytesAvailable() > 0) server->write(app->readAll());
      });
      QObject::connect(app, &QTcpSocket::readyRead, server, [app, server] {
        if (server->state() == QAbstractSocket::ConnectedState) server->write(app->readAll());
      });
      QObject::connect(server, &QTcpSocket::readyRead, app, [this, app, server] {
        const QByteArray bytes = server->readAll();
        if (!m_losingReplies) app->write(bytes);
      });
      // One side closing closes the other, as the network path it stands for has gone.
      QObject::connect(app, &QTcpSocket::disconnected, server, &QTcpSocket::disconnectFromHost);
      QObject::connect(server, &QTcpSocket::disconnected, app, &QTcpSocket::disconnectFromHost);
      server->connectToHost(QHostAddress::LocalHost, m_serverPort);
    }
  }

  quint16 m_serverPort;
  QTcpServer m_listener;
  std::vector<Pair> m_pairs;
  bool m_down = false;
  bool m_losingReplies = false;
};

}  // namespace mrv::test
