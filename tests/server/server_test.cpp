#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>
#include <thread>

#include "backend/accounts.h"
#include "backend/config_table.h"
#include "backend/file_store.h"
#include "backend/push_queue.h"
#include "backend/sqlite_backend.h"
#include "backend/sqlite_file.h"
#include "engine/error.h"
#include "engine/error_sink.h"
#include "engine/fake_clock.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"
#include "platform/auth/auth_caller_identity.h"
#include "platform/config/remote_config.h"
#include "platform/remote/remote_connection.h"
#include "platform/remote/remote_services.h"
#include "platform/remote/remote_store.h"
#include "platform/remote/wire.h"
#include "platform/store/document_limits.h"
#include "platform/store/document_store.h"
#include "support/cuttable_link.h"
#include "support/file_modes.h"
#include "support/forwarding_auth_backend.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv::server {
namespace {

using namespace platform::store;
using platform::remote::RemoteConnection;
using platform::remote::RemoteStoreBackend;
using test::LoopbackServer;

// A client that speaks the protocol by hand, to send what the app's adapter never would.
class RawClient {
 public:
  explicit RawClient(const QUrl& url) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromData(LoopbackServer::pem().certificate));
    m_socket.setSslConfiguration(tls);
    m_socket.setMaxAllowedIncomingMessageSize(64 * 1024 * 1024);
    QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
      m_received.append(QJsonDocument::fromJson(text.toUtf8()).object());
    });
    QObject::connect(&m_socket, &QWebSocket::disconnected, [this] { m_closed = true; });
    m_socket.open(url);
    connected = QTest::qWaitFor(
        [this] { return m_closed || m_socket.state() == QAbstractSocket::ConnectedState; }, 10000);
    connected = connected && !m_closed;
  }

  void sendText(const QString& text) { m_socket.sendTextMessage(text); }
  void send(QJsonObject message) {
    message.insert(QStringLiteral("id"), QString::number(m_nextId++));
    sendText(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
  }
  // The answer to the last request sent.
  QJsonObject answer() {
    const QString id = QString::number(m_nextId - 1);
    QJsonObject found;
    (void)QTest::qWaitFor(
        [&] {
          for (const auto& m : std::as_const(m_received))
            if (m.value(QStringLiteral("id")).toString() == id) {
              found = m;
              return true;
            }
          return false;
        },
        10000);
    return found;
  }
  QString errorCode() {
    return answer().value(QStringLiteral("error")).toObject().value("code").toString();
  }
  QList<QJsonObject> eventsOf(const QString& kind) const {
    QList<QJsonObject> found;
    for (const auto& m : m_received)
      if (m.value(QStringLiteral("event")).toString() == kind) found.append(m);
    return found;
  }
  int events(const QString& kind) const { return int(eventsOf(kind).size()); }
  bool waitClosed(int ms = 10000) {
    return QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; },
                           ms);
  }
  bool isOpen() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
  QWebSocket& socket() { return m_socket; }

  bool connected = false;

 private:
  QWebSocket m_socket;
  bool m_closed = false;
  QList<QJsonObject> m_received;
  qint64 m_nextId = 1;
};

// A server whose every message the test writes, to split what the real one sends together: it
// takes the app's connection, answers its pings and token, and keeps what else it asked for.
class ScriptedServer {
 public:
  ScriptedServer()
      : m_server(QStringLiteral("scripted"), QWebSocketServer::SecureMode),
        m_connection(std::make_shared<RemoteConnection>(
            RemoteConnection::Options{QUrl(QStringLiteral("wss://127.0.0.1:%1").arg(listen())),
                                      QSslCertificate::fromData(LoopbackServer::pem().certificate),
                                      {}})) {}

  std::shared_ptr<RemoteConnection> connection() const { return m_connection; }

  // The first request of `op` not taken yet.
  QJsonObject take(const QString& op) {
    QJsonObject found;
    (void)QTest::qWaitFor(
        [&] {
          for (qsizetype i = 0; i < m_asked.size(); ++i)
            if (m_asked[i].value(QStringLiteral("op")).toString() == op) {
              found = m_asked.takeAt(i);
              return true;
            }
          return false;
        },
        10000);
    return found;
  }
  void send(const QJsonObject& message) {
    m_socket->sendTextMessage(QString::fromUtf8(platform::remote::toFrame(message)));
  }
  void answer(const QJsonObject& request, const QJsonValue& result) {
    send({{"id", request.value("id")}, {"result", result}});
  }
  // As a network that drops: the app's connection is gone, and what it asked for with it.
  void dropConnection() {
    m_asked.clear();
    m_socket->abort();
  }
  // Waits until `count` requests are there that the test has not taken.
  bool waitAsked(qsizetype count) {
    return QTest::qWaitFor([&] { return m_asked.size() >= count; }, 10000);
  }
  // The ops of the requests not taken yet, in the order they came.
  QStringList askedInOrder() const {
    QStringList ops;
    for (const auto& m : m_asked) ops.append(m.value(QStringLiteral("op")).toString());
    return ops;
  }
  // Returns once the app has read everything sent before: its read, sent after them, is
  // answered after them on the one socket.
  void waitRead(DocumentStore& store) {
    auto reading = store.doc("probe/p").get();
    answer(take(QStringLiteral("get")), platform::remote::encodeDocument({"probe/p"}));
    test::await(std::move(reading));
    QCoreApplication::processEvents();  // what the app told on the next turn
  }

 private:
  quint16 listen() {
    m_server.setSslConfiguration(
        tlsFromPem(LoopbackServer::pem().certificate, LoopbackServer::pem().privateKey));
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QWebSocketServer::newConnection, [this] {
      m_socket = m_server.nextPendingConnection();
      QObject::connect(m_socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
        const QJsonObject message = platform::remote::fromFrame(text.toUtf8());
        const QString op = message.value(QStringLiteral("op")).toString();
        if (op == QLatin1String("ping") || op == QLatin1String("auth"))
          answer(message, QJsonValue::Null);
        else
          m_asked.append(message);
      });
    });
    return m_server.serverPort();
  }

  QWebSocketServer m_server;
  QWebSocket* m_socket = nullptr;
  QList<QJsonObject> m_asked;
  std::shared_ptr<RemoteConnection> m_connection;
};

class ServerTest : public ::testing::Test, protected test::TaskHelpers {
 protected:
  ServerTest() : accounts(workspace.backendFile(), {backend::PasswordHashCost::Minimal, {}}) {}

  // A member and a fresh ID token of it (on the fake clock).
  std::pair<QString, QString> member(const QString& name) {
    if (!sessions.contains(name))
      sessions.insert(
          name, accounts.createUserWithEmail(name + QStringLiteral("@example.org"),
                                             QStringLiteral("secret-1"), clock().nowMicros()));
    const auto& session = sessions[name];
    return {session.user.uid, accounts.getIdToken(session.token, clock().nowMicros()).token};
  }

  // Time passes as the app's pacing and the server's rates see it, until `done` (at most a minute),
  // a tenth of a second for each `realMs` of the machine's: work that takes the machine long (large
  // writes) needs it to pass no faster than the pings that keep a connection alive can travel.
  bool advanceUntil(const std::function<bool()>& done, int realMs = 5) {
    for (int tick = 0; tick < 600 && !done(); ++tick) {
      fakeClock.advance(std::chrono::milliseconds(100));
      QTest::qWait(realMs);
    }
    return done();
  }

  // What the backend's own rights see.
  DocumentStore admin() {
    return DocumentStore(std::make_shared<backend::SqliteBackend>(workspace.backendFile()));
  }

  FakeClock fakeClock;
  ClockOverride clockOverride{fakeClock};
  test::TempWorkspace workspace;
  backend::Accounts accounts;
  QHash<QString, platform::auth::Session> sessions;
};

QJsonObject op(const char* name, QJsonObject fields = {}) {
  fields.insert(QStringLiteral("op"), QLatin1String(name));
  return fields;
}

// Each abuse closes the connection that made it, and no other: a bystander's request still works.
TEST_F(ServerTest, AnAbusiveConnectionIsClosedAloneAndOthersCarryOn) {
  ServerLimits limits;
  limits.maxMessageBytes = 64 * 1024;
  limits.messageBurst = 20;
  limits.messagesPerSecond = 10;
  limits.bytesPerSecond = 1024;
  limits.byteWindowSeconds = 1;  // the window still holds one message of the largest size
  LoopbackServer server(workspace.backendFile(), backend::AccessRules::builtIn(), limits);
  struct Case {
    const char* abuse;
    std::function<void(RawClient&)> act;
    int closeCode;
    const char* reason = "";
  };
  const Case cases[] = {
      {"text that is no JSON", [](RawClient& c) { c.sendText(QStringLiteral("{not json")); }, 1008,
       "malformed"},
      {"a message with no id", [](RawClient& c) { c.sendText(QStringLiteral(R"({"op":"ping"})")); },
       1008, "malformed"},
      {"a binary frame",
       [](RawClient& c) { c.socket().sendBinaryMessage(QByteArray("\x01\x02", 2)); }, 1003},
      {"a message past the size limit",
       [](RawClient& c) {
         c.send(op("ping", {{"pad", QString(100 * 1024, QLatin1Char('x'))}}));
       },
       1009},
      {"a flood of messages",
       [](RawClient& c) {
         for (int i = 0; i < 200; ++i) c.send(op("ping"));
       },
       1008, "too many messages"},
      {"a flood of bytes in a few messages, each within the size limit",
       [](RawClient& c) {
         for (int i = 0; i < 3; ++i)
           c.send(op("ping", {{"pad", QString(20 * 1024, QChar(0x6587))}}));  // 3 bytes each
       },
       1008, "too many bytes"},
  };
  RawClient bystander(server.url());
  ASSERT_TRUE(bystander.connected);
  for (const Case& c : cases) {
    RawClient abuser(server.url());
    ASSERT_TRUE(abuser.connected) << c.abuse;
    c.act(abuser);
    EXPECT_TRUE(abuser.waitClosed()) << c.abuse;
    EXPECT_EQ(int(abuser.socket().closeCode()), c.closeCode) << c.abuse;
    EXPECT_TRUE(abuser.socket().closeReason().contains(QLatin1String(c.reason)))
        << c.abuse << ": " << abuser.socket().closeReason().toStdString();
    bystander.send(op("get", {{"path", "users/someone"}}));
    EXPECT_TRUE(bystander.answer().contains(QStringLiteral("result"))) << c.abuse;
    fakeClock.advance(std::chrono::seconds(10));  // the bystander's rate refills
  }
  EXPECT_TRUE(bystander.isOpen());
}

