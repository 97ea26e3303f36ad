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
#include <QSysInfo>
#include <QThread>

#include "platform/owner_only_files.h"

namespace mrv::host {
namespace {

// A forwarding message is a handful of links; anything bigger is not from us.
constexpr qint64 kMaxMessageBytes = 64 * 1024;
constexpr int kWriteTimeoutMs = 3000;

QString serverNameFor(const QString& profileDir) {
  const QByteArray hash =
      QCryptographicHash::hash(QDir(profileDir).absolutePath().toUtf8(), QCryptographicHash::Sha256)
          .toHex();
  return QStringLiteral("marovine-") + QString::fromLatin1(hash.left(24));
}

}  // namespace

SingleInstance::SingleInstance(const QString& profileDir, QObject* parent, int answerLimitMs)
    : QObject(parent),
      m_profileDir(profileDir),
      m_answerLimitMs(answerLimitMs),
      m_serverName(serverNameFor(profileDir)),
      m_lock(QDir(profileDir).filePath(QString::fromLatin1(kLockFileName))) {
  // Staleness is decided by whether the lock's process still runs, never by age.
  m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::lock() {
  if (m_lock.tryLock(0)) return true;
  // A lock that names no process (left empty by a power loss) or a process on another machine
  // is never released by its owner. Removing it succeeds only when no process of this machine
  // holds the file's own lock, so a live copy keeps its profile.
  qint64 pid = 0;
  QString hostName;
  QString appName;
  const bool named = m_lock.getLockInfo(&pid, &hostName, &appName);
  if (named && (hostName.isEmpty() || hostName == QSysInfo::machineHostName())) return false;
  if (!m_lock.removeStaleLockFile()) return false;
  qWarning().noquote() << "Single instance: removed the stale lock" << lockFile()
                       << (named ? QStringLiteral("of %1 on %2").arg(pid).arg(hostName)
                                 : QStringLiteral("(empty or unreadable)"));
  return m_lock.tryLock(0);
}

QString SingleInstance::lockFile() const {
  return QDir(m_profileDir).filePath(QString::fromLatin1(kLockFileName));
}

SingleInstance::Role SingleInstance::claim(const QStringList& links) {
  platform::makeOwnerOnlyFolder(m_profileDir);
  if (lock()) {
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
  if (m_lock.error() != QLockFile::LockFailedError) {
    m_failure = QStringLiteral("its folder %1 cannot be written").arg(m_profileDir);
    return Role::Failed;
  }
  const QByteArray message =
      QJsonDocument(QJsonObject{{"links", QJsonArray::fromStringList(links)}})
          .toJson(QJsonDocument::Compact);
  if (message.size() > kMaxMessageBytes) {
    m_failure = QStringLiteral(
                    "its running copy takes at most %1 bytes of links from a later start, and "
                    "these are %2 bytes")
                    .arg(kMaxMessageBytes)
                    .arg(message.size());
    return Role::Failed;
  }
  if (forward(message)) return Role::Forwarded;
  qint64 pid = 0;
  QString hostName;
  QString appName;
  m_lock.getLockInfo(&pid, &hostName, &appName);
  m_failure =
      QStringLiteral("a running copy of it (process %1) holds its lock file %2 and does not answer")
          .arg(pid)
          .arg(lockFile());
  return Role::Failed;
}

bool SingleInstance::forward(const QByteArray& message) {
  // The primary may hold the lock but not listen yet; keep trying for a short while.
  QElapsedTimer elapsed;
  elapsed.start();
  while (elapsed.elapsed() < m_answerLimitMs) {
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (socket.waitForConnected(500)) {
      socket.write(message);
      const bool written = socket.waitForBytesWritten(kWriteTimeoutMs);
      socket.disconnectFromServer();
      if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kWriteTimeoutMs);
      return written;
    }
    QThread::msleep(100);
  }
  return false;
}

void SingleInstance::acceptConnections() {
  while (QLocalSocket* socket = m_server->nextPendingConnection()) {
    socket->setParent(this);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
      buffer->append(socket->readAll());
      if (buffer->size() <= kMaxMessageBytes) return;
      qWarning().noquote() << "Single instance: dropped a message of over" << kMaxMessageBytes
                           << "bytes";
      socket->abort();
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
