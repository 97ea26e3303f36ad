#include "main_road/main_road_scenario.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <cstdio>
#include <memory>

#include "backend/sqlite_backend.h"
#include "notification_server.h"
#include "platform/store/document_store.h"
#include "support/child_process.h"
#include "support/fake_face_service.h"
#include "support/sqlite_files.h"
#include "support/tasks.h"

namespace mrv::test::main_road {
namespace {

using platform::store::Value;

constexpr int kStepLimitMs = 90'000;

// The peak resident memory of a running process so far, in MB; -1 when it cannot be read.
double peakMb(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmHWM:"))
      return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
  }
  return -1;
}

// One member's app process and the lines it answered with.
class Member {
 public:
  Member(QString name, const QString& program, const QStringList& arguments, const QString& home)
      : m_name(std::move(name)) {
    // A home of the member's own: what they save where the save chooser starts (the QR card)
    // stays theirs, and another run's member saving a file of the same name at the same time
    // cannot take its place.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    endWithThisProgram(m_process);
    m_process.start(program, arguments);
  }
  ~Member() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.write("quit\n");
    if (!m_process.waitForFinished(10000)) m_process.kill();
    m_process.waitForFinished(3000);
  }

  const QString& name() const { return m_name; }

  // The next line that starts with one of `prefixes`; empty when the process ended or the time
  // ran out.
  QString waitForLine(const QStringList& prefixes, int ms) {
    QString found;
    (void)QTest::qWaitFor(
        [&] {
          while (m_process.canReadLine())
            m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
          for (; found.isEmpty() && m_looked < m_lines.size(); ++m_looked) {
            for (const QString& prefix : prefixes) {
              if (found.isEmpty() && m_lines[m_looked].startsWith(prefix))
                found = m_lines[m_looked];
            }
          }
          return !found.isEmpty() || m_process.state() == QProcess::NotRunning;
        },
        ms);
    return found;
  }

  // Runs one step; its answer's values, or nothing with `failure` set. `prescribedMs` gets what
  // the member told, before its answer, of the step's prescribed waits.
  std::optional<QStringList> step(const QString& line, QString& failure,
                                  std::optional<qint64>& prescribedMs) {
    m_process.write(line.toUtf8() + '\n');
    const QString step = line.section(QLatin1Char(' '), 0, 0);
    const QString told = QStringLiteral("prescribed ") + step + QLatin1Char(' ');
    const QStringList answers{QStringLiteral("ok ") + step, QStringLiteral("fail ") + step};
    QString answer = waitForLine(QStringList(answers) << told, kStepLimitMs);
    if (answer.startsWith(told)) {
      prescribedMs = answer.mid(told.size()).toLongLong();
      answer = waitForLine(answers, kStepLimitMs);
    }
    if (!answer.startsWith(answers.first())) {
      failure = answer.isEmpty() ? QStringLiteral("%1's app gave no answer to %2").arg(m_name, step)
                                 : QStringLiteral("%1: %2").arg(m_name, answer);
      return std::nullopt;
    }
    return answer.split(QLatin1Char(' '), Qt::SkipEmptyParts).mid(2);
  }

  // The peak resident memory of the process so far, in MB.
  double rssPeakMb() const { return peakMb(m_process.processId()); }

 private:
  QString m_name;
  QProcess m_process;
  QStringList m_lines;
  qsizetype m_looked = 0;
};

// Whether the notification server showed, within the limit, a notification that mentions `text`.
bool notified(const NotificationServer& server, const QString& text) {
  return QTest::qWaitFor(
      [&] {
        for (const auto& shown : server.shown) {
          if (shown.summary.contains(text) || shown.body.contains(text)) return true;
        }
        return false;
      },
      kStepLimitMs);
}

void markVerified(const QString& backendFile, const QString& uid) {
  platform::store::DocumentStore backend(std::make_shared<backend::SqliteBackend>(backendFile));
  const QString path = QStringLiteral("users/") + uid;
  const auto photos = TaskHelpers::run(backend.doc(path).get()).data().value("photos");
  TaskHelpers::run(backend.doc(path).update({{"is_verified", true}, {"verified_images", photos}}));
}