// What a connection may ask for is bounded by the server itself, whatever client sends it: the
// request past a bound fails, and the connection goes on.
TEST_F(ServerTest, RequestsPastTheServersBoundsAreRefused) {
  const auto [uid, token] = member(QStringLiteral("ann"));
  ServerLimits limits;
  limits.maxListens = 2;
  limits.maxPushReceivers = 1;
  LoopbackServer server(workspace.backendFile(), LoopbackServer::openRules(), limits);
  const QString bigText =
      QStringLiteral("長い") + QString(platform::store::kMaxDocumentBytes, QLatin1Char('x'));
  const QJsonObject device{{"token", "tok-a"}, {"secret", "secret-a"}};
  struct Case {
    const char* ask;
    QJsonObject allowed;  // sent up to its bound first
    int bound;
    QJsonObject refused;
    const char* code;
  };
  const Case cases[] = {
      {"a document past the size limit",
       {},
       0,
       op("commit", {{"commitId", "c-big"},
                     {"writes", platform::remote::encodeWrites(
                                    {makeSetWrite("notes/big", {{"t", bigText}})})}}),
       "invalid-argument"},
      {"a listen past the cap", op("listen", {{"path", "notes/a"}}), limits.maxListens,
       op("listen", {{"path", "notes/b"}, {"listen", "99"}}), "resource-exhausted"},
      {"a push receiver past the cap", op("push.receive", {{"device", device}}),
       limits.maxPushReceivers, op("push.receive", {{"receiver", "99"}, {"device", device}}),
       "resource-exhausted"},
  };
  for (const Case& c : cases) {
    RawClient client(server.url());
    ASSERT_TRUE(client.connected) << c.ask;
    client.send(op("auth", {{"idToken", token}}));
    ASSERT_TRUE(client.answer().contains("result")) << c.ask;
    for (int i = 0; i < c.bound; ++i) {
      QJsonObject allowed = c.allowed;
      allowed.insert(QStringLiteral("listen"), QString::number(i + 1));
      allowed.insert(QStringLiteral("receiver"), QString::number(i + 1));
      client.send(allowed);
      ASSERT_TRUE(client.answer().contains("result")) << c.ask << " " << i;
    }
    client.send(c.refused);
    EXPECT_EQ(client.errorCode(), c.code) << c.ask;
    client.send(op("get", {{"path", "notes/a"}}));
    EXPECT_TRUE(client.answer().contains("result")) << c.ask << ": the connection goes on";
  }
  EXPECT_FALSE(run(admin().doc("notes/big").get()).exists());
}

TEST_F(ServerTest, ASilentConnectionIsClosedAfterTheIdleTime) {
  LoopbackServer server(workspace.backendFile());
  RawClient idle(server.url());
  ASSERT_TRUE(idle.connected);
  fakeClock.advance(ServerLimits{}.idleTimeout - std::chrono::seconds(1));
  QTest::qWait(50);
  EXPECT_TRUE(idle.isOpen());
  fakeClock.advance(std::chrono::seconds(2));
  EXPECT_TRUE(idle.waitClosed());
}

// A full server closes a new connection at once with its reason; the app stays offline meanwhile,
// keeps backing off, and gets in once a place is free.
TEST_F(ServerTest, AFullServerRefusesNewConnectionsUntilAPlaceIsFree) {
  ServerLimits limits;
  limits.maxConnections = 1;
  LoopbackServer server(workspace.backendFile(), backend::AccessRules::builtIn(), limits);
  auto first = server.connect();
  ASSERT_TRUE(LoopbackServer::waitOnline(*first));

  RawClient refused(server.url());
  ASSERT_TRUE(refused.waitClosed());
  EXPECT_EQ(int(refused.socket().closeCode()), kCloseTryAgainLater);
  EXPECT_TRUE(refused.socket().closeReason().contains(QStringLiteral("connection limit")));

  const auto waiting = server.connect();
  bool everOnline = false;
  QObject::connect(waiting.get(), &RemoteConnection::stateChanged, [&] {
    everOnline = everOnline || waiting->state() == platform::BackendLink::State::Online;
  });
  for (int retry = 0; retry < 3; ++retry) {
    fakeClock.advance(RemoteConnection::kLongestRetry);
    QTest::qWait(200);
  }
  EXPECT_FALSE(everOnline);
  EXPECT_EQ(server.server()->connectionCount(), 1);

  first.reset();
  fakeClock.advance(RemoteConnection::kLongestRetry + RemoteConnection::kLongestRetry / 4);
  EXPECT_TRUE(LoopbackServer::waitOnline(*waiting));
}

// One host holds at most its share of the server's places (loopback as any other): one more
// connection from its address is refused with the reason, the ones it holds go on, and a place it
// frees can be taken again.
TEST_F(ServerTest, OneAddressHoldsAtMostItsShareOfConnections) {
  ServerLimits limits;
  limits.maxConnectionsPerAddress = 2;
  LoopbackServer server(workspace.backendFile(), backend::AccessRules::builtIn(), limits);
  RawClient first(server.url());
  RawClient second(server.url());
  ASSERT_TRUE(first.connected && second.connected);

  RawClient refused(server.url());
  ASSERT_TRUE(refused.waitClosed());
  EXPECT_EQ(int(refused.socket().closeCode()), kCloseTryAgainLater);
  EXPECT_TRUE(refused.socket().closeReason().contains(QStringLiteral("your address")))
      << refused.socket().closeReason().toStdString();
  first.send(op("ping"));
  EXPECT_TRUE(first.answer().contains(QStringLiteral("result")));

  second.socket().close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.server()->connectionCount() == 1; }, 10000));
  RawClient third(server.url());
  ASSERT_TRUE(third.connected);
  third.send(op("ping"));
  EXPECT_TRUE(third.answer().contains(QStringLiteral("result")));
}

// A server that takes the connection and then closes it at once (here for what the app sends it)
// is not hammered: the app's waits between attempts keep growing as if it never got in.
TEST_F(ServerTest, AConnectionClosedSoonAfterItWasTakenKeepsBackingOff) {
  ServerLimits limits;
  limits.messageBurst = 2;  // the ping and the token; the listen is one too many
  limits.messagesPerSecond = 0.001;
  LoopbackServer server(workspace.backendFile(), LoopbackServer::openRules(), limits);
  const auto connection = server.connect();
  int taken = 0;
  QObject::connect(connection.get(), &RemoteConnection::stateChanged, [&] {
    if (connection->state() == platform::BackendLink::State::Online) ++taken;
  });
  const Subscription listening =
      connection->listen({{"path", "notes/a"}}, [](const QJsonObject&) {});
  for (int tick = 0; tick < 300; ++tick) {  // 30 s
    fakeClock.advance(std::chrono::milliseconds(100));
    QTest::qWait(5);
  }
  // Waits of 0.5, 1, 2, 4, 8 and 16 s (and a quarter more at most) fit six attempts in 30 s.
  EXPECT_GE(taken, 2);
  EXPECT_LE(taken, 7);
}

// The caller is whoever the connection's token proves, checked by the rules: no token is a
// visitor, a token that no longer proves anyone is refused, a refreshed one works again.
TEST_F(ServerTest, TheCallerIsWhoTheTokenProvesUntilItExpires) {
  const auto [uid, token] = member(QStringLiteral("alice"));
  run(admin().doc("secrets/" + uid).set({{"android_notification_token", "t-a"}}));
  ServerLimits patient;  // the connection outlives the token here
  patient.idleTimeout = std::chrono::hours(2);
  LoopbackServer server(workspace.backendFile(), backend::AccessRules::builtIn(), patient);
  RawClient client(server.url());
  ASSERT_TRUE(client.connected);

  client.send(op("get", {{"path", "secrets/" + uid}}));
  EXPECT_EQ(client.errorCode(), "permission-denied") << "no token";

  client.send(op("auth", {{"idToken", token}}));
  EXPECT_EQ(client.answer().value("result").toObject().value("uid").toString(), uid);
  client.send(op("get", {{"path", "secrets/" + uid}}));
  EXPECT_TRUE(client.answer().value("result").toObject().value("exists").toBool());

  client.send(op("auth", {{"idToken", "forged." + token}}));
  EXPECT_EQ(client.errorCode(), "unauthenticated");
  client.send(op("get", {{"path", "secrets/" + uid}}));
  EXPECT_EQ(client.errorCode(), "unauthenticated") << "a forged token";

  client.send(op("auth", {{"idToken", token}}));
  fakeClock.advance(std::chrono::milliseconds(backend::Accounts::kIdTokenLifetimeMillis + 1000));
  client.send(op("get", {{"path", "secrets/" + uid}}));
  EXPECT_EQ(client.errorCode(), "unauthenticated") << "an expired token";

  client.send(op("auth", {{"idToken", member(QStringLiteral("alice")).second}}));
  client.send(op("get", {{"path", "secrets/" + uid}}));
  EXPECT_TRUE(client.answer().value("result").toObject().value("exists").toBool())
      << "a refreshed token";
}

// Another member's token on a connection ends what the first member started on it: nothing of
// the first member's reaches the second.
TEST_F(ServerTest, AnotherMembersTokenEndsTheFirstMembersListens) {
  const auto [alice, aliceToken] = member(QStringLiteral("alice"));
  const auto [bob, bobToken] = member(QStringLiteral("bob"));
  run(admin().doc("secrets/" + alice).set({{"android_notification_token", "t-1"}}));
  LoopbackServer server(workspace.backendFile());
  RawClient client(server.url());
  ASSERT_TRUE(client.connected);
  client.send(op("auth", {{"idToken", aliceToken}}));
  client.send(op("listen", {{"listen", "7"}, {"path", "secrets/" + alice}}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.events("doc") == 1; }, 10000));

  client.send(op("auth", {{"idToken", bobToken}}));
  EXPECT_EQ(client.answer().value("result").toObject().value("uid").toString(), bob);
  run(admin().doc("secrets/" + alice).set({{"android_notification_token", "t-2"}}));
  client.send(op("get", {{"path", "secrets/" + alice}}));
  EXPECT_EQ(client.errorCode(), "permission-denied");
  QTest::qWait(300);
  EXPECT_EQ(client.events("doc"), 1);
}

