#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>
#include <memory>

namespace mrv::test {

// A D-Bus session bus of the test's own: a dbus-daemon that lives as long as this object.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  // Empty when the daemon could not start.
  const QString& address() const { return m_address; }

 private:
  QProcess m_daemon;
  QString m_address;
  QString m_configFile;
};

// A freedesktop notification server on a bus: it keeps what it is asked to show, and answers
// for the member as the desktop would (a click on an action, a typed reply).
class NotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Shown {
    uint id = 0;
    QString appName;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
  };

  explicit NotificationServer(const QString& busAddress);
  ~NotificationServer() override;
  bool registered() const { return m_registered; }

  QList<Shown> shown;
  QList<uint> closed;

  void invokeAction(uint id, const QString& actionKey);
  void reply(uint id, const QString& text);

 public slots:
  uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
              const QString& summary, const QString& body, const QStringList& actions,
              const QVariantMap& hints, int expireTimeout);
  void CloseNotification(uint id);
  QStringList GetCapabilities();
  QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

 private:
  void emitSignal(const char* name, const QVariantList& arguments);

  std::unique_ptr<QDBusConnection> m_bus;
  QString m_name;
  bool m_registered = false;
  uint m_nextId = 1;
};

}  // namespace mrv::test
