// The network server on loopback, run as its own process (tools' marovine-server) so that its
// memory is its own:
//   server.send_to_peer_ms       median and p99, from a member's write to the peer's live listener,
//                                with 200 clients connected and listening
//   server.sets_per_s            50 members writing at once through the server, and the same on
//                                the embedded file (server.embedded_sets_per_s)
//   server.rss_per_connection_kb the server's resident memory per connected, listening client
//   pg.sets_per_s                50 members writing at once through 2 server processes that keep
//                                their documents in one PostgreSQL database (a throwaway cluster;
//                                skipped, saying why, where there is none), 25 clients on each
// One figure alone: server_bench <its name's part>, e.g. server_bench pg.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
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
#include "support/pg_cluster.h"
#include "support/tasks.h"

using namespace mrv;
using namespace mrv::platform::store;
using mrv::bench::median;
using mrv::bench::percentile;
using mrv::bench::report;
using platform::remote::RemoteConnection;

namespace {

// Also the number of members made for the loopback figures. kWriters must not exceed it, since the
// writers reuse the first clients' stores and members.
constexpr int kClients = 200;
constexpr int kWriters = 50;
constexpr int kSetsPerWriter = 40;
constexpr int kSamples = 200;

// Linux only, as it reads /proc. A line such as "VmRSS:   12345 kB" loses its six-character label,
// is trimmed and split at the space, which leaves 12345. An unreadable file or a missing line
// gives 0.
qint64 rssKb(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
  return 0;
}

// Binding to port 0 makes the system pick an unused port. The probe closes when it goes out of
// scope, which leaves the number for the server process to bind.
quint16 freePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

// What a connection needs to act as this account: the two values go together into a
// platform::Caller.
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
  // Store w writes the profile of member w, so `members` needs at least as many entries as
  // `stores`, in the same order. No two writers touch the same document.
  for (int w = 0; w < stores.size(); ++w) {
    // The values are passed as parameters rather than captured: a coroutine keeps its parameters
    // in its own frame, while this temporary closure is gone after the statement, before the
    // writer has finished.
    mrv::spawn([](std::shared_ptr<DocumentStore> store, QString path, int* done) -> QCoro::Task<> {
      for (int i = 0; i < kSetsPerWriter; ++i) {
        MapValue fields;
        fields.insert(QStringLiteral("about"), QStringLiteral("note %1").arg(i));
        co_await store->doc(path).update(fields);
      }
      // Reached only after the writer's last set, so `done` equals the number of stores once every
      // write has completed.
      ++*done;
    }(stores[w], QStringLiteral("users/") + members[w].uid, &done));
  }
  // After ten minutes without all writers done, the rate is given as 0.
  if (!QTest::qWaitFor([&] { return done == stores.size(); }, 600000)) return 0;
  // Elapsed time is in milliseconds, hence the factor 1000: 50 stores with 40 sets each in 4000 ms
  // give 500 per second.
  return stores.size() * kSetsPerWriter * 1000.0 / double(timer.elapsed());
}

// `count` members with a profile each, in the backend at `location` (a file or a database).
QList<Member> makeMembers(const QString& location, int count) {
  QList<Member> members;
  backend::Accounts accounts(location, {backend::PasswordHashCost::Minimal, {}});
  // Opened with neither a caller identity nor rules, unlike the embedded writers' stores in main,
  // because it fills in profiles for every member.
  DocumentStore admin(std::make_shared<backend::SqliteBackend>(location));
  for (int i = 0; i < count; ++i) {
    const auto session =
        accounts.createUserWithEmail(QStringLiteral("m%1@example.org").arg(i),
                                     QStringLiteral("secret-1"), mrv::clock().nowMicros());
    members.append(
        {session.user.uid, accounts.getIdToken(session.token, mrv::clock().nowMicros()).token});
    // The profile has to be there before any figure runs: the measured writes are update() calls
    // on it. It has no "about" field yet.
    test::await(admin.doc(QStringLiteral("users/") + session.user.uid)
                    .set({{"uid", session.user.uid}, {"username", QStringLiteral("m%1").arg(i)}}));
  }
  return members;
}

// A server process on `dir` (its certificate made there first), serving on a free port; null when
// it does not start. `arguments` are added to its command line.
struct ServerProcess {
  std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
  QUrl url;
  QList<QSslCertificate> trusted;