// A commit sent again under its id (its answer was lost with the connection) is not applied twice,
// also by a server that died after applying it and before answering.
TEST_F(ServerTest, ACommitSentTwiceUnderOneIdLandsOnce) {
  LoopbackServer server(workspace.backendFile(), LoopbackServer::openRules());
  const QJsonObject commit =
      op("commit",
         {{"commitId", "c-1"},
          {"writes", platform::remote::encodeWrites({makeUpdateWrite(
                         "counters/a", {{FieldPath("n"), FieldValue::increment(qint64(1))}})})}});
  run(admin().doc("counters/a").set({{"n", 0}}));
  const auto counted = [&] { return run(admin().doc("counters/a").get()).get("n")->toInt(); };
  {
    RawClient client(server.url());
    ASSERT_TRUE(client.connected);
    client.send(commit);
    ASSERT_TRUE(QTest::qWaitFor([&] { return counted() == 1; }, 10000));
    server.kill();  // applied, and gone before (or while) it answers
  }
  server.start();
  RawClient client(server.url());
  ASSERT_TRUE(client.connected);
  for (int resend = 0; resend < 2; ++resend) {
    client.send(commit);
    EXPECT_TRUE(client.answer().contains("result")) << resend;
  }
  EXPECT_EQ(counted(), 1);
}

// The app's own increment is seen once when the server's event showing it and the commit's answer
// come in separate reads, in either order: never laid over a state that already holds it, never
// taken off before a state that holds it has come. Also when the answer was lost with the
// connection and the commit goes out again after the reconnect: the server may have applied it
// already, and the listens' fresh states show it, so the commit goes out before them and their
// first state names it.
TEST_F(ServerTest, AnOwnWriteIsShownOnceWhateverReadBringsItsEcho) {
  ScriptedServer server;
  const auto connection = server.connection();
  DocumentStore store(std::make_shared<RemoteStoreBackend>(connection));
  ASSERT_TRUE(LoopbackServer::waitOnline(*connection));
  const auto counter = [](qint64 n, qint64 version) {
    return platform::remote::encodeDocument(
        {QStringLiteral("counters/a"), true, {{QStringLiteral("n"), Value(n)}}, version});
  };

  QList<qint64> byDocument;
  QList<qint64> byQuery;
  auto document = store.doc("counters/a").snapshots([&](const DocumentSnapshot& snapshot) {
    byDocument.append(snapshot.get("n")->toInt());
  });
  auto query = store.collection("counters").snapshots([&](const QuerySnapshot& snapshot) {
    for (const auto& d : snapshot.docs()) byQuery.append(d.get("n")->toInt());
  });
  // A listen keeps its id when it is asked for again after a reconnect.
  QString documentListen;
  QString queryListen;
  for (int i = 0; i < 2; ++i) {
    const QJsonObject listen = server.take(QStringLiteral("listen"));
    (listen.contains("path") ? documentListen : queryListen) = listen.value("listen").toString();
  }
  const auto echo = [&](qint64 n, const QString& commitId) {
    QJsonObject doc{{"event", "doc"}, {"listen", documentListen}, {"doc", counter(n, n + 1)}};
    QJsonObject found{{"event", "query"},
                      {"listen", queryListen},
                      {"paths", QJsonArray{"counters/a"}},
                      {"docs", QJsonArray{counter(n, n + 1)}}};
    if (!commitId.isEmpty()) {
      doc.insert("commit", commitId);
      found.insert("commit", commitId);
    }
    server.send(doc);
    server.send(found);
  };
  echo(0, {});
  server.waitRead(store);

  struct Case {
    const char* name;
    bool eventFirst;
    bool answerLost;  // the connection drops before the answer; the server had applied it
  };
  const Case cases[] = {
      {"the event, then the answer", true, false},
      {"the answer, then an event", false, false},
      {"after a reconnect: the fresh state, then the answer", true, true},
      {"after a reconnect: the answer, then the fresh state", false, true},
  };
  for (const Case& c : cases) {
    const qint64 before = byDocument.last();
    auto increment = store.doc("counters/a").update({{"n", FieldValue::increment(qint64(1))}});
    QJsonObject commit = server.take(QStringLiteral("commit"));
    bool commitNamed = true;
    server.waitRead(store);
    if (c.answerLost) {
      server.dropConnection();
      ASSERT_TRUE(QTest::qWaitFor(
          [&] { return connection->state() == platform::BackendLink::State::Offline; }, 10000));
      // The connection came back only moments ago in the case before: this wait is the second.
      fakeClock.advance(RemoteConnection::kFirstRetry * 3);
      ASSERT_TRUE(server.waitAsked(3)) << c.name;
      // As the server does: a listen's fresh state names the connection's newest commit, which a
      // listen asked for before the commit came cannot name.
      commitNamed = server.askedInOrder().first() == QLatin1String("commit");
      const QJsonObject again = server.take(QStringLiteral("commit"));
      EXPECT_EQ(again.value("commitId"), commit.value("commitId")) << c.name;
      commit = again;
      for (int i = 0; i < 2; ++i) server.take(QStringLiteral("listen"));
    }
    const QString commitId = commit.value("commitId").toString();
    if (c.eventFirst) {
      echo(before + 1, commitNamed ? commitId : QString());
      server.waitRead(store);
      server.answer(commit, QJsonValue::Null);
    } else {
      server.answer(commit, QJsonValue::Null);
      server.waitRead(store);
      // After the answer: it shows the commit without naming it, or names it as the connection's
      // newest (a fresh state after the commit went out again).
      echo(before + 1, c.answerLost && commitNamed ? commitId : QString());
    }
    run(std::move(increment));
    server.waitRead(store);
    EXPECT_EQ(byDocument.mid(byDocument.indexOf(before)), (QList<qint64>{before, before + 1}))
        << c.name;
    EXPECT_EQ(byQuery.mid(byQuery.indexOf(before)), (QList<qint64>{before, before + 1})) << c.name;
  }
}

// The server names, in a listen's event, the newest commit of the connection that it shows, and
// sends it before that commit's answer.
TEST_F(ServerTest, AnEventNamesTheCommitItShowsBeforeItsAnswer) {
  LoopbackServer server(workspace.backendFile(), LoopbackServer::openRules());
  run(admin().doc("counters/a").set({{"n", 0}}));
  RawClient client(server.url());
  ASSERT_TRUE(client.connected);
  client.send(op("listen", {{"listen", "1"}, {"path", "counters/a"}}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.events("doc") == 1; }, 10000));
  EXPECT_FALSE(client.eventsOf("doc").first().contains("commit")) << "no commit made yet";
  for (const char* commitId : {"c-1", "c-2"}) {
    client.send(op(
        "commit",
        {{"commitId", commitId},
         {"writes", platform::remote::encodeWrites({makeUpdateWrite(
                        "counters/a", {{FieldPath("n"), FieldValue::increment(qint64(1))}})})}}));
    ASSERT_TRUE(client.answer().contains("result"));
    // Read when the answer came: the event was there already.
    const QJsonObject last = client.eventsOf("doc").last();
    EXPECT_EQ(last.value("commit").toString(), commitId);
    const Value* n = platform::remote::decodeDocument(last.value("doc")).data.find("n");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->toInt(), client.events("doc") - 1) << "one event per commit, showing it";
  }
}

// An upload nobody finishes is removed once it has had no piece for a day, by the running server
// and by one that starts after it was given up; one that goes on keeps its bytes.
TEST_F(ServerTest, AnUploadLeftUnfinishedIsRemovedAfterADay) {
  const QString uid = member(QStringLiteral("ann")).first;
  auto server = std::make_unique<LoopbackServer>(workspace.backendFile());
  const QDir uploads(QFileInfo(workspace.backendFile()).absolutePath() +
                     QStringLiteral("/uploads"));
  // Each ask on a connection of its own: the clock's jumps close idle ones.
  const auto ask = [&](const QJsonObject& request) {
    RawClient client(server->url());
    EXPECT_TRUE(client.connected);
    client.send(op("auth", {{"idToken", member(QStringLiteral("ann")).second}}));
    client.send(request);
    return client.answer();
  };
  const auto start = [&] {
    return ask(op("files.upload.start", {{"path", QStringLiteral("users/%1/photo1").arg(uid)},
                                         {"size", "6"},
                                         {"metadata", QJsonObject{}}}))
        .value("result")
        .toObject()
        .value("upload")
        .toString();
  };
  const auto piece = [&](const QString& upload, int offset) {
    return ask(
        op("files.upload.piece", {{"upload", upload},
                                  {"offset", QString::number(offset)},
                                  {"bytes", QString::fromLatin1(QByteArray("abc").toBase64())}}));
  };
  const auto held = [&](const QString& upload) {
    return uploads.exists(upload + QStringLiteral(".json")) ||
           uploads.exists(upload + QStringLiteral(".part"));
  };
  const QString left = start();
  const QString goingOn = start();
  ASSERT_FALSE(piece(left, 0).contains("error"));
  fakeClock.advance(std::chrono::hours(23));
  ASSERT_FALSE(piece(goingOn, 0).contains("error"));
  fakeClock.advance(std::chrono::hours(2));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !held(left); }, 10000));
  EXPECT_TRUE(held(goingOn));
  EXPECT_EQ(piece(left, 3).value("error").toObject().value("code").toString(), "not-found");

  server->kill();
  fakeClock.advance(std::chrono::hours(25));
  server->start();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !held(goingOn); }, 10000));
}

