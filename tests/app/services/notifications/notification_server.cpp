/*
 * Runs a private dbus-daemon and plays the desktop's notification service on it, so clients are
 * exercised over real D-Bus. A PrivateBus comes first; its address goes to a NotificationServer,
 * which connects, exports its slots and claims the service name. Client calls then land in the
 * shown and closed lists, while invokeAction and reply send back the signals a desktop would send.
 */
#include "notification_server.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUuid>

namespace mrv::test {

namespace {
constexpr auto kService = "org.freedesktop.Notifications";
constexpr auto kPath = "/org/freedesktop/Notifications";
constexpr auto kInterface = "org.freedesktop.Notifications";

// A session bus that anyone on it may use, listening on a socket in the temporary folder.
constexpr auto kConfig =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}  // namespace

PrivateBus::PrivateBus() {
  QTemporaryFile config(QDir::tempPath() + QStringLiteral("/marovine-bus-XXXXXX.conf"));
  // Keeps the file on disk past the end of this constructor; the destructor removes it through
  // m_configFile.
  config.setAutoRemove(false);
  if (!config.open()) return;
  config.write(kConfig);
  config.close();
  m_configFile = config.fileName();
  m_daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                  QStringLiteral("--config-file=") + m_configFile});
  if (!m_daemon.waitForStarted(5000)) return;
  // Waits for a whole line, so a half-printed address is not taken. If the daemon exits without
  // printing, the loop ends and the address stays empty.
  while (m_daemon.state() == QProcess::Running && !m_daemon.canReadLine())
    m_daemon.waitForReadyRead(5000);
  m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
  m_daemon.terminate();
  if (!m_daemon.waitForFinished(3000)) m_daemon.kill();
  if (!m_configFile.isEmpty()) QFile::remove(m_configFile);
}

NotificationServer::NotificationServer(const QString& busAddress)
    : m_name(QStringLiteral("notification-server-") + QUuid::createUuid().toString()) {
  // Qt returns the existing connection when a name is reused, so the UUID in m_name gives each
  // server its own.
  m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(busAddress, m_name));
  // The object is exported before the name is claimed, so a client that sees the name can already
  // call it. A failing step skips the later ones.
  m_registered =
      m_bus->isConnected() &&
      m_bus->registerObject(QString::fromLatin1(kPath), this, QDBusConnection::ExportAllSlots) &&
      m_bus->registerService(QString::fromLatin1(kService));
}

NotificationServer::~NotificationServer() {
  m_bus->unregisterService(QString::fromLatin1(kService));
  m_bus->unregisterObject(QString::fromLatin1(kPath));
  // Qt keeps a connection open while a QDBusConnection still refers to it, so the handle goes
  // before the disconnect.
  m_bus.reset();
  QDBusConnection::disconnectFromBus(m_name);
}

uint NotificationServer::Notify(const QString& appName, uint replacesId, const QString&,
                                const QString& summary, const QString& body,
                                const QStringList& actions, const QVariantMap& hints, int) {
  // On a fresh server, replacesId 0 gives id 1; a second call with replacesId 1 returns 1 again
  // and adds another entry, so both versions stay in shown.
  const uint id = replacesId != 0 ? replacesId : m_nextId++;
  shown.append({id, appName, summary, body, actions, hints});
  return id;
}

void NotificationServer::CloseNotification(uint id) {
  closed.append(id);
}

QStringList NotificationServer::GetCapabilities() {
  return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("inline-reply")};
}

// Qt replies with the return value first, then the reference parameters in order.
QString NotificationServer::GetServerInformation(QString& vendor, QString& version,
                                                 QString& specVersion) {
  vendor = QStringLiteral("Marovine tests");
  version = QStringLiteral("1");
  specVersion = QStringLiteral("1.2");
  return QStringLiteral("test notification server");
}

void NotificationServer::emitSignal(const char* name, const QVariantList& arguments) {
  QDBusMessage signal = QDBusMessage::createSignal(
      QString::fromLatin1(kPath), QString::fromLatin1(kInterface), QString::fromLatin1(name));
  signal.setArguments(arguments);
  m_bus->send(signal);
}

void NotificationServer::invokeAction(uint id, const QString& actionKey) {
  emitSignal("ActionInvoked", {id, actionKey});
}

void NotificationServer::reply(uint id, const QString& text) {
  emitSignal("NotificationReplied", {id, text});
}

}  // namespace mrv::test