QString shownNotifications(const NotificationServer& server) {
  QStringList all;
  for (const auto& shown : server.shown) all << shown.summary + QStringLiteral(": ") + shown.body;
  return all.join(QStringLiteral("; "));
}

// The steps of a road as they run: each one timed under "<member>.<step>", the first failure kept
// and every step after it skipped.
struct Road {
  ScenarioResult& result;

  QStringList run(Member& m, const QString& line) {
    if (!result.failure.isEmpty()) return {};
    QElapsedTimer timer;
    timer.start();
    std::optional<qint64> prescribedMs;
    const auto values = m.step(line, result.failure, prescribedMs);
    result.steps.append({m.name() + QLatin1Char('.') + line.section(QLatin1Char(' '), 0, 0),
                         timer.elapsed(), prescribedMs});
    return values.value_or(QStringList());
  }

  // The desktop of `member` shows a notification that mentions `text`, as a step of its own.
  void notified(const NotificationServer& desktop, const QString& member, const QString& text,
                const QString& what) {
    if (!result.failure.isEmpty()) return;
    QElapsedTimer timer;
    timer.start();
    if (!main_road::notified(desktop, text))
      result.failure = QStringLiteral("no desktop notification of %1; shown: %2")
                           .arg(what, shownNotifications(desktop));
    result.steps.append({member + QStringLiteral(".notified"), timer.elapsed()});
  }
};

// A session bus of the scenario's own with a notification server on it, which the members' apps
// are started on.
struct Desktop {
  PrivateBus bus;
  std::optional<NotificationServer> server;

  // Empty when it runs; else what failed. The grabs of an earlier run go first.
  QString start(const QString& grabDir) {
    if (bus.address().isEmpty()) return QStringLiteral("the private session bus did not start");
    server.emplace(bus.address());
    if (!server->registered()) return QStringLiteral("the notification server did not register");
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    if (!grabDir.isEmpty()) QDir(grabDir).removeRecursively();
    return {};
  }
};

QString profileFolder(const QString& workDir, const QString& name) {
  return workDir + QStringLiteral("/profiles/") + name;
}

// A member's app with a profile folder of its own under `workDir`, on `backend` (a file or a
// database), through the server at `serverUrl` when one is given: then the backend is the
// driver's to read alone.
std::unique_ptr<Member> startMember(const QString& program, const QString& workDir,
                                    const QString& name, const QString& backend,
                                    const QString& grabDir, const QString& serverUrl = {},
                                    const QString& serverCertificate = {}) {
  const QString profileDir = profileFolder(workDir, name);
  QDir().mkpath(profileDir);
  const QString home = workDir + QStringLiteral("/homes/") + name;
  QDir().mkpath(home);
  return std::make_unique<Member>(
      name, program, QStringList{name, backend, profileDir, grabDir, serverUrl, serverCertificate},
      home);
}

// Empty when no member's profile folder holds an SQLite file; else whose does, and which. An app
// on a network server keeps no backend of its own.
QString backendFilesMade(const QString& workDir, const QStringList& names) {
  QStringList made;
  for (const QString& name : names) made << sqliteFilesUnder(profileFolder(workDir, name));
  if (made.isEmpty()) return {};
  return QStringLiteral("an app on the server made a backend file: ") + made.join(u' ');
}

// Empty when every app said it is ready; else whose did not.
QString notReady(std::initializer_list<Member*> members) {
  for (Member* m : members) {
    if (m->waitForLine({QStringLiteral("ready")}, kStepLimitMs).isEmpty())
      return m->name() + QStringLiteral("'s app did not start");
  }
  return {};
}

}  // namespace

