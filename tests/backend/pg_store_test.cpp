#include <libpq-fe.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSslCertificate>

#include "backend/file_store.h"
#include "backend/jobs/job_lease.h"
#include "backend/jobs/job_queue.h"
#include "backend/pg_connection.h"
#include "backend/push_queue.h"
#include "backend/sqlite_file.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "helper_process.h"
#include "platform/messaging/push_messaging.h"
#include "platform/remote/remote_connection.h"
#include "platform/remote/remote_store.h"
#include "store_fixture.h"

namespace mrv::backend::test {
namespace {

// Store processes on one database: each has its own connections, as server processes behind a
// load balancer have.
class PgProcessesTest : public StoreTest {
 protected:
  // The servers' settings folders are in the workspace: a killed program's watchdog removes it.
  PgProcessesTest() : StoreTest(Adapter::Postgres) {
    if (mrv::test::PgCluster* cluster = mrv::test::PgCluster::shared(nullptr))
      cluster->removeIfKilled(workspace.root());
  }
  ~PgProcessesTest() override {
    if (mrv::test::PgCluster* cluster = mrv::test::PgCluster::shared(nullptr))
      cluster->keep(workspace.root());
  }

  // A marovine-server process on the settings folder `data`, started with `arguments`.
  static std::unique_ptr<QProcess> serverProcess(const QString& data,
                                                 const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::MergedChannels);
    mrv::test::endWithThisProgram(*process);
    process->start(QStringLiteral(MAROVINE_SERVER_TOOL),
                   QStringList{QStringLiteral("--data"), data} + arguments);
    return process;
  }

  struct Serving {
    std::unique_ptr<QProcess> process;
    QString data;  // its settings folder
    QUrl url;      // where members connect; empty when it did not start
  };
  // A marovine-server serving the test's database on loopback, with a certificate of its own.
  Serving startServer(const QString& name) {
    Serving serving{nullptr, workspace.path(name), {}};
    auto cert = serverProcess(serving.data, {QStringLiteral("make-cert")});
    if (!cert->waitForFinished(20000)) return serving;
    serving.process =
        serverProcess(serving.data, {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                     QStringLiteral("--store"), location});
    QProcess& process = *serving.process;
    if (!waitFor([&] { return process.canReadLine(); }, 20000)) return serving;
    const QRegularExpressionMatch url = QRegularExpression(QStringLiteral("wss://[^;\\s]+"))
                                            .match(QString::fromUtf8(process.readLine()));
    if (url.hasMatch()) serving.url = QUrl(url.captured());
    return serving;
  }
};

TEST_F(PgProcessesTest, AWriteInOneProcessReachesALiveQueryInAnother) {
  QList<QStringList> seen;
  Subscription sub = store.collection("shared").orderBy("value").snapshots(
      [&](const QuerySnapshot& s) { seen.append(ids(s)); });
  ASSERT_TRUE(waitFor([&] { return seen.size() == 1; }));
  Helper writer(
      {QStringLiteral("write"), location, QStringLiteral("shared/doc"), QStringLiteral("42")});
  ASSERT_TRUE(writer.waitForExit());
  ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen.last(), QStringList{"doc"});

  // And the other way round.
  Helper listener({QStringLiteral("listen"), location, QStringLiteral("shared/other")});
  ASSERT_FALSE(listener.waitForLine(QStringLiteral("ready")).isEmpty());
  run(store.doc("shared/other").set({{"value", 7}, {"sent", mrv::clock().nowMicros()}}));
  EXPECT_TRUE(listener.waitForLine(QStringLiteral("got 7")).startsWith(QStringLiteral("got 7")));
}