  std::shared_ptr<RemoteConnection> connect(const Member& member) const {
    return std::make_shared<RemoteConnection>(
        RemoteConnection::Options{url, trusted,
                                  std::make_shared<platform::FixedCallerIdentity>(
                                      platform::Caller{member.uid, member.token})});
  }
};

std::unique_ptr<ServerProcess> startServer(const QString& program, const QString& dir,
                                           const QStringList& arguments = {}) {
  QDir().mkpath(dir);
  // execute() blocks until the command ends, so the certificate exists before the server starts. A
  // program that cannot be started or that crashes gives a negative value and is caught here too.
  if (QProcess::execute(program, {QStringLiteral("--data"), dir, QStringLiteral("make-cert")}) !=
      0) {
    std::fprintf(stderr, "marovine-server make-cert failed\n");
    return nullptr;
  }
  {
    // Every client of the figures comes from loopback, which counts as one host.
    QSettings ini(dir + QStringLiteral("/server.ini"), QSettings::IniFormat);
    ini.setValue(QStringLiteral("limits/connections_per_address"), 1000);
  }
  auto server = std::make_unique<ServerProcess>();
  const quint16 port = freePort();
  // Only the error output is passed through. Standard output stays piped to this process, which
  // the wait for readiness below depends on.
  server->process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  server->process->start(program,
                         QStringList{QStringLiteral("--data"), dir, QStringLiteral("--listen"),
                                     QStringLiteral("127.0.0.1:%1").arg(port)} +
                             arguments);
  // The first output on the server's standard output counts as its sign of being ready, whatever
  // the text. On failure the QProcess destructor kills a process that is still running.
  if (!server->process->waitForReadyRead(20000)) {
    std::fprintf(stderr, "the server did not start\n");
    return nullptr;
  }
  server->url = QUrl(QStringLiteral("wss://127.0.0.1:%1").arg(port));
  server->trusted = QSslCertificate::fromPath(dir + QStringLiteral("/tls/server.crt"));
  return server;
}

// Asks the process to end and gives it up to ten seconds. One that is still running after that is
// killed when its QProcess is destroyed.
void stopServer(ServerProcess& server) {
  server.process->terminate();
  server.process->waitForFinished(10000);
}

