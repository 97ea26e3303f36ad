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

  explicit SingleInstance(const QString& profileDir, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Becomes the primary instance, or forwards `links` to the one that already runs.
  Role claim(const QStringList& links);

 signals:
  // In the primary instance: another start of this profile asked to open these links.
  void activated(const QStringList& links);

 private:
  bool forward(const QStringList& links);
  void acceptConnections();

  QString m_profileDir;
  QString m_serverName;
  QLockFile m_lock;
  std::unique_ptr<QLocalServer> m_server;
};

}  // namespace mrv::host