ScenarioResult runMainRoad(const QString& memberProgram, const QString& workDir,
                           const QString& grabDir, const QString& serverUrl,
                           const QString& serverCertificate) {
  ScenarioResult result;
  Desktop session;
  result.failure = session.start(grabDir);
  if (!result.failure.isEmpty()) return result;
  const NotificationServer& desktop = *session.server;

  const QString backendFile = workDir + QStringLiteral("/backend.sqlite");
  const auto member = [&](const QString& name) {
    return startMember(memberProgram, workDir, name, backendFile, grabDir, serverUrl,
                       serverCertificate);
  };

  QElapsedTimer total;
  total.start();
  auto alice = member(QStringLiteral("alice"));
  auto bob = member(QStringLiteral("bob"));
  result.failure = notReady({alice.get(), bob.get()});
  if (!result.failure.isEmpty()) return result;

  QHash<QString, QString> ids;
  Road road{result};
  const auto run = [&](Member& m, const QString& line) { return road.run(m, line); };

  // 1. Alice signs up by e-mail, adds her basic information and a first photo.
  ids[QStringLiteral("alice")] = run(*alice, QStringLiteral("signUpByEmail")).value(0);
  // Her face is verified: the backend records it, as its verification step does.
  if (result.failure.isEmpty()) markVerified(backendFile, ids[QStringLiteral("alice")]);
  // 2. She creates her invitation and publishes it.
  ids[QStringLiteral("activity")] = run(*alice, QStringLiteral("publish")).value(0);
  // 3. Bob signs up by phone, adds Search to his dock (new members start without it) and finds
  // the invitation on Explore; 4. he asks to join.
  ids[QStringLiteral("bob")] = run(*bob, QStringLiteral("signUpByPhone")).value(0);
  run(*bob, QStringLiteral("findOnExplore %1 %2")
                .arg(ids[QStringLiteral("alice")], ids[QStringLiteral("activity")]));
  run(*bob, QStringLiteral("askToJoin %1").arg(ids[QStringLiteral("activity")]));
  // 5. Alice's desktop shows the request; she accepts it from her inbox.
  road.notified(desktop, QStringLiteral("alice"), main_road::bob(),
                QStringLiteral("Bob's request"));
  run(*alice, QStringLiteral("acceptFromInbox"));
  // 6. Bob takes part and writes in the room; Alice sees it unread and answers; Bob reads it.
  run(*bob, QStringLiteral("writeInTheRoom %1").arg(ids[QStringLiteral("activity")]));
  run(*alice, QStringLiteral("readAndAnswer %1").arg(ids[QStringLiteral("activity")]));
  run(*bob, QStringLiteral("seeTheAnswer"));
  // 7. Alice cancels; Bob is told.
  run(*alice, QStringLiteral("cancel %1").arg(ids[QStringLiteral("activity")]));
  road.notified(desktop, QStringLiteral("bob"), QStringLiteral("has been cancelled"),
                QStringLiteral("the cancel"));
  run(*bob, QStringLiteral("seeTheNotice"));
  result.totalMs = total.elapsed();
  if (!result.failure.isEmpty())
    result.failure +=
        QStringLiteral("\nDesktop notifications shown: ") + shownNotifications(desktop);
  result.rssPeakMb.insert(QStringLiteral("alice"), alice->rssPeakMb());
  result.rssPeakMb.insert(QStringLiteral("bob"), bob->rssPeakMb());
  if (result.failure.isEmpty() && !serverUrl.isEmpty())
    result.failure = backendFilesMade(workDir, {QStringLiteral("alice"), QStringLiteral("bob")});
  return result;
}

ScenarioResult runRouteSweep(const QString& memberProgram, const QString& workDir,
                             const QString& grabDir) {
  ScenarioResult result;
  Desktop session;
  result.failure = session.start(grabDir);
  if (!result.failure.isEmpty()) return result;
  const QString backendFile = workDir + QStringLiteral("/backend.sqlite");
  const auto member =
      startMember(memberProgram, workDir, QStringLiteral("alice"), backendFile, grabDir);
  Member& alice = *member;
  result.failure = notReady({&alice});
  if (!result.failure.isEmpty()) return result;
  const auto run = [&](const QString& line) {
    if (!result.failure.isEmpty()) return QStringList();
    std::optional<qint64> prescribedMs;
    return alice.step(line, result.failure, prescribedMs).value_or(QStringList());
  };
  run(QStringLiteral("sweepSignedOut"));
  const QString uid = run(QStringLiteral("signUpByEmail")).value(0);
  if (result.failure.isEmpty()) markVerified(backendFile, uid);
  const QString activity = run(QStringLiteral("publish")).value(0);
  const QStringList ids = run(QStringLiteral("seedEverything ") + activity);
  // The tabs, then the pages in two parts: each within a step's time.
  const QString swept = QStringLiteral("%1 %2").arg(activity, ids.join(QLatin1Char(' ')));
  run(QStringLiteral("sweep ") + swept);
  run(QStringLiteral("sweepPages ") + swept);
  run(QStringLiteral("sweepMorePages ") + swept);
  return result;
}

