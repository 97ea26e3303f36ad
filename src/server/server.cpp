#include "server/server.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QFile>
#include <QFileInfo>
#include <QSslKey>
#include <QWebSocket>
#include <QWebSocketServer>

#include "backend/access_rules.h"
#include "backend/config_table.h"
#include "backend/embedded_auth.h"
#include "backend/file_store.h"
#include "backend/function_host.h"
#include "backend/jobs/job_runner.h"
#include "backend/push_queue.h"
#include "backend/sqlite_backend.h"
#include "backend/steps/all_steps.h"
#include "backend/worker_thread.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/off_thread.h"
#include "platform/store/document_store.h"
#include "server/server_connection.h"

namespace mrv::server {

namespace {

// One host's address however it reached a dual-stack socket: an IPv4 address mapped into IPv6
// counts as the IPv4 one.
QString addressKey(const QHostAddress& address) {
  bool isV4 = false;
  const quint32 v4 = address.toIPv4Address(&isV4);
  return isV4 ? QHostAddress(v4).toString() : address.toString();
}

// How often abandoned uploads are looked for, at most.
constexpr Millis kUploadSweepEvery{3600 * 1000};

// Whether the private key is the one of the chain's first certificate. A pair that does not
// match is taken by the TLS settings without a word, and then every handshake fails.
bool keyMatchesCertificate(const QByteArray& certificateChain, const QByteArray& privateKey) {
  const auto read = [](const QByteArray& pem) {
    return std::unique_ptr<BIO, decltype(&BIO_free)>(
        BIO_new_mem_buf(pem.constData(), int(pem.size())), &BIO_free);
  };
  const auto chain = read(certificateChain);
  const auto key = read(privateKey);
  const std::unique_ptr<X509, decltype(&X509_free)> certificate(
      PEM_read_bio_X509(chain.get(), nullptr, nullptr, nullptr), &X509_free);
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      PEM_read_bio_PrivateKey(key.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
  return certificate && pkey && X509_check_private_key(certificate.get(), pkey.get()) == 1;
}

}  // namespace

QSslConfiguration tlsFromPem(const QByteArray& certificateChain, const QByteArray& privateKey) {
  const QList<QSslCertificate> chain = QSslCertificate::fromData(certificateChain);
  QSslKey key(privateKey, QSsl::Ec);
  if (key.isNull()) key = QSslKey(privateKey, QSsl::Rsa);
  if (chain.isEmpty() || key.isNull()) return {};
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setLocalCertificateChain(chain);
  tls.setPrivateKey(key);
  tls.setPeerVerifyMode(QSslSocket::VerifyNone);  // members prove themselves by ID tokens
  tls.setProtocol(QSsl::TlsV1_2OrLater);
  return tls;
}

QSslConfiguration loadTls(const QString& certificateFile, const QString& keyFile) {
  const auto read = [](const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
      throw Error(QLatin1String(errc::kInvalidArgument),
                  QStringLiteral("%1: cannot be read").arg(file));
    return in.readAll();
  };
  const QByteArray chain = read(certificateFile);
  const QByteArray key = read(keyFile);
  QSslConfiguration tls = tlsFromPem(chain, key);
  if (tls.localCertificateChain().isEmpty())
    throw Error(QLatin1String(errc::kInvalidArgument),
                QStringLiteral("%1 and %2 hold no PEM certificate and private key (EC or RSA)")
                    .arg(certificateFile, keyFile));
  if (!keyMatchesCertificate(chain, key))
    throw Error(QLatin1String(errc::kInvalidArgument),
                QStringLiteral("%1 and %2: the key does not belong to the certificate")
                    .arg(keyFile, certificateFile));
  return tls;
}

MarovineServer::MarovineServer(ServerSettings settings, QObject* parent)
    : QObject(parent),
      m_core(std::make_shared<ServerCore>()),
      m_server(new QWebSocketServer(QStringLiteral("marovine-server"), QWebSocketServer::SecureMode,
                                    this)) {
  ServerCore& core = *m_core;
  core.backendFile = settings.backendFile;
  core.limits = settings.limits;
  core.rules = settings.rules ? settings.rules : backend::AccessRules::builtIn();
  core.accounts = std::make_shared<backend::EmbeddedAuth>(core.backendFile);
  core.push = std::make_shared<backend::PushQueue>(core.backendFile);
  // The steps get a connection of their own with the backend's rights, as in the app.
  core.functions = std::make_shared<backend::FunctionHost>(
      platform::store::DocumentStore(std::make_shared<backend::SqliteBackend>(core.backendFile)),
      core.push, core.accounts);
  backend::registerAllSteps(*core.functions, core.backendFile, core.accounts);
  core.files = std::make_shared<backend::FileStore>(core.backendFile);
  core.config = std::make_shared<backend::ConfigTable>(core.backendFile);
  core.uploadsFolder = settings.uploadsFolder.isEmpty()
                           ? QFileInfo(core.backendFile).absolutePath() + QStringLiteral("/uploads")
                           : settings.uploadsFolder;
  for (int i = 0; i < std::max(1, core.limits.storeThreads); ++i)
    core.storeThreads.push_back(std::make_shared<backend::WorkerThread>());
  if (settings.runJobs) {
    m_jobs = std::make_unique<backend::JobRunner>(
        core.backendFile, backend::JobRunner::PushSender{}, settings.jobsLeaseTerm);
    m_jobs->start();
  }
  // Uploads given up while the server was down go now; the others keep their time.
  removeAbandonedUploads();
  m_uploadSweep = clock().periodic(std::min(core.limits.abandonedUploadAfter, kUploadSweepEvery),
                                   [this] { removeAbandonedUploads(); });
  m_server->setSslConfiguration(settings.tls);
  // A handshake that never completes is dropped, as is a silent connection.
  m_server->setHandshakeTimeout(std::chrono::milliseconds(10'000));
  connect(m_server, &QWebSocketServer::newConnection, this, &MarovineServer::accept);
}

MarovineServer::~MarovineServer() = default;

void MarovineServer::listen(const QHostAddress& address, quint16 port) {
  if (!m_server->listen(address, port))
    throw Error(QLatin1String(errc::kUnavailable), QStringLiteral("cannot listen on %1:%2: %3")
                                                       .arg(address.toString())
                                                       .arg(port)
                                                       .arg(m_server->errorString()));
}

quint16 MarovineServer::port() const {
  return m_server->serverPort();
}

void MarovineServer::removeAbandonedUploads() {
  // Off the event loop: a piece being written holds the lock the sweep takes.
  auto sweep = [folder = m_core->uploadsFolder, idle = m_core->limits.abandonedUploadAfter,
                lock = m_core->uploadLock] { server::removeAbandonedUploads(folder, idle, *lock); };
  spawn(runOffThread(std::move(sweep)), QStringLiteral("upload sweep"));
}

void MarovineServer::accept() {
  while (QWebSocket* socket = m_server->nextPendingConnection()) {
    if (m_connections >= m_core->limits.maxConnections) {
      // Refused with a reason the client can tell from a failure: it comes back later, as it does
      // after any lost connection.
      connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
      socket->close(QWebSocketProtocol::CloseCode(kCloseTryAgainLater),
                    QStringLiteral("the server is at its connection limit; try again later"));
      continue;
    }
    const QString address = addressKey(socket->peerAddress());
    if (m_perAddress.value(address) >= m_core->limits.maxConnectionsPerAddress) {
      connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
      socket->close(QWebSocketProtocol::CloseCode(kCloseTryAgainLater),
                    QStringLiteral("too many connections from your address; try again later"));
      continue;
    }
    auto* connection = new ServerConnection(socket, m_core, this);
    ++m_connections;
    ++m_perAddress[address];
    connect(connection, &ServerConnection::closed, this, [this, connection, address] {
      --m_connections;
      if (--m_perAddress[address] <= 0) m_perAddress.remove(address);
      connection->deleteLater();
    });
  }
}

}  // namespace mrv::server