// Two server processes on one PostgreSQL database, half of the writers on each.
void postgresSets(const QString& program, const QString& dir) {
  QString whyNot;
  test::PgCluster* cluster = test::PgCluster::shared(&whyNot);
  if (!cluster) {
    std::fprintf(stderr, "no PostgreSQL figures: %s\n", qPrintable(whyNot));
    return;
  }
  const QString location = cluster->freshLocation();
  const QList<Member> members = makeMembers(location, kWriters);
  std::vector<std::unique_ptr<ServerProcess>> servers;
  for (const char* name : {"pg-a", "pg-b"}) {
    // Each process has a directory of its own for its certificate and settings, while both get the
    // same --store location, where the members were already created.
    servers.push_back(startServer(program, dir + QLatin1Char('/') + QLatin1String(name),
                                  {QStringLiteral("--store"), location}));
    if (!servers.back()) return;
  }
  QList<std::shared_ptr<RemoteConnection>> clients;
  QList<std::shared_ptr<DocumentStore>> stores;
  for (int w = 0; w < kWriters; ++w) {
    // Even writers go to the first server and odd ones to the second, 25 on each.
    clients.append(servers[size_t(w) % servers.size()]->connect(members[w]));
    stores.append(std::make_shared<DocumentStore>(
        std::make_shared<platform::remote::RemoteStoreBackend>(clients.last())));
  }
  // The rate is measured only once all connections are up, so that connecting does not count
  // towards it.
  const bool online = QTest::qWaitFor(
      [&] {
        return std::all_of(clients.begin(), clients.end(), [](const auto& c) {
          return c->state() == platform::BackendLink::State::Online;
        });
      },
      60000);
  if (!online)
    std::fprintf(stderr, "not every client reached its server\n");
  else
    report("pg.sets_per_s", setsPerSecond(stores, members), "/s");
  // The stores' backends were built on these connections, so both lists are emptied before the
  // servers are stopped.
  stores.clear();
  clients.clear();
  for (const auto& server : servers) stopServer(*server);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The process id in the name keeps runs at the same time apart. A directory left by an earlier
  // run with the same id is removed first.
  const QString dir = QDir::temp().filePath(
      QStringLiteral("marovine-server-bench-%1").arg(QCoreApplication::applicationPid()));
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  const QString program =
      QCoreApplication::applicationDirPath() + QStringLiteral("/marovine-server");
  const QByteArray only = argc == 2 ? QByteArray(argv[1]) : QByteArray();
  // A plain substring test, so "sets_per_s" selects the PostgreSQL figure as well as the loopback
  // ones.
  const auto wanted = [&](const char* name) {
    return only.isEmpty() || QByteArray(name).contains(only);
  };
  if (wanted("pg.sets_per_s")) postgresSets(program, dir);
  // The four names are joined because these figures share one set-up: a part of any one of them,
  // such as "rss", runs and reports the whole group.
  if (!wanted("server.send_to_peer server.sets_per_s server.embedded_sets_per_s "
              "server.rss_per_connection_kb")) {
    QDir(dir).removeRecursively();
    return 0;
  }
  const QString file = dir + QStringLiteral("/backend.sqlite");
  const QList<Member> members = makeMembers(file, kClients);
  const auto started = startServer(program, dir);
  if (!started) return 1;
  QProcess& server = *started->process;
  const auto connect = [&](std::shared_ptr<platform::CallerIdentity> identity) {
    return std::make_shared<RemoteConnection>(
        RemoteConnection::Options{started->url, started->trusted, identity});
  };

  // Taken with the server up but before any client connects, so that the later difference covers
  // only what the clients added.
  const qint64 rssBefore = rssKb(server.processId());
  // Each client listens to its own member's profile, as a peer's profile page would.
  QList<std::shared_ptr<RemoteConnection>> clients;
  QList<std::shared_ptr<DocumentStore>> clientStores;
  std::vector<Subscription> listens;
  // Both lists get their full size up front because the callbacks write by index. A time of 0
  // means that the client has had no snapshot yet.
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
  // Gives the server half a second to settle after the first snapshots before its memory is read
  // again.
  QTest::qWait(500);
  report("server.rss_per_connection_kb", double(rssKb(server.processId()) - rssBefore) / kClients,
         "kB");

  // A member writes; the peer listening to it hears it.
  const auto writerIdentity = std::make_shared<platform::FixedCallerIdentity>();
  DocumentStore writer(
      std::make_shared<platform::remote::RemoteStoreBackend>(connect(writerIdentity)));
  QList<double> latencies;
  for (int s = 0; s < kSamples; ++s) {
    // 37 and 200 have no common factor, so the 200 samples reach every peer exactly once, in
    // scattered order: 0, 37, 74, 111, 148, 185, 22 and so on.
    const int peer = (s * 37) % kClients;
    writerIdentity->set({members[peer].uid, members[peer].token});
    // Different for each sample, so the wait below cannot be ended by a snapshot of an earlier
    // write.
    const QString text = QStringLiteral("sample %1").arg(s);
    QElapsedTimer timer;
    timer.start();
    MapValue fields;
    fields.insert(QStringLiteral("about"), text);
    // Spawned rather than awaited: the clock stops when the peer's listener has the text, not when
    // the writer's own call returns.
    mrv::spawn(writer.doc(QStringLiteral("users/") + members[peer].uid).update(fields));
    // A sample not heard within 20 seconds is left out of the latencies.
    if (!QTest::qWaitFor([&] { return seenText[peer] == text; }, 20000)) continue;
    latencies.append(double(timer.nsecsElapsed()) / 1e6);
  }
  report("server.send_to_peer_ms", median(latencies), "ms");
  report("server.send_to_peer_p99_ms", percentile(latencies, 0.99), "ms");

  // The first 50 stores are in member order, as setsPerSecond needs. The listeners are still
  // subscribed during this run, so the server also has their snapshots to deliver.
  QList<std::shared_ptr<DocumentStore>> remoteWriters(clientStores.mid(0, kWriters));
  report("server.sets_per_s", setsPerSecond(remoteWriters, members), "/s");
  // Taken down from the top: subscriptions, then stores, then connections, and the server last.
  listens.clear();
  clientStores.clear();
  clients.clear();
  stopServer(*started);

  QList<std::shared_ptr<DocumentStore>> embeddedWriters;
  // Each writer gets its own backend on the file used above, with its member's identity and the
  // built-in rules, so these sets are made as members too. The server has been stopped by now and
  // does not compete for the file.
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