// Many connections share the server's few store threads, and each connection's requests still run
// in the order they came: a read sent after a run of writes sees the last of them.
TEST_F(ServerTest, ConnectionsShareAFewStoreThreadsAndKeepTheirOrder) {
  ServerLimits limits;
  limits.storeThreads = 2;
  LoopbackServer server(workspace.backendFile(), LoopbackServer::openRules(), limits);
  const auto threads = [] {
    return QDir(QStringLiteral("/proc/self/task"))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
        .size();
  };
  const auto writeThenRead = [](RawClient& client, int k, int writes) {
    const QString path = QStringLiteral("counters/c%1").arg(k);
    for (int n = 1; n <= writes; ++n)
      client.send(op("commit", {{"commitId", QStringLiteral("%1-%2").arg(k).arg(n)},
                                {"writes", platform::remote::encodeWrites(
                                               {makeSetWrite(path, {{"n", Value(qint64(n))}})})}}));
    client.send(op("get", {{"path", path}}));
  };
  const auto readValue = [](RawClient& client) {
    const auto doc = platform::remote::decodeDocument(client.answer().value("result"));
    const Value* n = doc.data.find("n");
    return n ? n->toInt() : -1;
  };
  RawClient first(server.url());
  ASSERT_TRUE(first.connected);
  writeThenRead(first, 0, 1);
  ASSERT_EQ(readValue(first), 1);
  const qsizetype before = threads();

  constexpr int kClients = 40;
  constexpr int kWrites = 10;
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int k = 1; k <= kClients; ++k) {
    clients.push_back(std::make_unique<RawClient>(server.url()));
    ASSERT_TRUE(clients.back()->connected);
    writeThenRead(*clients.back(), k, kWrites);
  }
  for (int k = 1; k <= kClients; ++k) EXPECT_EQ(readValue(*clients[k - 1]), kWrites) << k;
  EXPECT_LE(threads() - before, 1) << "store threads are shared, not one per connection";
}

// The server dies mid-conversation and comes back: what it acknowledged is kept, writes made
// while it was away land once and in order, and the live query resumes with each change told
// exactly once.
TEST_F(ServerTest, AServerRestartLosesNoWriteAndRepeatsNoChange) {
  auto server =
      std::make_unique<LoopbackServer>(workspace.backendFile(), LoopbackServer::openRules());
  const auto connection = server->connect();
  DocumentStore store(std::make_shared<RemoteStoreBackend>(connection));
  ASSERT_TRUE(LoopbackServer::waitOnline(*connection));

  QStringList told;  // "added a", "modified a", ...
  auto listening = store.collection("notes").snapshots([&](const QuerySnapshot& snapshot) {
    for (const auto& change : snapshot.docChanges())
      told.append(QStringLiteral("%1 %2").arg(int(change.type)).arg(change.document.id()));
  });
  run(store.doc("notes/a").set({{"n", 1}}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() == 1; }, 10000));

  server->kill();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return connection->state() == platform::BackendLink::State::Offline; }, 10000));
  // Written while the server is away (and one by another client meanwhile, once it is back).
  auto second = store.doc("notes/b").set({{"n", 2}});
  auto third = store.doc("notes/a").update({{"n", FieldValue::increment(qint64(10))}});
  server->start();
  run(admin().doc("notes/c").set({{"n", 3}}));
  fakeClock.advance(RemoteConnection::kLongestRetry);
  run(std::move(second));
  run(std::move(third));

  ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() == 4; }, 10000))
      << told.join(", ").toStdString();
  QTest::qWait(200);
  EXPECT_EQ(told.size(), 4) << told.join(", ").toStdString();
  EXPECT_EQ(told.count(QStringLiteral("0 b")), 1);
  EXPECT_EQ(told.count(QStringLiteral("0 c")), 1);
  EXPECT_EQ(told.count(QStringLiteral("1 a")), 1);
  EXPECT_EQ(run(admin().doc("notes/a").get()).get("n")->toInt(), 11);
}

// A member's app loses its network for 30 s while another member writes in their room. Once it is
// back, its live views tell each change made meanwhile once (its own writes, shown at once, not
// again), and the writes it queued meanwhile land once, in the order it made them. The write just
// before the cut reached the server but its answer was lost on the way: it goes out again, lands
// once, and is never shown twice.
TEST_F(ServerTest, AMemberCutOffForThirtySecondsCatchesUp) {
  const auto [alice, aliceToken] = member(QStringLiteral("alice"));
  const auto [bob, bobToken] = member(QStringLiteral("bob"));
  const QString messages = QStringLiteral("rooms/r1/messages/");
  const auto message = [](const QString& sender, const QString& text, qint64 at) {
    return MapValue{{"sender_id", sender}, {"text", text}, {"at", at}};
  };
  run(admin()
          .doc("rooms/r1")
          .set({{"owner_id", alice}, {"participants", Value::array({alice, bob})}}));
  run(admin().doc(messages + "edited").set(message(alice, QStringLiteral("first draft"), 1)));
  run(admin().doc(messages + "gone").set(message(alice, QStringLiteral("wrong room"), 2)));
  MapValue tally = message(bob, QStringLiteral("tally"), 0);
  tally.insert(QStringLiteral("n"), qint64(0));
  run(admin().doc(messages + "tally").set(tally));

  LoopbackServer server(workspace.backendFile(), backend::AccessRules::builtIn());
  const auto aliceConnection = server.connect(
      std::make_shared<platform::FixedCallerIdentity>(platform::Caller{alice, aliceToken}));
  DocumentStore aliceStore(std::make_shared<RemoteStoreBackend>(aliceConnection));
  test::CuttableLink link(server.server()->port());
  const auto bobConnection = std::make_shared<RemoteConnection>(RemoteConnection::Options{
      link.url(), QSslCertificate::fromData(LoopbackServer::pem().certificate),
      std::make_shared<platform::FixedCallerIdentity>(platform::Caller{bob, bobToken})});
  DocumentStore bobStore(std::make_shared<RemoteStoreBackend>(bobConnection));
  ASSERT_TRUE(LoopbackServer::waitOnline(*bobConnection));

  QStringList told;  // "added edited", "modified tally", ...
  auto room = bobStore.collection(messages.chopped(1))
                  .orderBy("at")
                  .snapshots([&](const QuerySnapshot& snapshot) {
                    static const char* const kinds[] = {"added", "modified", "removed"};
                    for (const auto& change : snapshot.docChanges())
                      told.append(QStringLiteral("%1 %2").arg(
                          QLatin1String(kinds[int(change.type)]), change.document.id()));
                  });
  QList<qint64> tallies;
  auto counting = bobStore.doc(messages + "tally").snapshots([&](const DocumentSnapshot& snapshot) {
    tallies.append(snapshot.get("n")->toInt());
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() == 3 && tallies.size() == 1; }, 10000));
  const auto onServer = [&](const QString& id) { return run(admin().doc(messages + id).get()); };

  link.loseReplies();
  auto lostAnswer =
      bobStore.doc(messages + "tally").update({{"n", FieldValue::increment(qint64(1))}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return onServer("tally").get("n")->toInt() == 1; }, 10000));
  link.cut();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return bobConnection->state() == platform::BackendLink::State::Offline; }, 10000));
  bool backTooSoon = false;
  QObject::connect(bobConnection.get(), &RemoteConnection::stateChanged, [&] {
    backTooSoon = backTooSoon || bobConnection->state() == platform::BackendLink::State::Online;
  });

  run(aliceStore.doc(messages + "hello").set(message(alice, QStringLiteral("hello 👋 你好"), 3)));
  run(aliceStore.doc(messages + "edited").update({{"text", "final draft"}}));
  run(aliceStore.doc(messages + "gone").remove());
  // Each shown at once, on a turn of its own.
  auto second = bobStore.doc(messages + "tally")
                    .update({{"n", FieldValue::increment(qint64(1))},
                             {"log", FieldValue::arrayUnion({"a"})}});
  QCoreApplication::processEvents();
  auto third = bobStore.doc(messages + "reply").set(message(bob, QStringLiteral("مرحبا"), 4));
  QCoreApplication::processEvents();
  auto fourth = bobStore.doc(messages + "tally")
                    .update({{"n", FieldValue::increment(qint64(1))},
                             {"log", FieldValue::arrayUnion({"b"})}});
  QCoreApplication::processEvents();
  for (int tick = 0; tick < 30; ++tick) {
    fakeClock.advance(std::chrono::seconds(1));
    QTest::qWait(20);  // each attempt to reconnect meets the cut
  }
  EXPECT_FALSE(backTooSoon);

  link.restore();
  for (int tick = 0; tick < 60 && bobConnection->state() != platform::BackendLink::State::Online;
       ++tick) {
    fakeClock.advance(std::chrono::seconds(1));
    QTest::qWait(20);
  }
  ASSERT_TRUE(LoopbackServer::waitOnline(*bobConnection));
  run(std::move(lostAnswer));
  run(std::move(second));
  run(std::move(third));
  run(std::move(fourth));
  ASSERT_TRUE(QTest::qWaitFor([&] { return told.contains(QStringLiteral("removed gone")); }, 10000))
      << told.join(", ").toStdString();
  QTest::qWait(300);  // nothing more comes

  const DocumentSnapshot landed = onServer("tally");
  EXPECT_EQ(landed.get("n")->toInt(), 3) << "each write once";
  EXPECT_EQ(*landed.get("log"), Value::array({"a", "b"})) << "in the order made";
  EXPECT_EQ(onServer("reply").get("text")->toString(), QStringLiteral("مرحبا"));
  EXPECT_EQ(tallies, (QList<qint64>{0, 1, 2, 3}));
  EXPECT_EQ(told.mid(0, 7),
            (QStringList{"added tally", "added edited", "added gone", "modified tally",
                         "modified tally", "added reply", "modified tally"}))
      << told.join(", ").toStdString();
  QStringList caughtUp = told.mid(7);  // one fresh state: in no order of their own
  caughtUp.sort();
  EXPECT_EQ(caughtUp, (QStringList{"added hello", "modified edited", "removed gone"}))
      << told.join(", ").toStdString();
}

