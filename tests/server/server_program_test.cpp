#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>
#include <memory>

#include <QDateTime>

#include "backend/accounts.h"
#include "backend/sqlite_backend.h"
#include "engine/fake_clock.h"
#include "platform/caller_identity.h"
#include "platform/remote/remote_connection.h"
#include "platform/remote/remote_store.h"
#include "platform/store/document_store.h"
#include "server/self_signed.h"
#include "support/file_modes.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv::server {
namespace {

// The `marovine-server` program itself, started as an operator starts it on the embedded store:
// a settings folder in a temporary workspace, loopback addresses and free ports only.
class ServerProgramTest : public ::testing::Test {
 protected:
  // A running server is stopped as Ctrl+C stops it when the test ends.
  struct Running {
    std::unique_ptr<QProcess> process;
    ~Running() {
      if (process && process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(20000)) process->kill();
      }
    }
  };

  // What a run that ends by itself said and how it ended.
  struct Ended {
    int exitCode = -1;
    bool crashed = true;
    QString said;
  };

  std::unique_ptr<QProcess> start(const QStringList& arguments) const {
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(QStringLiteral(MAROVINE_SERVER_TOOL),
                   QStringList{QStringLiteral("--data"), data} + arguments);
    return process;
  }

  Ended runToEnd(const QStringList& arguments) const {
    const auto process = start(arguments);
    Ended ended;
    if (!process->waitForFinished(30000)) {
      process->kill();
      process->waitForFinished(5000);
      ended.said = QStringLiteral("still running: ") + QString::fromUtf8(process->readAll());
      return ended;
    }
    ended.exitCode = process->exitCode();
    ended.crashed = process->exitStatus() != QProcess::NormalExit;
    ended.said = QString::fromUtf8(process->readAll());
    return ended;
  }

  // The port a started server says it serves on; 0 when it ended or said nothing of it.
  static quint16 servingPort(QProcess& server) {
    QString said;
    const QRegularExpression serving(QStringLiteral(R"(on wss://\S+:(\d+))"));
    while (server.state() != QProcess::NotRunning || server.canReadLine()) {
      if (!server.canReadLine() && !server.waitForReadyRead(20000)) break;
      while (server.canReadLine()) {
        const QString line = QString::fromUtf8(server.readLine());
        said += line;
        if (const auto match = serving.match(line); match.hasMatch())
          return match.captured(1).toUShort();
      }
    }
    ADD_FAILURE() << "the server said no port: " << said.toStdString();
    return 0;
  }

  // A TLS handshake with the server at `address`, trusting `authority` alone and checking that
  // the certificate names `address`, as the app does. Empty when it succeeded; else why not.
  static std::string handshake(const QString& address, quint16 port, const QString& authority,
                               QSslCertificate* presented = nullptr) {
    QSslSocket socket;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(authority));
    socket.setSslConfiguration(tls);
    QString failure;
    QObject::connect(&socket, &QSslSocket::sslErrors, [&](const QList<QSslError>& errors) {
      for (const QSslError& e : errors) failure += e.errorString() + QLatin1Char(';');
    });
    socket.connectToHostEncrypted(address, port);
    if (!socket.waitForEncrypted(20000))
      return (failure.isEmpty() ? socket.errorString() : failure).toStdString();
    if (presented) *presented = socket.peerCertificate();
    return {};
  }

  QString file(const QString& relative) const { return QDir(data).filePath(relative); }

  void write(const QString& relative, const QByteArray& bytes) const {
    QDir().mkpath(QFileInfo(file(relative)).absolutePath());
    QFile out(file(relative));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(bytes);
  }

  test::TempWorkspace workspace;
  const QString data = workspace.path(QStringLiteral("server"));
};

