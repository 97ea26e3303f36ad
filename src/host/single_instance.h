#pragma once

#include <QLockFile>
#include <QObject>
#include <QStringList>
#include <memory>

class QLocalServer;

namespace mrv::host {

// One running program per profile. The first start of a profile becomes the primary instance
// and listens; a later start hands its links to the primary and exits.
class SingleInstance : public QObject {
  Q_OBJECT

 public:
  enum class Role { Primary, Forwarded, Failed };

  // `answerLimitMs`: how long a later start waits for the primary to take its links.
  explicit SingleInstance(const QString& profileDir, QObject* parent = nullptr,
                          int answerLimitMs = 3000);
  ~SingleInstance() override;

  // Becomes the primary instance, or forwards `links` to the one that already runs.
  Role claim(const QStringList& links);
  // The file whose lock makes the primary instance.
  QString lockFile() const;
  // Why claim() failed, as the end of "cannot start the profile: ...".
  const QString& failure() const { return m_failure; }

 signals:
  // In the primary instance: another start of this profile asked to open these links.
  void activated(const QStringList& links);

 private:
  static constexpr auto kLockFileName = "instance.lock";

  // Takes the profile's lock, after removing a stale one.
  bool lock();
  bool forward(const QByteArray& message);
  void acceptConnections();

  QString m_profileDir;
  int m_answerLimitMs;
  QString m_serverName;
  QString m_failure;
  QLockFile m_lock;
  std::unique_ptr<QLocalServer> m_server;
};

}  // namespace mrv::host