// A connection that dies without a word (the laptop slept, a router forgot it) is not left
// "online" with its requests hanging: once its pings go unanswered it is dropped and made again,
// the commit whose answer was lost lands once, and the live view catches up.
TEST_F(ServerTest, AServerThatFallsSilentIsLeftAndJoinedAgain) {
  const auto [uid, token] = member(QStringLiteral("ann"));
  LoopbackServer server(workspace.backendFile(), LoopbackServer::openRules());
  test::CuttableLink link(server.server()->port());
  const auto connection = std::make_shared<RemoteConnection>(RemoteConnection::Options{
      link.url(), QSslCertificate::fromData(LoopbackServer::pem().certificate),
      std::make_shared<platform::FixedCallerIdentity>(platform::Caller{uid, token})});
  DocumentStore store(std::make_shared<RemoteStoreBackend>(connection));
  ASSERT_TRUE(LoopbackServer::waitOnline(*connection));
  QStringList seen;
  auto watching = store.doc("notes/a").snapshots([&](const DocumentSnapshot& snapshot) {
    seen.append(snapshot.exists() ? snapshot.get("text")->toString() : QStringLiteral("-"));
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.isEmpty(); }, 10000));

  link.loseReplies();
  auto unanswered = store.doc("notes/mine").set({{"n", 1}});
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return run(admin().doc("notes/mine").get()).exists(); }, 10000));
  run(admin().doc("notes/a").set({{"text", "written meanwhile 🌙"}}));
  bool dropped = false;
  QObject::connect(connection.get(), &RemoteConnection::stateChanged, [&] {
    dropped = dropped || connection->state() == platform::BackendLink::State::Offline;
  });
  // Well within the server's own idle time, which the pings that still reach it keep away.
  for (int tick = 0; tick < 4 && !dropped; ++tick) {
    fakeClock.advance(RemoteConnection::kPingEvery);
    QTest::qWait(50);
  }
  ASSERT_TRUE(dropped) << "left online with nothing answered";

  link.loseReplies(false);
  for (int tick = 0; tick < 60 && connection->state() != platform::BackendLink::State::Online;
       ++tick) {
    fakeClock.advance(std::chrono::seconds(1));
    QTest::qWait(20);
  }
  ASSERT_TRUE(LoopbackServer::waitOnline(*connection));
  run(std::move(unanswered));
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return seen.last() == QStringLiteral("written meanwhile 🌙"); }, 10000))
      << seen.join(", ").toStdString();
  EXPECT_EQ(run(admin().doc("notes/mine").get()).get("n")->toInt(), 1);
}

// A member whose token cannot be fetched for now: the commits it made never go out as a
// signed-out visitor (whom the rules refuse), but wait for a token; when the sign-in has ended
// they fail as the fetch did, and what follows goes on.
class TokenTroubleIdentity final : public platform::CallerIdentity {
 public:
  explicit TokenTroubleIdentity(platform::Caller caller) : m_caller(std::move(caller)) {}
  QCoro::Task<platform::Caller> currentCaller() override {
    if (failure) {
      if (endsSignIn) m_caller = {};
      throw *failure;
    }
    co_return platform::Caller(m_caller);  // a copy: the task library moves from what it gets
  }
  std::optional<QString> knownUid() const override { return m_caller.uid; }

  std::optional<Error> failure;
  bool endsSignIn = false;

 private:
  platform::Caller m_caller;
};

TEST_F(ServerTest, AFailedTokenFetchNeverSendsTheMembersCommitsAsAVisitor) {
  const auto ownersOnly = std::make_shared<const backend::AccessRules>(QByteArray(
      R"({"rules": [{"match": "notes/{owner}", "read": "true", "write": "caller == {owner}"}]})"));
  LoopbackServer server(workspace.backendFile(), ownersOnly);
  const struct {
    const char* name;
    bool endsSignIn;
  } cases[] = {{"the account service out of reach", false}, {"the sign-in ended", true}};
  for (const auto& c : cases) {
    const auto [uid, token] = member(QString::fromLatin1(c.name).section(' ', -1));
    const auto identity = std::make_shared<TokenTroubleIdentity>(platform::Caller{uid, token});
    const auto connection = server.connect(identity);
    DocumentStore store(std::make_shared<RemoteStoreBackend>(connection));
    ASSERT_TRUE(LoopbackServer::waitOnline(*connection)) << c.name;
    const QString path = QStringLiteral("notes/") + uid;
    run(store.doc(path).set({{"text", "first"}}));

    identity->failure = Error(QLatin1String(c.endsSignIn ? "user-token-expired" : "unavailable"),
                              QStringLiteral("no token"));
    identity->endsSignIn = c.endsSignIn;
    auto waiting = store.doc(path).set({{"text", "مرحبا second"}});
    if (c.endsSignIn) {
      EXPECT_EQ(errorOf(std::move(waiting)), "user-token-expired") << c.name;
      identity->failure.reset();  // signed out: a visitor from now on
      fakeClock.advance(RemoteConnection::kLongestRetry);
      EXPECT_EQ(run(store.doc("notes/other").get()).exists(), false) << "the queue goes on";
      EXPECT_EQ(run(admin().doc(path).get()).get("text")->toString(), QStringLiteral("first"));
      continue;
    }
    for (int tick = 0; tick < 3; ++tick) {
      fakeClock.advance(RemoteConnection::kFirstRetry);
      QTest::qWait(20);
    }
    EXPECT_EQ(run(admin().doc(path).get()).get("text")->toString(), QStringLiteral("first"))
        << "nothing sent without a token";
    identity->failure.reset();
    fakeClock.advance(RemoteConnection::kLongestRetry);
    run(std::move(waiting));
    EXPECT_EQ(run(admin().doc(path).get()).get("text")->toString(), QStringLiteral("مرحبا second"));
  }
}

// A commit the server would refuse by closing the connection, and that would then be sent again
// first after every reconnect, is refused at once; nothing is sent and later writes go on.
TEST_F(ServerTest, ACommitPastTheMessageLimitIsRefusedAndTheQueueGoesOn) {
  LoopbackServer server(workspace.backendFile(), LoopbackServer::openRules());
  const auto connection = server.connect();
  DocumentStore store(std::make_shared<RemoteStoreBackend>(connection));
  ASSERT_TRUE(LoopbackServer::waitOnline(*connection));
  bool dropped = false;
  QObject::connect(connection.get(), &RemoteConnection::stateChanged, [&] {
    dropped = dropped || connection->state() != platform::BackendLink::State::Online;
  });
  // Each document within its own limit; a control character travels as six bytes ("\u0001"),
  // so a few of them make a frame past the server's.
  const QString text(platform::store::kMaxDocumentBytes - 1024, QChar(1));
  WriteBatch batch = store.batch();
  for (int i = 0; i < 9; ++i) batch.set(store.doc(QStringLiteral("big/%1").arg(i)), {{"t", text}});
  EXPECT_EQ(errorOf(batch.commit()), "invalid-argument");
  run(store.doc("notes/after").set({{"text", "after 👋"}}));
  EXPECT_FALSE(run(admin().doc("big/0").get()).exists());
  EXPECT_FALSE(dropped);
}

// A member holding a thousand live views, with a hundred writes queued while the server was away,
// comes back to a server with the default limits, and later proves itself with a fresh token:
// each time everything goes out again without the server closing the connection for its rate,
// every view resumes, and every write lands once, in order.
TEST_F(ServerTest, EverythingResentAfterAReconnectOrANewTokenKeepsWithinTheServersRate) {
  const auto [uid, token] = member(QStringLiteral("ann"));
  auto server =
      std::make_unique<LoopbackServer>(workspace.backendFile(), LoopbackServer::openRules());
  const auto identity =
      std::make_shared<platform::FixedCallerIdentity>(platform::Caller{uid, token});
  const auto connection = server->connect(identity);
  DocumentStore store(std::make_shared<RemoteStoreBackend>(connection));
  ASSERT_TRUE(LoopbackServer::waitOnline(*connection));
  int drops = 0;
  QObject::connect(connection.get(), &RemoteConnection::stateChanged, [&] {
    if (connection->state() == platform::BackendLink::State::Offline) ++drops;
  });
  const auto until = [this](const std::function<bool()>& done) { return advanceUntil(done); };

  constexpr int kListens = 1000;
  std::vector<int> states(kListens, 0);  // the states each listen was told
  std::vector<Subscription> listens;
  for (int i = 0; i < kListens; ++i)
    listens.push_back(connection->listen(
        {{QStringLiteral("path"), QStringLiteral("notes/n%1").arg(i)}},
        [&states, i](const QJsonObject& event) {
          if (event.value(QStringLiteral("event")).toString() == QLatin1String("doc")) ++states[i];
        }));
  const auto allTold = [&](int count) {
    return std::ranges::all_of(states, [count](int n) { return n >= count; });
  };
  ASSERT_TRUE(until([&] { return allTold(1); }));
  run(store.doc("notes/tally").set({{"n", qint64(0)}, {"log", Value::array({})}}));

  server->kill();
  ASSERT_TRUE(until([&] { return connection->state() == platform::BackendLink::State::Offline; }));
  std::vector<QCoro::Task<>> writes;
  for (int i = 0; i < 100; ++i)
    writes.push_back(store.doc("notes/tally")
                         .update({{"n", FieldValue::increment(qint64(1))},
                                  {"log", FieldValue::arrayUnion({qint64(i)})}}));
  server->start();
  ASSERT_TRUE(until([&] { return allTold(2); }));
  for (auto& write : writes) run(std::move(write));
  EXPECT_EQ(drops, 1) << "closed again after the reconnect";
  const DocumentSnapshot tally = run(admin().doc("notes/tally").get());
  EXPECT_EQ(tally.get("n")->toInt(), 100) << "each write once";
  ArrayValue order;
  for (int i = 0; i < 100; ++i) order.append(qint64(i));
  EXPECT_EQ(*tally.get("log"), Value(order)) << "in the order made";

  // An hour on, the hourly refresh: the new token ends every listen on the server, and all of
  // them are asked for again behind it.
  for (int step = 0; step < 59 * 2; ++step) {  // pinging, as an app left open does
    fakeClock.advance(RemoteConnection::kPingEvery);
    QTest::qWait(5);
  }
  identity->set({uid, member(QStringLiteral("ann")).second});
  auto afterRefresh = store.doc("notes/tally").update({{"n", FieldValue::increment(qint64(1))}});
  ASSERT_TRUE(until([&] { return allTold(3); }));
  run(std::move(afterRefresh));
  EXPECT_EQ(drops, 1) << "closed after the new token";
  EXPECT_EQ(run(admin().doc("notes/tally").get()).get("n")->toInt(), 101);
}

