#include "host/single_instance.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace mrv::host {
namespace {

// A forwarding message is a handful of links; anything bigger is not from us.
constexpr qint64 kMaxMessageBytes = 64 * 1024;
constexpr int kConnectTimeoutMs = 3000;

QString serverNameFor(const QString& profileDir) {
  const QByteArray hash =
      QCryptographicHash::hash(QDir(profileDir).absolutePath().toUtf8(), QCryptographicHash::Sha256)
          .toHex();
  return QStringLiteral("marovine-") + QString::fromLatin1(hash.left(24));
}

}  // namespace

SingleInstance::SingleInstance(const QString& profileDir, QObject* parent)
    : QObject(parent),
      m_profileDir(profileDir),
      m_serverName(serverNameFor(profileDir)),
      m_lock(QDir(profileDir).filePath(QStringLiteral("instance.lock"))) {
  // Staleness is decided by whether the lock's process still runs, never by age.
  m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Role SingleInstance::claim(const QStringList& links) {
  QDir().mkpath(m_profileDir);
  if (m_lock.tryLock(0)) {
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(m_serverName);  // a socket left by a crashed run; we hold the lock
    if (!m_server->listen(m_serverName)) {
      qWarning().noquote() << "Single instance: cannot listen:" << m_server->errorString();
      return Role::Primary;  // still the only instance, just not reachable by later starts
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return Role::Primary;
  }
  return forward(links) ? Role::Forwarded : Role::Failed;
}

bool SingleInstance::forward(const QStringList& links) {
  const QByteArray message =
      QJsonDocument(QJsonObject{{"links", QJsonArray::fromStringList(links)}})
          .toJson(QJsonDocument::Compact);
  // The primary may hold the lock but not listen yet; keep trying for a short while.
  QElapsedTimer elapsed;
  elapsed.start();
  while (elapsed.elapsed() < kConnectTimeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (socket.waitForConnected(500)) {
      socket.write(message);
      const bool written = socket.waitForBytesWritten(kConnectTimeoutMs);
      socket.disconnectFromServer();
      if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kConnectTimeoutMs);
      return written;
    }
    QThread::msleep(100);
  }
  qWarning().noquote() << "Single instance: the running instance of this profile does not answer";
  return false;
}

void SingleInstance::acceptConnections() {
  while (QLocalSocket* socket = m_server->nextPendingConnection()) {
    socket->setParent(this);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
      buffer->append(socket->readAll());
      if (buffer->size() > kMaxMessageBytes) socket->abort();
    });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
      buffer->append(socket->readAll());
      socket->deleteLater();
      if (buffer->size() > kMaxMessageBytes) return;
      const QJsonObject message = QJsonDocument::fromJson(*buffer).object();
      QStringList links;
      for (const auto& link : message.value(QLatin1String("links")).toArray()) {
        if (link.isString()) links.append(link.toString());
      }
      emit activated(links);
    });
  }
}

}  // namespace mrv::host