// A live query learns what another connection changed from the commit's notice alone: a watcher
// that may not read the change log (row security hides it from its role) still sees each write.
// A commit too large for its notice to list is read from the log, by those who may.
TEST_F(PgProcessesTest, ALiveQueryReadsWhatTheNoticeNamesAndTheLogOnlyWhenItNamesNothing) {
  run(store.doc("items/seed").set({{"value", 0}}));  // the tables are made
  const QString schema = location.section(QStringLiteral("%3D"), -1);
  const QString role = schema + QStringLiteral("_watcher");
  {
    // A member of the tables' owner, bound by row security as the owner is once it is forced.
    const QByteArray sql = QStringLiteral(
                               "CREATE ROLE %1 LOGIN; GRANT marovine TO %1;"
                               "ALTER TABLE changes ENABLE ROW LEVEL SECURITY;"
                               "ALTER TABLE changes FORCE ROW LEVEL SECURITY")
                               .arg(role)
                               .toUtf8();
    PGconn* admin = PQconnectdb(location.toUtf8().constData());
    PGresult* done = PQexec(admin, sql.constData());
    const bool made = PQresultStatus(done) == PGRES_COMMAND_OK;
    const std::string why = PQerrorMessage(admin);
    PQclear(done);
    PQfinish(admin);
    ASSERT_TRUE(made) << why;
  }
  const QString blindLocation =
      QString(location).replace(QStringLiteral("//marovine@"), QStringLiteral("//%1@").arg(role));
  {
    SqliteFile blind(blindLocation);
    auto logged = blind.prepare("SELECT count(*) FROM changes");
    ASSERT_TRUE(logged.step());
    ASSERT_EQ(logged.integer(0), 0) << "the watcher cannot read the log";
  }

  DocumentStore blind(std::make_shared<SqliteBackend>(blindLocation));
  DocumentStore sighted(std::make_shared<SqliteBackend>(location));
  QList<QStringList> seenBlind;
  QList<QStringList> seenSighted;
  Subscription blindListening = blind.collection("items").orderBy("value").snapshots(
      [&](const QuerySnapshot& s) { seenBlind.append(ids(s)); });
  Subscription sightedListening = sighted.collection("items").orderBy("value").snapshots(
      [&](const QuerySnapshot& s) { seenSighted.append(ids(s)); });
  ASSERT_TRUE(waitFor([&] { return !seenBlind.isEmpty() && !seenSighted.isEmpty(); }));

  Helper writer(
      {QStringLiteral("write"), location, QStringLiteral("items/مريم"), QStringLiteral("42")});
  ASSERT_TRUE(writer.waitForExit());
  run(store.doc("items/🌿").set({{"value", 7}}));
  ASSERT_TRUE(waitFor([&] { return seenBlind.last().size() == 3; }));
  EXPECT_EQ(seenBlind.last(), (QStringList{"seed", "🌿", "مريم"}));

  // One commit whose paths pass a notice's size.
  auto batch = store.batch();
  for (int i = 0; i < 100; ++i) {
    batch.set(store.doc(QStringLiteral("items/%1-%2").arg(QString(80, QLatin1Char('x'))).arg(i)),
              {{"value", 100 + i}});
  }
  run(batch.commit());
  ASSERT_TRUE(waitFor([&] { return seenSighted.last().size() == 103; }))
      << seenSighted.last().size();
}