// Large writes queued while the server was away, more bytes together than the server takes in a
// burst, go out no faster than it reads them: the connection is not closed for them, and each
// lands once.
TEST_F(ServerTest, LargeQueuedWritesKeepWithinTheServersByteRate) {
  const auto [uid, token] = member(QStringLiteral("ann"));
  auto server =
      std::make_unique<LoopbackServer>(workspace.backendFile(), LoopbackServer::openRules());
  const auto connection = server->connect(
      std::make_shared<platform::FixedCallerIdentity>(platform::Caller{uid, token}));
  DocumentStore store(std::make_shared<RemoteStoreBackend>(connection));
  ASSERT_TRUE(LoopbackServer::waitOnline(*connection));
  server->kill();
  ASSERT_TRUE(
      advanceUntil([&] { return connection->state() == platform::BackendLink::State::Offline; }));
  int drops = 0;
  QObject::connect(connection.get(), &RemoteConnection::stateChanged, [&] {
    if (connection->state() == platform::BackendLink::State::Offline) ++drops;
  });

  const QString text(300 * 1024, QChar(0x6D77));  // 海: 3 bytes each
  const int writes = int(platform::remote::kBytesPerSecond * platform::remote::kByteWindowSeconds /
                         (3.0 * double(text.size()))) +
                     8;
  int landed = 0;
  const auto counted = [&landed](QCoro::Task<> write) -> QCoro::Task<> {
    co_await std::move(write);
    ++landed;
  };
  std::vector<QCoro::Task<>> waiting;
  for (int i = 0; i < writes; ++i)
    waiting.push_back(counted(store.doc(QStringLiteral("notes/n%1").arg(i)).set({{"text", text}})));
  server->start();
  fakeClock.advance(RemoteConnection::kLongestRetry + RemoteConnection::kLongestRetry / 4);
  // What the app may send at once lands before any more time passes, which the server would
  // otherwise count as room for more.
  const int atOnce = int(RemoteConnection::kSendByteBurst / (3.0 * double(text.size()))) - 4;
  ASSERT_TRUE(QTest::qWaitFor([&] { return landed >= atOnce; }, 60000)) << landed;
  EXPECT_TRUE(advanceUntil([&] { return landed == writes; }, 100)) << landed << " of " << writes;
  EXPECT_EQ(drops, 0) << "closed for its rate";
  EXPECT_EQ(run(admin().collection("notes").count()), writes);
}

// Reads wait a little for a server that is away, then fail as the hosted client's do.
TEST_F(ServerTest, AReadWhileTheServerIsAwayFailsUnavailableAfterTheGrace) {
  LoopbackServer server(workspace.backendFile(), LoopbackServer::openRules());
  const auto connection = server.connect();
  DocumentStore store(std::make_shared<RemoteStoreBackend>(connection));
  ASSERT_TRUE(LoopbackServer::waitOnline(*connection));
  server.kill();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return connection->state() == platform::BackendLink::State::Offline; }, 10000));
  auto read = store.doc("notes/a").get();
  fakeClock.advance(RemoteConnection::kOfflineGrace);
  EXPECT_EQ(errorOf(std::move(read)), "unavailable");
}

// The other services over the same connection, as the app uses them: an account made and its
// token, a step called as that member, and a file stored, read in pieces and refused to another.
TEST_F(ServerTest, AccountsStepsAndFilesWorkThroughTheServer) {
  LoopbackServer server(workspace.backendFile());
  const auto identity = std::make_shared<platform::FixedCallerIdentity>();
  const auto connection = server.connect(identity);
  platform::remote::RemoteAuthBackend accountService(connection);
  const auto session = run(accountService.createUserWithEmail(QStringLiteral("ann@example.org"),
                                                              QStringLiteral("secret-1")));
  EXPECT_TRUE(session.isNewUser);
  EXPECT_EQ(errorOf(accountService.signIn(platform::auth::AuthCredential::emailPassword(
                QStringLiteral("ann@example.org"), QStringLiteral("wrong-1")))),
            "wrong-password");
  const auto token = run(accountService.getIdToken(session.token));
  identity->set({session.user.uid, token.token});

  platform::remote::RemoteFunctionsBackend steps(connection);
  EXPECT_EQ(errorOf(steps.invoke({}, QStringLiteral("noSuchStep"), "{}")), "not-found");

  platform::remote::RemoteStorageBackend files(connection);
  // Larger than one download piece, so the reader asks for a second range.
  QByteArray photo(1536 * 1024, 'x');
  photo[photo.size() - 1] = 'z';
  const QString path = QStringLiteral("users/%1/photo1").arg(session.user.uid);
  const auto stored = run(files.put({}, path, photo, QString(), {QStringLiteral("image/jpeg")}));
  EXPECT_EQ(stored.size, photo.size());
  const QUrl url(run(files.downloadUrl({}, path)));
  EXPECT_EQ(files.pathOfUrl(url), path);
  QByteArray read;
  std::atomic<int> status = 0;
  std::thread reader([&] {  // the network access manager reads on threads of its own
    const auto download = files.downloadServer()->fetch(url);
    if (download.body) read = download.body->readAll();
    status = download.status;
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return status != 0; }, 20000));
  reader.join();
  EXPECT_EQ(status.load(), 200);
  EXPECT_EQ(read, photo);

  identity->set({});
  EXPECT_FALSE(errorOf(files.put({}, path, QByteArray("y"), QString(), {})).isEmpty())
      << "a visitor writes no member's folder";
}

// A file larger than one message goes up in pieces. A connection cut half-way (here the server
// closes it for its message rate) goes on after the reconnect from what the server last said it
// holds: the stored object is the file, byte for byte.
TEST_F(ServerTest, AnUploadLargerThanOneMessageGoesOnAfterACut) {
  const auto [uid, token] = member(QStringLiteral("ann"));
  ServerLimits limits;
  limits.maxMessageBytes = 64 * 1024;
  limits.messageBurst = 6;  // a ping, the token, the start and three pieces; the fourth is cut
  limits.messagesPerSecond = 0.001;
  LoopbackServer server(workspace.backendFile(), backend::AccessRules::builtIn(), limits);
  const auto identity = std::make_shared<platform::FixedCallerIdentity>();
  identity->set({uid, token});
  const auto connection = server.connect(identity);
  ASSERT_TRUE(LoopbackServer::waitOnline(*connection));
  platform::remote::RemoteStorageBackend files(connection);

  QByteArray photo(5 * 46'080 - 100, Qt::Uninitialized);  // five pieces of a 64 KiB message
  for (qsizetype i = 0; i < photo.size(); ++i) photo[i] = char(i % 251);
  const QString path = QStringLiteral("users/%1/photo1").arg(uid);
  auto putting = files.put({}, path, photo, QString(), {QStringLiteral("image/jpeg")});
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return connection->state() == platform::BackendLink::State::Offline; }, 10000));
  fakeClock.advance(RemoteConnection::kFirstRetry * 2);
  EXPECT_EQ(run(std::move(putting)).size, photo.size());

  backend::FileStore stored(workspace.backendFile());
  const QUrl url(run(stored.downloadUrl({uid, token}, path)));
  const auto download = stored.downloadServer()->fetch(url);
  ASSERT_TRUE(download.body);
  EXPECT_EQ(download.body->readAll(), photo);
}

// A push the server wrote to a socket that dropped before the client acknowledged it is handed
// again, under the same number, to the device's next connection; once acknowledged, never again.
TEST_F(ServerTest, APushIsHandedAgainUntilItIsAcknowledged) {
  const auto [bob, token] = member(QStringLiteral("bob"));
  LoopbackServer server(workspace.backendFile());
  backend::PushQueue sender(workspace.backendFile());
  const QJsonObject device{{"token", "tok-b"}, {"secret", "secret-b"}};
  const auto receiving = [&](RawClient& client) {
    EXPECT_TRUE(client.connected);
    client.send(op("auth", {{"idToken", token}}));
    client.send(op("push.receive", {{"receiver", "1"}, {"device", device}}));
  };
  QString number;
  {
    RawClient first(server.url());
    receiving(first);
    first.send(op("push.register", {{"device", device}}));
    ASSERT_TRUE(first.answer().contains("result"));
    platform::messaging::RemoteMessage hello;
    hello.data.insert(QStringLiteral("text"), QStringLiteral("مرحبا 你好"));
    run(sender.sendToToken(QStringLiteral("tok-b"), hello));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.events("push") == 1; }, 10000));
    number = first.eventsOf("push").first().value("seq").toString();
  }  // cut before it acknowledged
  RawClient second(server.url());
  receiving(second);
  ASSERT_TRUE(QTest::qWaitFor([&] { return second.events("push") == 1; }, 10000));
  const QJsonObject again = second.eventsOf("push").first();
  EXPECT_EQ(again.value("seq").toString(), number);
  EXPECT_TRUE(again.value("message").toString().contains(QStringLiteral("مرحبا 你好")));
  second.send(op("push.ack", {{"device", device}, {"seq", number}}));
  EXPECT_TRUE(second.answer().contains("result"));

  RawClient third(server.url());
  receiving(third);
  QTest::qWait(300);
  EXPECT_EQ(third.events("push"), 0);
}