namespace {

// Alice's and Bob's machines. Two network namespaces would need a veth link from each into the
// server's namespace; an unprivileged `unshare -rn` can make one only inside a user namespace of
// its own, so the servers, PostgreSQL and the stand-in services would all have to move in with
// it. Every 127.x.y.z address reaches the loopback device on Linux, so two server processes, one
// listening on each machine's address, give each member a network address of its own (the
// database between them, as two servers behind a load balancer have it).
constexpr auto kAliceAddress = "127.0.0.2";
constexpr auto kBobAddress = "127.0.0.3";

// One `marovine-server` process, stopped as Ctrl+C stops it.
class ServerProcess {
 public:
  ServerProcess(const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment, const QString& folder) {
    m_process.setProcessEnvironment(environment);
    // The files' contents on the database's store land beside the working folder.
    m_process.setWorkingDirectory(folder);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    endWithThisProgram(m_process);
    m_process.start(program, arguments);
  }
  ~ServerProcess() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) m_process.kill();
    m_process.waitForFinished(3000);
  }

  // Its address, once it says it serves; empty when it stopped first or the time ran out.
  QUrl waitForUrl() {
    const QRegularExpression serving(QStringLiteral(R"(on (wss://\S+);)"));
    QUrl url;
    (void)QTest::qWaitFor(
        [&] {
          while (m_process.canReadLine()) {
            const auto found = serving.match(QString::fromUtf8(m_process.readLine()));
            if (found.hasMatch()) url = QUrl(found.captured(1));
          }
          return url.isValid() || m_process.state() == QProcess::NotRunning;
        },
        kStepLimitMs);
    return url;
  }

  double rssPeakMb() const { return peakMb(m_process.processId()); }

 private:
  QProcess m_process;
};

}  // namespace

