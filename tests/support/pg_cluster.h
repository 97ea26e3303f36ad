#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace mrv::test {

// A throwaway PostgreSQL cluster for the tests of one program: made with initdb in a temporary
// folder at first use (as the unprivileged "postgres" or "nobody" user when the tests run as
// root), served on a free loopback port, and stopped when the program ends, however it ends (a
// crash or a kill too), its folder removed.
class PgCluster {
 public:
  // The program's cluster, started at the first call; null where it cannot run (PostgreSQL's
  // server programs are not installed, or the cluster would not start), with why in `whyNot`.
  static PgCluster* shared(QString* whyNot);
  ~PgCluster();

  // A store location (a "postgresql://" URI) of a fresh, empty schema of its own.
  QString freshLocation();
  // The cluster's database as a plain connection string, for the test's own look at it.
  QString adminLocation() const;
  // The temporary folder that holds the cluster.
  const QString& root() const { return m_root; }

 private:
  PgCluster() = default;
  QString start();
  QStringList stopCommand() const;
  void stop();

  QString m_binDir;
  QString m_root;   // the temporary folder: data, socket, log
  QString m_runAs;  // empty: this user
  quint16 m_port = 0;
  int m_schemas = 0;
  bool m_running = false;
};

}  // namespace mrv::test