// A member's write makes the server's jobs push to another member, whose app takes it over its own
// connection; when that connection dies before the app's acknowledgement gets through, the push
// comes again after the reconnect and the app tells it once. The configuration the app activates
// comes from the server's file too.
TEST_F(ServerTest, PushesAndConfigurationReachTheAppThroughTheServer) {
  const auto [alice, aliceToken] = member(QStringLiteral("alice"));
  const auto [bob, bobToken] = member(QStringLiteral("bob"));
  run(admin().doc("secrets/" + bob).set({{"android_notification_token", "tok-b"}}));
  {
    backend::SqliteFile file(workspace.backendFile());
    backend::ConfigTable::publish(file, QStringLiteral("welcome_text"), QStringLiteral("¡Hola! 👋"));
  }
  auto server = std::make_unique<LoopbackServer>(
      workspace.backendFile(), backend::AccessRules::builtIn(), ServerLimits{}, true);
  const auto aliceIdentity = std::make_shared<platform::FixedCallerIdentity>();
  aliceIdentity->set({alice, aliceToken});
  const auto aliceConnection = server->connect(aliceIdentity);
  DocumentStore aliceStore(std::make_shared<RemoteStoreBackend>(aliceConnection));
  const auto bobIdentity = std::make_shared<platform::FixedCallerIdentity>();
  bobIdentity->set({bob, bobToken});
  const auto bobConnection = server->connect(bobIdentity);
  platform::remote::RemotePushBackend bobPushes(bobConnection);
  const platform::messaging::DeviceToken device{QStringLiteral("tok-b"), QStringLiteral("s-b")};
  run(bobPushes.registerToken({}, device));

  platform::config::RemoteConfig config(
      std::make_shared<platform::remote::RemoteConfigBackend>(bobConnection),
      workspace.path(QStringLiteral("profile")));
  EXPECT_TRUE(run(config.fetchAndActivate()));
  EXPECT_EQ(config.getString(QStringLiteral("welcome_text")), QStringLiteral("¡Hola! 👋"));

  QStringList told;
  bool killed = false;
  auto receiving =
      bobPushes.receive({}, device, [&](const platform::messaging::RemoteMessage& m, bool) {
        told.append(m.data.value(QStringLiteral("message")));
        if (!killed) {
          killed = true;
          server->kill();  // before the acknowledgement is read
        }
      });
  const auto notify = [&](const QString& text) {
    run(aliceStore.collection("notifications")
            .add({{"type", "notice"},
                  {"receiver_uid", bob},
                  {"sender_uid", alice},
                  {"message", text},
                  {"accepted", false},
                  {"reacted_at", Value()}}));
  };
  notify(QStringLiteral("first"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return killed && aliceConnection->state() == platform::BackendLink::State::Offline &&
               bobConnection->state() == platform::BackendLink::State::Offline;
      },
      20000));
  server->start();
  fakeClock.advance(RemoteConnection::kLongestRetry + RemoteConnection::kLongestRetry / 4);
  ASSERT_TRUE(LoopbackServer::waitOnline(*bobConnection));
  notify(QStringLiteral("second"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() >= 2; }, 20000))
      << told.join(", ").toStdString();
  QTest::qWait(300);
  EXPECT_EQ(told, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
}

// Writes made while the server is away outlive a quit: the next start on the same profile sends
// them, under the ids they were made with, in the order made and as the member who made them. A
// start that sends them again (its answers were lost before it could forget them) applies none
// twice, and a start as another member leaves them for the member who made them.
TEST_F(ServerTest, CommitsWaitingAtAQuitLandOnceAtTheNextStart) {
  const QString ann = member(QStringLiteral("ann")).first;
  const QString bob = member(QStringLiteral("bob")).first;
  auto server =
      std::make_unique<LoopbackServer>(workspace.backendFile(), LoopbackServer::openRules());
  const QString queue = workspace.path(QStringLiteral("profile/remote_commits.json"));
  // One run of the app on the profile, signed in as `name`.
  struct AppRun {
    std::shared_ptr<RemoteConnection> connection;
    std::shared_ptr<RemoteStoreBackend> adapter;
    std::unique_ptr<DocumentStore> store;
  };
  const auto start = [&](const QString& name) {
    const auto [uid, token] = member(name);
    AppRun app;
    app.connection = server->connect(
        std::make_shared<platform::FixedCallerIdentity>(platform::Caller{uid, token}), queue);
    app.adapter = std::make_shared<RemoteStoreBackend>(app.connection);
    app.store = std::make_unique<DocumentStore>(app.adapter);
    return app;
  };
  const auto tally = [&] { return run(admin().doc("notes/tally").get()); };

  AppRun first = start(QStringLiteral("ann"));
  run(first.store->doc("notes/tally").set({{"n", qint64(0)}, {"log", Value::array({})}}));
  server->kill();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return first.connection->state() == platform::BackendLink::State::Offline; }, 10000));
  // Straight to the adapter: a write through the store's references holds the adapter until the
  // write ends, and this one never does in this run.
  std::vector<QCoro::Task<>> writes;
  for (const char* word : {"a", "b", "c"})
    writes.push_back(first.adapter->commit({makeUpdateWrite(
        "notes/tally",
        {{FieldPath("n"), FieldValue::increment(qint64(1))},
         {FieldPath("log"), FieldValue::arrayUnion({QString::fromLatin1(word)})}})}));
  writes.push_back(first.adapter->commit(
      {makeSetWrite("notes/greeting", {{"text", QStringLiteral("مرحبا 🌿 你好")}})}));
  const std::weak_ptr<RemoteConnection> firstConnection = first.connection;
  first = {};  // the app quits
  ASSERT_TRUE(firstConnection.expired());

  ASSERT_TRUE(QFile::exists(queue));
  EXPECT_EQ(test::modeOf(queue), 0600) << "the member's writes are the member's to read";
  QFile keptFile(queue);
  ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
  const QByteArray kept = keptFile.readAll();
  keptFile.close();
  server->start();
  {
    AppRun other = start(QStringLiteral("bob"));
    // Answered after any commit sent before it on the connection.
    run(other.store->doc("notes/probe").get());
    EXPECT_EQ(tally().get("n")->toInt(), 0) << "sent under another member's name";
  }
  EXPECT_TRUE(QFile::exists(queue));

  AppRun second = start(QStringLiteral("ann"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(queue); }, 10000));
  EXPECT_EQ(tally().get("n")->toInt(), 3);
  EXPECT_EQ(*tally().get("log"), Value::array({"a", "b", "c"})) << "in the order made";
  EXPECT_EQ(run(admin().doc("notes/greeting").get()).get("text")->toString(),
            QStringLiteral("مرحبا 🌿 你好"));
  second = {};

  ASSERT_TRUE(keptFile.open(QIODevice::WriteOnly));
  keptFile.write(kept);
  keptFile.close();
  AppRun third = start(QStringLiteral("ann"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(queue); }, 10000));
  EXPECT_EQ(tally().get("n")->toInt(), 3) << "applied twice";
}

// The codes of the errors reported to the app's error sink while it lives.
struct ReportedCodes {
  ReportedCodes() {
    setErrorSink([this](std::exception_ptr error, const QString&) {
      try {
        std::rethrow_exception(error);
      } catch (const Error& e) {
        codes.append(e.code());
      } catch (...) {
        codes.append(QStringLiteral("?"));
      }
    });
  }
  ~ReportedCodes() { setErrorSink({}); }
  ReportedCodes(const ReportedCodes&) = delete;
  ReportedCodes& operator=(const ReportedCodes&) = delete;
  QStringList codes;
};

// A queue file that cannot be read is reported and moved aside whole (its writes kept for whoever
// looks into it, none sent from a damaged file), and the app goes on without it.
TEST_F(ServerTest, AnUnreadableQueueFileIsReportedAndKeptAside) {
  const auto [uid, token] = member(QStringLiteral("ann"));
  LoopbackServer server(workspace.backendFile(), LoopbackServer::openRules());
  ReportedCodes reported;
  const struct {
    const char* damage;
    QByteArray bytes;
  } cases[] = {
      {"cut short", R"({"format":1,"commits":[{"commit":{"op":"commit","commitId":"c-1","wri)"},
      {"another format", R"({"format":7,"commits":[]})"},
      {"an entry that is no commit",
       R"({"format":1,"commits":[{"commit":{"op":"call","commitId":"c-1","writes":[]}}]})"},
      {"writes that do not decode",
       R"({"format":1,"commits":[{"commit":{"op":"commit","commitId":"c-1","writes":[{"kind":9}]}}]})"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const QDir profile(workspace.path(QStringLiteral("profile-%1").arg(++n)));
    ASSERT_TRUE(QDir().mkpath(profile.path()));
    const QString queue = profile.filePath(QStringLiteral("remote_commits.json"));
    QFile file(queue);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.bytes);
    file.close();
    reported.codes.clear();

    const auto connection = server.connect(
        std::make_shared<platform::FixedCallerIdentity>(platform::Caller{uid, token}), queue);
    EXPECT_EQ(reported.codes, QStringList{QStringLiteral("data-loss")}) << c.damage;
    EXPECT_FALSE(QFile::exists(queue)) << c.damage;
    const QStringList aside = profile.entryList({QStringLiteral("remote_commits.json.corrupt-*")});
    ASSERT_EQ(aside.size(), 1) << c.damage;
    QFile asideFile(profile.filePath(aside.first()));
    ASSERT_TRUE(asideFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(asideFile.readAll(), c.bytes) << c.damage;

    DocumentStore store(std::make_shared<RemoteStoreBackend>(connection));
    run(store.doc(QStringLiteral("notes/after-%1").arg(n)).set({{"case", qint64(n)}}));
  }
}

// A commit kept by an older build past the message limit would get the connection closed on every
// reconnect: it is reported and left out, the file as it was kept beside the queue, and the
// commits around it go out in order.
TEST_F(ServerTest, AKeptCommitPastTheMessageLimitIsReportedAndTheRestGoOut) {
  const auto [uid, token] = member(QStringLiteral("ann"));
  LoopbackServer server(workspace.backendFile(), LoopbackServer::openRules());
  ReportedCodes reported;
  const auto kept = [&uid](const char* id, const Write& write) {
    return QJsonObject{
        {"owner", uid},
        {"commit", QJsonObject{{"op", "commit"},
                               {"commitId", QString::fromLatin1(id)},
                               {"writes", platform::remote::encodeWrites({write})}}}};
  };
  const QString big(int(platform::remote::kMaxMessageBytes), QLatin1Char('x'));
  const QByteArray bytes =
      QJsonDocument(
          QJsonObject{
              {"format", 1},
              {"commits",
               QJsonArray{kept("c-1", makeSetWrite("notes/log", {{"log", Value::array({"a"})}})),
                          kept("c-2", makeSetWrite("notes/big", {{"t", big}})),
                          kept("c-3", makeUpdateWrite(
                                          "notes/log",
                                          {{FieldPath("log"),
                                            FieldValue::arrayUnion({QStringLiteral("c 🌿")})}}))}}})
          .toJson(QJsonDocument::Compact);
  const QDir profile(workspace.path(QStringLiteral("profile")));
  ASSERT_TRUE(QDir().mkpath(profile.path()));
  const QString queue = profile.filePath(QStringLiteral("remote_commits.json"));
  QFile file(queue);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  file.close();

  const auto connection = server.connect(
      std::make_shared<platform::FixedCallerIdentity>(platform::Caller{uid, token}), queue);
  EXPECT_EQ(reported.codes, QStringList{QStringLiteral("data-loss")});
  bool dropped = false;
  QObject::connect(connection.get(), &RemoteConnection::stateChanged, [&] {
    dropped = dropped || connection->state() != platform::BackendLink::State::Online;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(queue); }, 10000));
  EXPECT_EQ(*run(admin().doc("notes/log").get()).get("log"), Value::array({"a", "c 🌿"}))
      << "in the order made";
  EXPECT_FALSE(run(admin().doc("notes/big").get()).exists());
  EXPECT_FALSE(dropped);
  const QStringList aside = profile.entryList({QStringLiteral("remote_commits.json.too-large-*")});
  ASSERT_EQ(aside.size(), 1);
  QFile asideFile(profile.filePath(aside.first()));
  ASSERT_TRUE(asideFile.open(QIODevice::ReadOnly));
  EXPECT_EQ(asideFile.readAll(), bytes);
}

