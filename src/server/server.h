#pragma once

#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>
#include <memory>

#include "backend/jobs/job_lease.h"
#include "server/server_core.h"

class QWebSocketServer;

namespace mrv::backend {
class JobRunner;
}

namespace mrv::server {

struct ServerSettings {
  // The backend file, or a "postgresql://" location of the database that holds the same tables.
  QString backendFile;
  // Where uploads in pieces wait; empty: "uploads" beside the backend file.
  QString uploadsFolder;
  QSslConfiguration tls;
  ServerLimits limits;
  // Empty: the backend's built-in rules.
  std::shared_ptr<const backend::AccessRules> rules;
  // The backend jobs (pushes, fan-out, notices); the server takes their lease like any other copy.
  bool runJobs = true;
  // How long the jobs lease outlives a server that stops renewing it, on the backend file. On
  // PostgreSQL the lease is the holder's session and moves when that ends; the term there only
  // bounds how long the holder goes on running jobs without a renewal.
  std::chrono::milliseconds jobsLeaseTerm = backend::JobLease::kTerm;
};

// The TLS settings of a server from a PEM certificate chain and its private key; empty when either
// is not usable.
QSslConfiguration tlsFromPem(const QByteArray& certificateChain, const QByteArray& privateKey);
// The TLS settings of a server from a PEM certificate (chain) and its private key. Throws
// mrv::Error "invalid-argument" naming the file that cannot be read or used, or the pair whose
// key is not the first certificate's.
QSslConfiguration loadTls(const QString& certificateFile, const QString& keyFile);

// The close code of a connection the server cannot take now. RFC 6455's registry names 1013 for it,
// but WebSocket clients that check codes (Qt's among them) take that one for a protocol error, so
// it is the private-use 4013.
constexpr int kCloseTryAgainLater = 4013;
// The close code of a connection whose client reads too slowly (ServerLimits::maxQueuedBytes).
constexpr int kCloseReadsTooSlowly = 4008;

// The embedded backend served over TLS WebSockets (docs/server-protocol.md).
class MarovineServer final : public QObject {
  Q_OBJECT

 public:
  explicit MarovineServer(ServerSettings settings, QObject* parent = nullptr);
  ~MarovineServer() override;

  // Port 0 picks a free one. Throws mrv::Error "unavailable" when the address cannot be used.
  void listen(const QHostAddress& address, quint16 port);
  quint16 port() const;
  int connectionCount() const { return m_connections; }

 private:
  void accept();
  void removeAbandonedUploads();

  std::shared_ptr<ServerCore> m_core;
  std::unique_ptr<backend::JobRunner> m_jobs;
  QWebSocketServer* m_server;
  int m_connections = 0;
  QHash<QString, int> m_perAddress;  // connections held, by remote address
  Timer m_uploadSweep;
};

}  // namespace mrv::server
