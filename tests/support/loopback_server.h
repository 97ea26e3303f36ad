#pragma once

#include <QSslCertificate>
#include <QTest>
#include <memory>

#include "backend/access_rules.h"
#include "platform/caller_identity.h"
#include "platform/remote/remote_connection.h"
#include "server/self_signed.h"
#include "server/server.h"

namespace mrv::test {

// A network server on loopback over a backend file, with a self-signed certificate that its
// clients (and only they) trust. It can be killed and started again on the same port.
class LoopbackServer {
 public:
  explicit LoopbackServer(QString backendFile,
                          std::shared_ptr<const backend::AccessRules> rules = {},
                          server::ServerLimits limits = {}, bool runJobs = false)
      : m_file(std::move(backendFile)),
        m_rules(std::move(rules)),
        m_limits(limits),
        m_runJobs(runJobs) {
    start();
  }

  // Rules that let every caller read and write everything: for the store's own semantics, which
  // the embedded suite checks with the backend's rights.
  static std::shared_ptr<const backend::AccessRules> openRules() {
    static const auto rules = std::make_shared<const backend::AccessRules>(QByteArray(
        R"({"rules": [{"match": "{collection}/{rest=**}", "read": "true", "write": "true"}]})"));
    return rules;
  }

  static const server::PemPair& pem() {
    static const server::PemPair pair = server::makeSelfSigned({QStringLiteral("127.0.0.1")});
    return pair;
  }

  QUrl url() const { return QUrl(QStringLiteral("wss://127.0.0.1:%1").arg(m_port)); }
  server::MarovineServer* server() const { return m_server.get(); }

  // `queueFile`: where the connection keeps the commits not answered yet (none: in memory).
  std::shared_ptr<platform::remote::RemoteConnection> connect(
      std::shared_ptr<platform::CallerIdentity> identity = {}, QString queueFile = {}) const {
    return std::make_shared<platform::remote::RemoteConnection>(
        platform::remote::RemoteConnection::Options{url(),
                                                    QSslCertificate::fromData(pem().certificate),
                                                    std::move(identity), std::move(queueFile)});
  }

  // As a process that dies: every connection drops at once.
  void kill() { m_server.reset(); }
  void start() {
    server::ServerSettings settings;
    settings.backendFile = m_file;
    settings.rules = m_rules;
    settings.limits = m_limits;
    settings.runJobs = m_runJobs;
    settings.tls = server::tlsFromPem(pem().certificate, pem().privateKey);
    m_server = std::make_unique<server::MarovineServer>(settings);
    m_server->listen(QHostAddress::LocalHost, m_port);
    m_port = m_server->port();
  }

  // Waits until the connection is online (true) or the time is up.
  static bool waitOnline(const platform::remote::RemoteConnection& connection, int ms = 10000) {
    return QTest::qWaitFor(
        [&] { return connection.state() == platform::BackendLink::State::Online; }, ms);
  }

 private:
  QString m_file;
  std::shared_ptr<const backend::AccessRules> m_rules;
  server::ServerLimits m_limits;
  bool m_runJobs;
  quint16 m_port = 0;
  std::unique_ptr<server::MarovineServer> m_server;
};

}  // namespace mrv::test