// The account service of an app whose clock runs behind the server's: a token it is handed seems
// to last two hours longer, so the app holds one the server has let expire. It counts the tokens
// it makes, and can spoil them as a server that refuses every token would see them.
class LateClockAccounts final : public test::ForwardingAuthBackend {
 public:
  using ForwardingAuthBackend::ForwardingAuthBackend;
  QCoro::Task<platform::auth::IdToken> getIdToken(QString session) override {
    ++made;
    QCoro::Task<platform::auth::IdToken> asking = m_inner->getIdToken(std::move(session));
    platform::auth::IdToken token = co_await std::move(asking);
    token.expiresAtMillis += 2 * 3600 * 1000;
    if (spoil) token.token.prepend(QStringLiteral("spoilt."));
    co_return token;
  }
  int made = 0;
  bool spoil = false;
};

// An app signed in as alice through `server`, its account service's clock behind the server's.
struct LateClockApp {
  std::shared_ptr<RemoteConnection> connection;
  std::shared_ptr<LateClockAccounts> service;
  std::shared_ptr<platform::auth::Auth> auth;
  QString sessionFile;
  std::shared_ptr<void> unregister;
};

class LateClockTest : public ServerTest {
 protected:
  LateClockApp signInLate(const LoopbackServer& server) {
    LateClockApp app;
    app.connection = server.connect(std::make_shared<platform::auth::AuthCallerIdentity>());
    app.service = std::make_shared<LateClockAccounts>(
        std::make_shared<platform::remote::RemoteAuthBackend>(app.connection));
    app.sessionFile = workspace.path(QStringLiteral("profile/auth_session"));
    app.auth = std::make_shared<platform::auth::Auth>(app.service, app.sessionFile);
    PluginRegistry::instance()
        .registrar(QStringLiteral("auth"))
        .provide<platform::auth::Auth>(app.auth);
    app.unregister.reset(static_cast<void*>(nullptr),
                         [](void*) { PluginRegistry::instance().clear(); });
    run(app.auth->ready());
    run(app.auth->signInWithEmailAndPassword(QStringLiteral("alice@example.org"),
                                             QStringLiteral("secret-1")));
    return app;
  }
  void pastTheServersExpiry() {
    fakeClock.advance(std::chrono::milliseconds(backend::Accounts::kIdTokenLifetimeMillis) +
                      std::chrono::minutes(1));
  }
};

// A request the server refuses for the app's token is sent once more behind a token made afresh:
// it succeeds after an expiry the app did not see, fails (without a second refresh) when the fresh
// token is refused too, and signs the member out when the sign-in has ended on the server.
TEST_F(LateClockTest, ARefusedTokenIsRefreshedOnceAndTheRequestSentAgain) {
  const QString uid = member(QStringLiteral("alice")).first;
  run(admin().doc("secrets/" + uid).set({{"android_notification_token", "t-a"}}));
  ServerLimits patient;  // the connection outlives the tokens here
  patient.idleTimeout = std::chrono::hours(24);
  LoopbackServer server(workspace.backendFile(), backend::AccessRules::builtIn(), patient);
  const LateClockApp app = signInLate(server);
  const auto& [connection, service, auth, sessionFile, unregister] = app;
  QList<bool> signedIn;
  const Subscription watching =
      auth->authStateChanges([&signedIn](const std::optional<platform::auth::User>& user) {
        signedIn.append(bool(user));
      });
  DocumentStore store(std::make_shared<RemoteStoreBackend>(connection));
  const auto readSecret = [&] { return store.doc("secrets/" + uid).get(); };

  EXPECT_TRUE(run(readSecret()).exists());
  EXPECT_EQ(service->made, 1);

  pastTheServersExpiry();
  EXPECT_TRUE(run(readSecret()).exists()) << "after a refresh";
  EXPECT_EQ(service->made, 2);

  service->spoil = true;
  pastTheServersExpiry();
  EXPECT_EQ(errorOf(readSecret()), "unauthenticated");
  EXPECT_EQ(service->made, 3) << "refreshed once, not again and again";
  service->spoil = false;

  // Signed out elsewhere: the sign-in has ended, and no token can be made for it.
  QFile session(sessionFile);
  ASSERT_TRUE(session.open(QIODevice::ReadOnly));
  accounts.signOut(QString::fromLatin1(session.readAll()).trimmed());
  EXPECT_EQ(errorOf(readSecret()), "unauthenticated");
  EXPECT_EQ(service->made, 4);
  EXPECT_FALSE(auth->currentUser().has_value());
  EXPECT_EQ(signedIn, (QList<bool>{true, false})) << "the member is told";
}

// A live query the server refuses for the app's token (the connection came back after an expiry
// the app did not see) is asked for again behind a token made afresh, and resumes: the change made
// while it was away is told once. When the fresh token is refused too, the query ends with the
// refusal, after one refresh only.
TEST_F(LateClockTest, ARefusedLiveQueryListensAgainBehindAFreshToken) {
  const QString uid = member(QStringLiteral("alice")).first;
  const QString secret = QStringLiteral("secrets/") + uid;
  run(admin().doc(secret).set({{"android_notification_token", "t-1"}}));
  ServerLimits patient;
  patient.idleTimeout = std::chrono::hours(24);
  LoopbackServer server(workspace.backendFile(), backend::AccessRules::builtIn(), patient);
  const LateClockApp app = signInLate(server);
  DocumentStore store(std::make_shared<RemoteStoreBackend>(app.connection));
  QStringList seen;
  QStringList errors;
  const Subscription watching = store.doc(secret).snapshots(
      [&seen](const DocumentSnapshot& snapshot) {
        seen.append(snapshot.get("android_notification_token")->toString());
      },
      [&errors](const Error& e) { errors.append(e.code()); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 1; }, 10000));
  // The server goes away and comes back once the token it made has expired by its clock.
  const auto awayUntilExpired = [&](const char* writtenMeanwhile) {
    server.kill();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app.connection->state() == platform::BackendLink::State::Offline; }, 10000));
    run(admin().doc(secret).set({{"android_notification_token", writtenMeanwhile}}));
    pastTheServersExpiry();
    server.start();
    fakeClock.advance(RemoteConnection::kLongestRetry + RemoteConnection::kLongestRetry / 4);
    ASSERT_TRUE(LoopbackServer::waitOnline(*app.connection));
  };

  awayUntilExpired("t-2 🔑");
  ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 2 || !errors.isEmpty(); }, 10000));
  EXPECT_EQ(seen, (QStringList{"t-1", "t-2 🔑"}));
  EXPECT_EQ(errors, QStringList());
  EXPECT_EQ(app.service->made, 2) << "one refresh";

  app.service->spoil = true;
  awayUntilExpired("t-3");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.isEmpty(); }, 10000));
  EXPECT_EQ(errors, QStringList{"unauthenticated"});
  EXPECT_EQ(app.service->made, 3) << "refreshed once, not again and again";
  EXPECT_EQ(seen, (QStringList{"t-1", "t-2 🔑"})) << "nothing told twice";
}

// A client that stops reading does not make the server hold every change for it: past the bound
// the server sends it nothing more and closes the connection with its close code, which the
// client finds once it reads again (and reconnects, as after any lost connection).
TEST_F(ServerTest, AClientThatStopsReadingIsClosedPastTheBound) {
  ServerLimits limits;
  limits.maxQueuedBytes = 256 * 1024;
  LoopbackServer server(workspace.backendFile(), LoopbackServer::openRules(), limits);
  // The client reads on a thread of its own, which the test holds up.
  QThread reader;
  reader.start();
  auto* socket = new QWebSocket();
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.addCaCertificates(QSslCertificate::fromData(LoopbackServer::pem().certificate));
  socket->setSslConfiguration(tls);
  socket->moveToThread(&reader);
  std::atomic<qint64> received = 0;
  std::atomic<int> closeCode = -1;
  QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                   [&received](const QString& text) { received += text.toUtf8().size(); });
  QObject::connect(socket, &QWebSocket::disconnected, socket,
                   [&closeCode, socket] { closeCode = int(socket->closeCode()); });
  QObject::connect(socket, &QWebSocket::connected, socket, [socket] {
    socket->sendTextMessage(QString::fromUtf8(platform::remote::toFrame(
        op("listen",
           {{"id", "1"},
            {"listen", "1"},
            {"query", platform::remote::encodeQuery(QueryShape{QStringLiteral("notes")})}}))));
  });
  QMetaObject::invokeMethod(socket, [socket, url = server.url()] { socket->open(url); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return received > 0; }, 10000)) << "the first event";
  QSemaphore held;
  QMetaObject::invokeMethod(socket, [&held] { held.acquire(); });

  test::LogCapture log(false);
  const QString text(400'000, QLatin1Char('x'));
  constexpr int kDocuments = 60;
  for (int i = 0; i < kDocuments; ++i)
    run(admin().doc(QStringLiteral("notes/n%1").arg(i)).set({{"text", text}}));
  const bool closing =
      QTest::qWaitFor([&] { return log.contains(QStringLiteral("reads too slowly")); }, 20000);
  held.release();
  EXPECT_TRUE(closing);
  EXPECT_TRUE(QTest::qWaitFor([&] { return closeCode != -1; }, 20000));
  EXPECT_EQ(closeCode, kCloseReadsTooSlowly);
  EXPECT_LT(received, qint64(kDocuments) * text.size() / 2) << "the server kept sending";
  EXPECT_TRUE(QTest::qWaitFor([&] { return server.server()->connectionCount() == 0; }, 10000));
  QMetaObject::invokeMethod(socket, &QObject::deleteLater);
  reader.quit();
  reader.wait();
}

}  // namespace
}  // namespace mrv::server