// make-cert names localhost and the loopback addresses besides the hosts asked for, and no
// other; the key is its owner's alone. A client that checks names reaches the server by an address
// the certificate names, and not by one it does not.
TEST_F(ServerProgramTest, MakeCertNamesTheHostsAskedFor) {
  Ended made;
  {
    const test::UmaskScope open(0);  // the key's mode is the program's own doing
    made = runToEnd({QStringLiteral("make-cert"), QStringLiteral("members.example"),
                     QStringLiteral("10.0.0.1"), QStringLiteral("127.0.0.2")});
  }
  ASSERT_EQ(made.exitCode, 0) << made.said.toStdString();
  const QList<QSslCertificate> chain = QSslCertificate::fromPath(file("tls/server.crt"));
  ASSERT_EQ(chain.size(), 1) << made.said.toStdString();
  const auto names = chain.first().subjectAlternativeNames();
  QStringList dns = names.values(QSsl::DnsEntry), ips;
  for (const QString& ip : names.values(QSsl::IpAddressEntry))
    ips.append(QHostAddress(ip).toString());
  dns.sort();
  ips.sort();
  EXPECT_EQ(dns.join(u' ').toStdString(), "localhost members.example");
  EXPECT_EQ(ips.join(u' ').toStdString(), "10.0.0.1 127.0.0.1 127.0.0.2 ::1");
  EXPECT_EQ(test::modeOf(file("tls/server.key")), 0600);

  Running server{start({QStringLiteral("--listen"), QStringLiteral("127.0.0.2:0")})};
  const quint16 port = servingPort(*server.process);
  ASSERT_NE(port, 0);
  EXPECT_EQ(handshake(QStringLiteral("127.0.0.2"), port, file("tls/server.crt")), "");

  // Another pair, naming only what make-cert always names: the same address is refused.
  server.process->terminate();
  ASSERT_TRUE(server.process->waitForFinished(20000));
  ASSERT_EQ(runToEnd({QStringLiteral("make-cert")}).exitCode, 0);
  Running other{start({QStringLiteral("--listen"), QStringLiteral("127.0.0.2:0")})};
  const quint16 otherPort = servingPort(*other.process);
  ASSERT_NE(otherPort, 0);
  EXPECT_NE(handshake(QStringLiteral("127.0.0.2"), otherPort, file("tls/server.crt")), "");
}