ScenarioResult runTwoMachines(const QString& memberProgram, const QString& serverProgram,
                              const QString& store, const QString& workDir,
                              const QString& grabDir) {
  ScenarioResult result;
  Desktop session;
  result.failure = session.start(grabDir);
  if (!result.failure.isEmpty()) return result;
  const NotificationServer& desktop = *session.server;

  // The face-comparison service both servers call, finding the selfie a close match.
  FakeFaceService faces;
  faces.body = R"({"confidence": 93.4})";
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("MAROVINE_FACE_API_KEY"), QStringLiteral("main-road"));
  environment.insert(QStringLiteral("MAROVINE_FACE_API_SECRET"), QStringLiteral("main-road"));
  environment.insert(QStringLiteral("MAROVINE_FACE_API_HOST"), faces.url().toString());

  // One certificate for both servers, naming both addresses, as behind a load balancer.
  const QString aliceServer = workDir + QStringLiteral("/server-alice");
  const QString bobServer = workDir + QStringLiteral("/server-bob");
  const QString certificate = aliceServer + QStringLiteral("/tls/server.crt");
  const QString key = QStringLiteral("/tls/server.key");
  if (QProcess::execute(serverProgram,
                        {QStringLiteral("--data"), aliceServer, QStringLiteral("make-cert"),
                         QString::fromLatin1(kAliceAddress), QString::fromLatin1(kBobAddress)}) !=
          0 ||
      !QDir().mkpath(bobServer + QStringLiteral("/tls")) ||
      !QFile::copy(certificate, bobServer + QStringLiteral("/tls/server.crt")) ||
      !QFile::copy(aliceServer + key, bobServer + key)) {
    result.failure = QStringLiteral("the servers' certificate was not made");
    return result;
  }
  const auto server = [&](const QString& data, const char* address) {
    return std::make_unique<ServerProcess>(
        serverProgram,
        QStringList{QStringLiteral("--data"), data, QStringLiteral("--listen"),
                    QString::fromLatin1(address) + QStringLiteral(":0"), QStringLiteral("--store"),
                    store},
        environment, data);
  };

  QElapsedTimer total;
  total.start();
  // The first server makes the database's tables; the second starts once they are there.
  auto forAlice = server(aliceServer, kAliceAddress);
  const QUrl aliceUrl = forAlice->waitForUrl();
  auto forBob = server(bobServer, kBobAddress);
  const QUrl bobUrl = forBob->waitForUrl();
  if (aliceUrl.isEmpty() || bobUrl.isEmpty()) {
    result.failure = QStringLiteral("a server did not start on %1").arg(store);
    return result;
  }
  // The members' own looks at what is stored (an SMS code in the outbox, a saved value) go to the
  // database with the backend's rights; their apps reach it only through their server.
  const auto member = [&](const QString& name, const QUrl& url) {
    return startMember(memberProgram, workDir, name, store, grabDir, url.toString(), certificate);
  };
  auto alice = member(QStringLiteral("alice"), aliceUrl);
  auto bob = member(QStringLiteral("bob"), bobUrl);
  result.failure = notReady({alice.get(), bob.get()});
  if (!result.failure.isEmpty()) return result;

  Road road{result};
  const auto run = [&](Member& m, const QString& line) { return road.run(m, line); };
  // Sign-up with a photo each, picked in the file chooser, and the face check against it.
  const QString aliceUid = run(*alice, QStringLiteral("signUpByEmail")).value(0);
  run(*alice, QStringLiteral("verifyFace"));
  const QString activity = run(*alice, QStringLiteral("publish")).value(0);
  const QString bobUid = run(*bob, QStringLiteral("signUpByPhone")).value(0);
  run(*bob, QStringLiteral("verifyFace"));
  // Explore, the request, and its acceptance from Alice's inbox.
  run(*bob, QStringLiteral("findOnExplore %1 %2").arg(aliceUid, activity));
  run(*bob, QStringLiteral("askToJoin ") + activity);
  road.notified(desktop, QStringLiteral("alice"), main_road::bob(),
                QStringLiteral("Bob's request"));
  run(*alice, QStringLiteral("acceptFromInbox"));
  // The room: a text each, a picture, a voice message, and a mention of Bob, whose chats list
  // marks it.
  run(*bob, QStringLiteral("writeInTheRoom ") + activity);
  run(*alice, QStringLiteral("readAndAnswer ") + activity);
  run(*alice, QStringLiteral("sendPicture"));
  run(*alice, QStringLiteral("sendVoice"));
  run(*bob, QStringLiteral("seeTheAnswer"));
  run(*bob, QStringLiteral("seeThePictureAndVoice"));
  run(*alice, QStringLiteral("mention ") + bobUid);
  run(*bob, QStringLiteral("seeTheMention ") + activity);
  // From the room to Alice's profile: a friend request, accepted.
  run(*bob, QStringLiteral("befriend"));
  run(*alice, QStringLiteral("acceptFriend"));
  // The invitation's QR card, kept as a picture whose code reads back as the invitation's link.
  const QString link = run(*bob, QStringLiteral("shareTheCard ") + activity).value(0);
  if (result.failure.isEmpty()) {
    // The link names the invitation by the readable name the backend gave it.
    platform::store::DocumentStore stored(std::make_shared<backend::SqliteBackend>(store));
    const QString slug =
        TaskHelpers::run(stored.doc(QStringLiteral("activities/") + activity).get())
            .data()
            .value("share_slug")
            .toString();
    if (slug.isEmpty() || QUrl(link).path() != QStringLiteral("/a/") + slug)
      result.failure =
          QStringLiteral("the card's link %1 does not name %2 (%3)").arg(link, activity, slug);
  }
  // The cancel, seen wherever the invitation showed.
  run(*alice, QStringLiteral("cancel ") + activity);
  road.notified(desktop, QStringLiteral("bob"), QStringLiteral("has been cancelled"),
                QStringLiteral("the cancel"));
  run(*bob, QStringLiteral("seeCancelledEverywhere ") + activity);
  result.totalMs = total.elapsed();
  result.rssPeakMb.insert(QStringLiteral("alice"), alice->rssPeakMb());
  result.rssPeakMb.insert(QStringLiteral("bob"), bob->rssPeakMb());
  result.rssPeakMb.insert(QStringLiteral("server"),
                          std::max(forAlice->rssPeakMb(), forBob->rssPeakMb()));
  if (result.failure.isEmpty())
    result.failure = backendFilesMade(workDir, {QStringLiteral("alice"), QStringLiteral("bob")});
  return result;
}

}  // namespace mrv::test::main_road