TEST_F(PgProcessesTest, TransactionsOfTwoProcessesOnOneCounterLoseNoIncrement) {
  constexpr int kEach = 500;
  const QString counter = QStringLiteral("counters/shared");
  Helper first({QStringLiteral("increment"), location, counter, QString::number(kEach)});
  Helper second({QStringLiteral("increment"), location, counter, QString::number(kEach)});
  ASSERT_TRUE(first.waitForExit(120'000));
  ASSERT_TRUE(second.waitForExit(120'000));
  EXPECT_EQ(run(store.doc(counter).get()).data().value("n"), Value(2 * kEach));
}

// Two marovine-server processes on one database; the one that runs the jobs is killed (SIGKILL:
// no goodbye) once it has handed its first push over. The database ends the killed one's session,
// and with it the lease, so the other server takes the lease at its next renewal; it finishes the
// work, and the member's device gets every push once. The lease's term is ten minutes, far past
// the test's deadline: only the end of the killed server's session can have moved it.
TEST_F(PgProcessesTest, TheJobsLeaseMovesFromAKilledServerAndEachPushArrivesOnce) {
  PushQueue queue(location);
  const platform::messaging::DeviceToken device{QStringLiteral("tok-bob"),
                                                QStringLiteral("secret-1")};
  run(queue.registerToken(platform::Caller{}, device));
  run(store.doc("secrets/bob").set({{"android_notification_token", device.token}}));
  QHash<QString, int> got;
  Subscription receiving =
      queue.receive(platform::Caller{}, device,
                    [&](const platform::messaging::RemoteMessage& m, bool) { ++got[m.messageId]; });

  std::vector<Serving> servers;
  for (const char* name : {"server-a", "server-b"}) {
    QSettings ini(workspace.path(QStringLiteral("%1/server.ini").arg(QLatin1String(name))),
                  QSettings::IniFormat);
    ini.setValue(QStringLiteral("jobs/lease_seconds"), 600);
    ini.sync();
    servers.push_back(startServer(QString::fromLatin1(name)));
    ASSERT_FALSE(servers.back().url.isEmpty()) << name;
  }
  SqliteFile tables(location);
  const auto holder = [&]() -> QProcess* {
    try {
      const std::optional<JobLease::Holder> held = JobLease::holder(tables);
      for (Serving& serving : servers) {
        const QString process = QStringLiteral("(process %1)").arg(serving.process->processId());
        if (held && held->label.endsWith(process)) return serving.process.get();
      }
    } catch (const Error&) {
      // its tables are not made yet
    }
    return nullptr;
  };
  ASSERT_TRUE(waitFor([&] { return holder() != nullptr; }, 20000));
  QProcess* const killed = holder();
  // The servers read the term: the lease runs to ten minutes from now, not six seconds.
  const qint64 nowMicros = QDateTime::currentMSecsSinceEpoch() * 1000;
  EXPECT_GT(JobLease::holder(tables)->expiresMicros - nowMicros, qint64(500) * 1'000'000);

  constexpr int kNotifications = 40;
  const auto notify = [&](int from, int to) {
    auto batch = store.batch();
    for (int n = from; n < to; ++n) {
      batch.set(store.doc(QStringLiteral("notifications/n%1").arg(n)),
                {{"type", "notice"}, {"receiver_uid", "bob"}, {"message", "ping 🔔"}});
    }
    run(batch.commit());
  };
  notify(0, kNotifications / 2);
  ASSERT_TRUE(waitFor([&] { return !got.isEmpty(); }, 20000));
  ::kill(static_cast<pid_t>(killed->processId()), SIGKILL);
  ASSERT_TRUE(killed->waitForFinished(5000));
  ASSERT_TRUE(waitFor([&] { return holder() != nullptr && holder() != killed; }, 20000))
      << "the other server takes the lease";
  notify(kNotifications / 2, kNotifications);

  const auto count = [&](const char* sql) {
    auto read = tables.prepare(sql);
    return read.step() ? read.integer(0) : -1;
  };
  ASSERT_TRUE(waitFor(
      [&] {
        return got.size() == kNotifications && !JobQueue(tables).nextDueMicros().has_value() &&
               count("SELECT count(*) FROM push_queue") == 0;
      },
      30000))
      << got.size() << " pushes arrived";
  for (int n = 0; n < kNotifications; ++n)
    EXPECT_EQ(got.value(QStringLiteral("notification:n%1").arg(n)), 1) << n;
}

// A file's contents stored through one server process are read through another, whose machine
// holds none of them: on the database they live in the database, not in a folder beside the
// working one. A new upload and a removal take the old contents away.
TEST_F(PgProcessesTest, FilesStoredByOneProcessAreReadByAnother) {
  const platform::Caller backendRights;
  const QString path = QStringLiteral("users/ann/cover.jpg");
  auto uploaded = [&](FileStore& files, const QByteArray& bytes) {
    run(files.put(backendRights, path, bytes, {}, {}));
    return run(files.downloadUrl(backendRights, path));
  };
  FileStore here(location, FileStore::Rights::Backend);
  FileStore there(location, FileStore::Rights::Backend);
  const QString url = uploaded(here, QByteArrayLiteral("first 🌿"));
  EXPECT_EQ(there.storedBytes(url), QByteArrayLiteral("first 🌿"));
  EXPECT_EQ(uploaded(there, QByteArrayLiteral("second")), url) << "the URL stays usable";
  EXPECT_EQ(here.storedBytes(url), QByteArrayLiteral("second"));
  run(here.remove(backendRights, path));
  EXPECT_EQ(there.storedBytes(url), std::nullopt);

  SqliteFile tables(location);
  auto left = tables.prepare("SELECT count(*) FROM storage_blobs");
  ASSERT_TRUE(left.step());
  EXPECT_EQ(left.integer(0), 0) << "no contents outlive their object";
  EXPECT_FALSE(QDir(QStringLiteral("postgresql:")).exists());
}

// `marovine-server --store` keeps the backend in the database: its jobs take the lease there. A
// database it cannot reach stops it at its start, without showing the password.
TEST_F(PgProcessesTest, TheServerKeepsItsBackendInTheDatabaseItIsGiven) {
  const QString data = workspace.path(QStringLiteral("server"));
  const auto server = [&](const QStringList& arguments) { return serverProcess(data, arguments); };
  auto cert = server({QStringLiteral("make-cert")});
  ASSERT_TRUE(cert->waitForFinished(20000));

  auto refused =
      server({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--store"),
              QStringLiteral("postgresql://nobody:s3cret@127.0.0.1:1/none")});
  ASSERT_TRUE(refused->waitForFinished(20000));
  const QString said = QString::fromUtf8(refused->readAll());
  EXPECT_EQ(refused->exitCode(), 1);
  EXPECT_TRUE(said.contains(QStringLiteral("cannot reach the database"))) << said.toStdString();
  EXPECT_FALSE(said.contains(QStringLiteral("s3cret"))) << said.toStdString();

  auto serving = server({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                         QStringLiteral("--store"), location});
  SqliteFile tables(location);
  EXPECT_TRUE(waitFor(
      [&] {
        try {
          const std::optional<JobLease::Holder> holder = JobLease::holder(tables);
          return holder && holder->label.startsWith(QStringLiteral("marovine-server"));
        } catch (const Error&) {
          return false;  // its tables are not made yet
        }
      },
      20000))
      << serving->readAll().toStdString();
  EXPECT_FALSE(QFile::exists(data + QStringLiteral("/backend.sqlite")));
  serving->kill();
  serving->waitForFinished(5000);
}

// Two marovine-server processes on one database, as behind a load balancer: a member's write
// through one reaches another member's live query through the other, each checked by the rules
// as its own member, and their transactions on one counter end exact.
TEST_F(PgProcessesTest, TwoServerProcessesOnOneDatabaseServeOneCommunity) {
  const platform::Caller alice = enrolMember(location, QStringLiteral("alice"));
  const platform::Caller bob = enrolMember(location, QStringLiteral("bob"));
  run(store.doc("rooms/r1")
          .set({{"owner_id", alice.uid}, {"participants", Value::array({alice.uid, bob.uid})}}));

  std::vector<Serving> servers;
  QList<std::shared_ptr<platform::remote::RemoteConnection>> connections;
  for (const platform::Caller& caller : {alice, bob}) {
    servers.push_back(startServer(QStringLiteral("server%1").arg(servers.size())));
    const Serving& serving = servers.back();
    ASSERT_FALSE(serving.url.isEmpty());
    connections.append(std::make_shared<platform::remote::RemoteConnection>(
        platform::remote::RemoteConnection::Options{
            serving.url,
            QSslCertificate::fromPath(serving.data + QStringLiteral("/tls/server.crt")),
            std::make_shared<platform::FixedCallerIdentity>(caller)}));
  }
  DocumentStore throughFirst(
      std::make_shared<platform::remote::RemoteStoreBackend>(connections[0]));
  DocumentStore throughSecond(
      std::make_shared<platform::remote::RemoteStoreBackend>(connections[1]));

  QList<QStringList> seen;
  Subscription listening = throughSecond.collection("rooms/r1/messages")
                               .orderBy("at")
                               .snapshots([&](const QuerySnapshot& s) { seen.append(ids(s)); });
  ASSERT_TRUE(waitFor([&] { return seen.size() == 1; }, 20000));
  EXPECT_TRUE(seen.first().isEmpty());
  run(throughFirst.doc("rooms/r1/messages/m1")
          .set({{"sender_id", alice.uid}, {"text", "salut 👋"}, {"at", 1}}));
  ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }, 20000));
  EXPECT_EQ(seen.last(), QStringList{"m1"});
  EXPECT_EQ(errorOf(throughSecond.doc("rooms/r1/messages/m2")
                        .set({{"sender_id", alice.uid}, {"text", "as alice"}, {"at", 2}})),
            "permission-denied")
      << "the second server judges its caller as the member its token proves";

  // Both members count on the room at once, one through each server: their transactions meet,
  // the loser of each meeting tries again, and no increment is lost or made twice.
  constexpr int kEach = 500;
  int finished = 0;
  int attempts = 0;
  for (DocumentStore* through : {&throughFirst, &throughSecond}) {
    spawn([](DocumentStore* store, int* finished, int* attempts) -> QCoro::Task<> {
      const DocumentReference room = store->doc(QStringLiteral("rooms/r1"));
      for (int i = 0; i < kEach; ++i) {
        co_await store->runTransaction(
            [&](Transaction& tx) -> QCoro::Task<> {
              ++*attempts;
              const DocumentSnapshot snap = co_await tx.get(room);
              const Value* n = snap.get(FieldPath("n"));
              tx.update(room, {{"n", (n ? n->toInt() : 0) + 1}});
            },
            TransactionOptions{50});
      }
      ++*finished;
    }(through, &finished, &attempts));
  }
  ASSERT_TRUE(waitFor([&] { return finished == 2; }, 120'000));
  EXPECT_EQ(run(store.doc("rooms/r1").get()).data().value("n"), Value(2 * kEach));
  EXPECT_GT(attempts, 2 * kEach) << "the transactions met";

  for (const Serving& serving : servers) {
    serving.process->terminate();
    serving.process->waitForFinished(5000);
  }
}

// Whether process `pid` has ended: gone, or a zombie its new parent has not reaped yet.
bool processEnded(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray fields = stat.readAll();
  const qsizetype name = fields.lastIndexOf(')');
  const char state = name >= 0 && name + 2 < fields.size() ? fields.at(name + 2) : 'Z';
  return state == 'Z' || state == 'X';
}

// A test program that dies without a word (a crash, a kill) leaves nothing behind: the
// marovine-server processes it started die with it instead of retrying a database that is gone,
// and the cluster's watchdog stops the cluster and removes its folder and the test's folder.
TEST(PgClusterTest, AClusterAndItsServersEndWithTheProgramThatStartedThemWhenItIsKilled) {
  QProcess owner;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("MAROVINE_PG_CLUSTER_OWNER"), QStringLiteral("1"));
  owner.setProcessEnvironment(environment);
  owner.setProcessChannelMode(QProcess::MergedChannels);
  owner.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_also_run_disabled_tests"),
               QStringLiteral("--gtest_filter=PgProcessesTest.DISABLED_KilledOwner")});
  ASSERT_TRUE(owner.waitForFinished(120'000));
  const QString said = QString::fromUtf8(owner.readAll());
  if (said.contains(QStringLiteral("no PostgreSQL to run on"))) GTEST_SKIP() << said.toStdString();
  const QRegularExpressionMatch cluster =
      QRegularExpression(QStringLiteral("cluster (\\S+) (\\S+)")).match(said);
  const QRegularExpressionMatch server =
      QRegularExpression(QStringLiteral("servers (\\d+) (\\d+) (\\S+)")).match(said);
  ASSERT_TRUE(cluster.hasMatch() && server.hasMatch()) << said.toStdString();
  EXPECT_EQ(owner.exitStatus(), QProcess::CrashExit);
  const QByteArray where = cluster.captured(2).toUtf8();
  for (const int pidAt : {1, 2}) {
    const qint64 serverPid = server.captured(pidAt).toLongLong();
    EXPECT_TRUE(QTest::qWaitFor([&] { return processEnded(serverPid); }, 30000))
        << "the server (process " << serverPid << ") outlived the program that started it";
  }
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return PQping(where.constData()) == PQPING_NO_RESPONSE &&
               !QFileInfo::exists(cluster.captured(1)) && !QFileInfo::exists(server.captured(3));
      },
      30000))
      << "the cluster at " << where.toStdString() << " still runs or left its folder, or "
      << server.captured(3).toStdString() << " is left";
}