// The [tls] settings name the certificate and key, relative to the settings folder: the server
// presents that certificate, and make-cert writes its pair there.
TEST_F(ServerProgramTest, TheTlsSettingsNameTheCertificateAndKey) {
  {
    QSettings ini(file("server.ini"), QSettings::IniFormat);
    ini.setValue(QStringLiteral("tls/certificate"), QStringLiteral("own/chain.pem"));
    ini.setValue(QStringLiteral("tls/key"), QStringLiteral("own/private.pem"));
  }
  const PemPair own = makeSelfSigned({QStringLiteral("own.example"), QStringLiteral("127.0.0.1")});
  write(QStringLiteral("own/chain.pem"), own.certificate);
  write(QStringLiteral("own/private.pem"), own.privateKey);

  Running server{start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")})};
  const quint16 port = servingPort(*server.process);
  ASSERT_NE(port, 0);
  QSslCertificate presented;
  EXPECT_EQ(handshake(QStringLiteral("127.0.0.1"), port, file("own/chain.pem"), &presented), "");
  EXPECT_EQ(presented, QSslCertificate(own.certificate));

  const Ended made = runToEnd({QStringLiteral("make-cert")});
  ASSERT_EQ(made.exitCode, 0) << made.said.toStdString();
  EXPECT_NE(QSslCertificate::fromPath(file("own/chain.pem")).value(0),
            QSslCertificate(own.certificate));
  EXPECT_FALSE(QFile::exists(file("tls/server.crt")));
  EXPECT_FALSE(QFile::exists(file("tls/server.key")));
}

// A certificate or key the server cannot use stops it at its start, naming what is wrong, before
// it listens: no crash, and exit code 1.
TEST_F(ServerProgramTest, AMissingOrBadCertificateStopsTheServerSayingWhy) {
  const PemPair pair = makeSelfSigned({QStringLiteral("127.0.0.1")});
  const PemPair another = makeSelfSigned({QStringLiteral("127.0.0.1")});
  const QByteArray notes = QByteArrayLiteral("Groceries: 牛乳, خبز 🍞\n");
  struct Case {
    const char* name;
    QByteArray certificate;  // empty: no file
    QByteArray key;
    const char* says;
  };
  const Case cases[] = {
      {"no pair at all", {}, {}, "tls/server.crt: cannot be read"},
      {"no key", pair.certificate, {}, "tls/server.key: cannot be read"},
      {"text in place of the certificate", notes, pair.privateKey, "hold no PEM certificate"},
      {"text in place of the key", pair.certificate, notes, "hold no PEM certificate"},
      {"the key of another certificate", pair.certificate, another.privateKey,
       "the key does not belong to the certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(file("tls")).removeRecursively();
    if (!c.certificate.isEmpty()) write(QStringLiteral("tls/server.crt"), c.certificate);
    if (!c.key.isEmpty()) write(QStringLiteral("tls/server.key"), c.key);
    const Ended ended = runToEnd({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    EXPECT_FALSE(ended.crashed) << ended.said.toStdString();
    EXPECT_EQ(ended.exitCode, 1) << ended.said.toStdString();
    EXPECT_TRUE(ended.said.startsWith(QStringLiteral("marovine-server: ")))
        << ended.said.toStdString();
    EXPECT_TRUE(ended.said.contains(QLatin1String(c.says))) << ended.said.toStdString();
    EXPECT_FALSE(ended.said.contains(QStringLiteral("serving"))) << ended.said.toStdString();
  }
}

// --listen binds the address it names, and only that one; what is no address and port, or an
// address and port another server holds, stops the program saying so.
TEST_F(ServerProgramTest, ListenBindsTheAddressItNames) {
  ASSERT_EQ(runToEnd({QStringLiteral("make-cert"), QStringLiteral("127.0.0.2")}).exitCode, 0);
  Running server{start({QStringLiteral("--listen"), QStringLiteral("127.0.0.2:0")})};
  const quint16 port = servingPort(*server.process);
  ASSERT_NE(port, 0);
  EXPECT_EQ(handshake(QStringLiteral("127.0.0.2"), port, file("tls/server.crt")), "");
  QTcpSocket elsewhere;
  elsewhere.connectToHost(QStringLiteral("127.0.0.1"), port);
  EXPECT_FALSE(elsewhere.waitForConnected(5000)) << "reached on 127.0.0.1";
  EXPECT_EQ(elsewhere.error(), QAbstractSocket::ConnectionRefusedError);

  const struct {
    QString listen;
    const char* says;
  } refused[] = {
      {QStringLiteral("localhost:8443"), "--listen takes an IP address and a port"},
      {QStringLiteral("127.0.0.2"), "--listen takes an IP address and a port"},
      {QStringLiteral("127.0.0.2:70000"), "--listen takes an IP address and a port"},
      {QStringLiteral("127.0.0.2:%1").arg(port), "cannot listen on 127.0.0.2"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.listen.toStdString());
    const Ended ended = runToEnd({QStringLiteral("--listen"), c.listen});
    EXPECT_FALSE(ended.crashed) << ended.said.toStdString();
    EXPECT_EQ(ended.exitCode, 1) << ended.said.toStdString();
    EXPECT_TRUE(ended.said.contains(QLatin1String(c.says))) << ended.said.toStdString();
  }
  EXPECT_EQ(handshake(QStringLiteral("127.0.0.2"), port, file("tls/server.crt")), "")
      << "the first server still serves";
}

// The program killed mid-conversation (SIGKILL: no time to answer or tidy up) and started again
// on its data folder and port, with two members' apps in a room: every write it acknowledged is
// there, the live query resumes telling each message once, and the writes queued while it was
// down land once, in the order made.
TEST_F(ServerProgramTest, KilledAndStartedAgainLosesNoAcknowledgedWrite) {
  using namespace platform::store;
  using platform::remote::RemoteConnection;
  FakeClock fakeClock;  // the apps' waits between attempts; the server keeps its own time
  const ClockOverride clockOverride{fakeClock};
  ASSERT_EQ(runToEnd({QStringLiteral("make-cert")}).exitCode, 0);
  const QString backendFile = file(QStringLiteral("backend.sqlite"));
  backend::Accounts accounts(backendFile, {backend::PasswordHashCost::Minimal, {}});
  // Tokens by the server's clock, which is the machine's.
  const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000;
  const auto signUp = [&](const QString& name) {
    const auto session =
        accounts.createUserWithEmail(name + QStringLiteral("@example.org"), "secret-1", now);
    return platform::Caller{session.user.uid, accounts.getIdToken(session.token, now).token};
  };
  const platform::Caller alice = signUp(QStringLiteral("alice"));
  const platform::Caller bob = signUp(QStringLiteral("bob"));
  const QString messages = QStringLiteral("rooms/r1/messages/");
  const auto message = [](const platform::Caller& sender, const QString& text, qint64 at) {
    return MapValue{{"sender_id", sender.uid}, {"text", text}, {"at", at}};
  };
  DocumentStore admin(std::make_shared<backend::SqliteBackend>(backendFile));
  test::await(
      admin.doc("rooms/r1")
          .set({{"owner_id", alice.uid}, {"participants", Value::array({alice.uid, bob.uid})}}));

  Running server{start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")})};
  const quint16 port = servingPort(*server.process);
  ASSERT_NE(port, 0);
  const auto appOf = [&](const platform::Caller& member, const QString& profile) {
    return std::make_shared<RemoteConnection>(RemoteConnection::Options{
        QUrl(QStringLiteral("wss://127.0.0.1:%1").arg(port)),
        QSslCertificate::fromPath(file(QStringLiteral("tls/server.crt"))),
        std::make_shared<platform::FixedCallerIdentity>(member),
        workspace.path(profile + QStringLiteral("/remote_commits.json"))});
  };
  const auto aliceLink = appOf(alice, QStringLiteral("alice"));
  const auto bobLink = appOf(bob, QStringLiteral("bob"));
  DocumentStore aliceStore(std::make_shared<platform::remote::RemoteStoreBackend>(aliceLink));
  DocumentStore bobStore(std::make_shared<platform::remote::RemoteStoreBackend>(bobLink));
  QMap<QString, int> added;      // how often bob's view told each message as added
  QMap<QString, QString> shown;  // bob's view: message id -> text
  const auto room = bobStore.collection(messages.chopped(1))
                        .orderBy("at")
                        .snapshots([&](const QuerySnapshot& snapshot) {
                          for (const auto& change : snapshot.docChanges()) {
                            const QString id = change.document.id();
                            if (change.type == DocumentChange::Type::Removed) {
                              shown.remove(id);
                              continue;
                            }
                            if (change.type == DocumentChange::Type::Added) ++added[id];
                            shown[id] = change.document.get("text")->toString();
                          }
                        });
  for (int i = 1; i <= 4; ++i)
    test::await(aliceStore.doc(messages + QStringLiteral("m%1").arg(i))
                    .set(message(alice, QStringLiteral("message %1 💬").arg(i), i)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() == 4; }, 10000));
  // Acknowledged, and the server gone at once: bob may not have been told of it yet.
  test::await(aliceStore.doc(messages + "m5").set(message(alice, QStringLiteral("كلمة"), 5)));
  server.process->kill();
  ASSERT_TRUE(server.process->waitForFinished(10000));
  const auto offline = [](const RemoteConnection& link) {
    return link.state() != platform::BackendLink::State::Online;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return offline(*aliceLink) && offline(*bobLink); }, 10000));

  // Made while it is down: the edit only applies after the message it edits.
  auto six = aliceStore.doc(messages + "m6").set(message(alice, QStringLiteral("six"), 6));
  auto edit = aliceStore.doc(messages + "m6").update({{"text", "six, edited"}});
  auto seven = aliceStore.doc(messages + "m7").set(message(alice, QStringLiteral("七"), 7));
  auto bobs = bobStore.doc(messages + "m8").set(message(bob, QStringLiteral("bob's"), 8));

  Running again{start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port)})};
  ASSERT_EQ(servingPort(*again.process), port);
  for (int tick = 0; tick < 60 && (offline(*aliceLink) || offline(*bobLink)); ++tick) {
    fakeClock.advance(std::chrono::seconds(1));
    QTest::qWait(20);
  }
  test::await(std::move(six));
  test::await(std::move(edit));
  test::await(std::move(seven));
  test::await(std::move(bobs));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return shown.size() == 8 && shown.value("m6") == QLatin1String("six, edited"); },
      10000))
      << QStringList(shown.keys()).join(u' ').toStdString();

  const QList<DocumentSnapshot> stored =
      test::await(admin.collection(messages.chopped(1)).orderBy("at").get()).docs();
  QMap<QString, QString> onServer;
  for (const DocumentSnapshot& d : stored) onServer[d.id()] = d.get("text")->toString();
  EXPECT_EQ(onServer.value("m5"), QStringLiteral("كلمة")) << "acknowledged before the kill";
  EXPECT_EQ(onServer.value("m6"), QStringLiteral("six, edited")) << "in the order made";
  EXPECT_EQ(onServer, shown) << "bob's view is the server's";
  for (auto it = added.begin(); it != added.end(); ++it)
    EXPECT_EQ(it.value(), 1) << it.key().toStdString() << " told more than once";
}

}  // namespace
}  // namespace mrv::server
