// The network server on loopback, run as its own process (tools' marovine-server) so that its
// memory is its own:
//   server.send_to_peer_ms       median and p99, from a member's write to the peer's live listener,
//                                with 200 clients connected and listening
//   server.sets_per_s            50 members writing at once through the server, and the same on
//                                the embedded file (server.embedded_sets_per_s)
//   server.rss_per_connection_kb the server's resident memory per connected, listening client
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTest>
#include <memory>

#include "backend/access_rules.h"
#include "backend/accounts.h"
#include "backend/sqlite_backend.h"
#include "bench_report.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "platform/caller_identity.h"
#include "platform/remote/remote_connection.h"
#include "platform/remote/remote_store.h"
#include "platform/store/document_store.h"
#include "support/tasks.h"

using namespace mrv;
using namespace mrv::platform::store;
using mrv::bench::median;
using mrv::bench::percentile;
using mrv::bench::report;
using platform::remote::RemoteConnection;

namespace {

constexpr int kClients = 200;
constexpr int kWriters = 50;
constexpr int kSetsPerWriter = 40;
constexpr int kSamples = 200;

qint64 rssKb(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
  return 0;
}

quint16 freePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

struct Member {
  QString uid;
  QString token;
};

// Sets run one after the other per writer, all writers at once, on the stores given.
double setsPerSecond(const QList<std::shared_ptr<DocumentStore>>& stores,
                     const QList<Member>& members) {
  QElapsedTimer timer;
  timer.start();
  int done = 0;
  for (int w = 0; w < stores.size(); ++w) {
    mrv::spawn([](std::shared_ptr<DocumentStore> store, QString path, int* done) -> QCoro::Task<> {
      for (int i = 0; i < kSetsPerWriter; ++i) {
        MapValue fields;
        fields.insert(QStringLiteral("about"), QStringLiteral("note %1").arg(i));
        co_await store->doc(path).update(fields);
      }
      ++*done;
    }(stores[w], QStringLiteral("users/") + members[w].uid, &done));
  }
  if (!QTest::qWaitFor([&] { return done == stores.size(); }, 600000)) return 0;
  return stores.size() * kSetsPerWriter * 1000.0 / double(timer.elapsed());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString dir = QDir::temp().filePath(
      QStringLiteral("marovine-server-bench-%1").arg(QCoreApplication::applicationPid()));
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  const QString program =
      QCoreApplication::applicationDirPath() + QStringLiteral("/marovine-server");
  if (QProcess::execute(program, {QStringLiteral("--data"), dir, QStringLiteral("make-cert")}) !=
      0) {
    std::fprintf(stderr, "marovine-server make-cert failed\n");
    return 1;
  }
  const QString file = dir + QStringLiteral("/backend.sqlite");
  QList<Member> members;
  {
    backend::Accounts accounts(file, {backend::PasswordHashCost::Minimal, {}});
    DocumentStore admin(std::make_shared<backend::SqliteBackend>(file));
    for (int i = 0; i < kClients; ++i) {
      const auto session =
          accounts.createUserWithEmail(QStringLiteral("m%1@example.org").arg(i),
                                       QStringLiteral("secret-1"), mrv::clock().nowMicros());
      members.append(
          {session.user.uid, accounts.getIdToken(session.token, mrv::clock().nowMicros()).token});
      test::await(
          admin.doc(QStringLiteral("users/") + session.user.uid)
              .set({{"uid", session.user.uid}, {"username", QStringLiteral("m%1").arg(i)}}));
    }
  }

  const quint16 port = freePort();
  QProcess server;
  server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  server.start(program, {QStringLiteral("--data"), dir, QStringLiteral("--listen"),
                         QStringLiteral("127.0.0.1:%1").arg(port)});
  if (!server.waitForReadyRead(20000)) {
    std::fprintf(stderr, "the server did not start\n");
    return 1;
  }
  const QUrl url(QStringLiteral("wss://127.0.0.1:%1").arg(port));
  const auto trusted = QSslCertificate::fromPath(dir + QStringLiteral("/tls/server.crt"));
  const auto connect = [&](std::shared_ptr<platform::CallerIdentity> identity) {
    return std::make_shared<RemoteConnection>(RemoteConnection::Options{url, trusted, identity});
  };

  const qint64 rssBefore = rssKb(server.processId());
  // Each client listens to its own member's profile, as a peer's profile page would.
  QList<std::shared_ptr<RemoteConnection>> clients;
  QList<std::shared_ptr<DocumentStore>> clientStores;
  std::vector<Subscription> listens;
  QList<qint64> seenAt(kClients, 0);
  QList<QString> seenText(kClients);
  for (int i = 0; i < kClients; ++i) {
    clients.append(connect(std::make_shared<platform::FixedCallerIdentity>(
        platform::Caller{members[i].uid, members[i].token})));
    clientStores.append(std::make_shared<DocumentStore>(
        std::make_shared<platform::remote::RemoteStoreBackend>(clients.last())));
    listens.push_back(clientStores.last()
                          ->doc(QStringLiteral("users/") + members[i].uid)
                          .snapshots([&, i](const DocumentSnapshot& snapshot) {
                            const Value* about = snapshot.get(FieldPath("about"));
                            seenText[i] = about ? about->toString() : QString();
                            seenAt[i] = QDateTime::currentMSecsSinceEpoch();
                          }));
  }
  (void)QTest::qWaitFor(
      [&] { return std::all_of(seenAt.begin(), seenAt.end(), [](qint64 t) { return t > 0; }); },
      120000);
  QTest::qWait(500);
  report("server.rss_per_connection_kb", double(rssKb(server.processId()) - rssBefore) / kClients,
         "kB");

  // A member writes; the peer listening to it hears it.
  const auto writerIdentity = std::make_shared<platform::FixedCallerIdentity>();
  DocumentStore writer(
      std::make_shared<platform::remote::RemoteStoreBackend>(connect(writerIdentity)));
  QList<double> latencies;
  for (int s = 0; s < kSamples; ++s) {
    const int peer = (s * 37) % kClients;
    writerIdentity->set({members[peer].uid, members[peer].token});
    const QString text = QStringLiteral("sample %1").arg(s);
    QElapsedTimer timer;
    timer.start();
    MapValue fields;
    fields.insert(QStringLiteral("about"), text);
    mrv::spawn(writer.doc(QStringLiteral("users/") + members[peer].uid).update(fields));
    if (!QTest::qWaitFor([&] { return seenText[peer] == text; }, 20000)) continue;
    latencies.append(double(timer.nsecsElapsed()) / 1e6);
  }
  report("server.send_to_peer_ms", median(latencies), "ms");
  report("server.send_to_peer_p99_ms", percentile(latencies, 0.99), "ms");

  QList<std::shared_ptr<DocumentStore>> remoteWriters(clientStores.mid(0, kWriters));
  report("server.sets_per_s", setsPerSecond(remoteWriters, members), "/s");
  listens.clear();
  clientStores.clear();
  clients.clear();
  server.terminate();
  server.waitForFinished(10000);

  QList<std::shared_ptr<DocumentStore>> embeddedWriters;
  for (int w = 0; w < kWriters; ++w)
    embeddedWriters.append(std::make_shared<DocumentStore>(std::make_shared<backend::SqliteBackend>(
        file,
        std::make_shared<platform::FixedCallerIdentity>(
            platform::Caller{members[w].uid, members[w].token}),
        backend::AccessRules::builtIn())));
  report("server.embedded_sets_per_s", setsPerSecond(embeddedWriters, members), "/s");
  embeddedWriters.clear();
  QDir(dir).removeRecursively();
  return 0;
}