// The program killed in the test above, once its cluster and two servers serve: one on the
// cluster, and one on a backend file of the workspace, which the cluster's end cannot stop.
TEST_F(PgProcessesTest, DISABLED_KilledOwner) {
  if (!qEnvironmentVariableIsSet("MAROVINE_PG_CLUSTER_OWNER")) GTEST_SKIP();
  const Serving onCluster = startServer(QStringLiteral("server"));
  ASSERT_FALSE(onCluster.url.isEmpty());
  const QString fileData = workspace.path(QStringLiteral("file-server"));
  ASSERT_TRUE(serverProcess(fileData, {QStringLiteral("make-cert")})->waitForFinished(20000));
  const auto onFile =
      serverProcess(fileData, {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
  ASSERT_TRUE(waitFor([&] { return onFile->canReadLine(); }, 20000));
  const mrv::test::PgCluster* cluster = mrv::test::PgCluster::shared(nullptr);
  std::printf("cluster %s %s\nservers %lld %lld %s\n", qPrintable(cluster->root()),
              qPrintable(cluster->adminLocation()),
              static_cast<long long>(onCluster.process->processId()),
              static_cast<long long>(onFile->processId()), qPrintable(workspace.root()));
  std::fflush(stdout);
  ::raise(SIGKILL);
}

}  // namespace
}  // namespace mrv::backend::test
