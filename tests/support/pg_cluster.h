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
  // Whether this machine has PostgreSQL's server programs. Without them the tests skip; with
  // them, a cluster that does not start is a fault to report, never a skip.
  static bool installed();
  // Removes `folder` with the cluster's folder when the program is killed (the folder of a test
  // whose server processes use the cluster), until `keep` is called for it. A program that ends
  // normally removes its own folders.
  void removeIfKilled(const QString& folder);
  void keep(const QString& folder);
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
  void writeLeftovers() const;
  void stop();

  QString m_binDir;
  QString m_root;   // the temporary folder: data, socket, log
  QString m_runAs;  // empty: this user
  quint16 m_port = 0;
  int m_schemas = 0;
  QStringList m_leftovers;  // the folders removeIfKilled named
  bool m_running = false;
};

}  // namespace mrv::test
