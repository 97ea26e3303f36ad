#include "main_road/main_road_scenario.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <cstdio>
#include <memory>

#include "backend/sqlite_backend.h"
#include "notification_server.h"
#include "platform/store/document_store.h"
#include "support/tasks.h"

namespace mrv::test::main_road {
namespace {

using platform::store::Value;

constexpr int kStepLimitMs = 90'000;

// One member's app process and the lines it answered with.
class Member {
 public:
  Member(QString name, const QString& program, const QStringList& arguments)
      : m_name(std::move(name)) {
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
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
  double rssPeakMb() const {
    QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (line.startsWith("VmHWM:"))
        return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
  }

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

// A session bus of the scenario's own with a notification server on it, which the members' apps
// are started on.
struct Desktop {
  PrivateBus bus;
  std::optional<NotificationServer> server;

  // Empty when it runs; else what failed.
  QString start() {
    if (bus.address().isEmpty()) return QStringLiteral("the private session bus did not start");
    server.emplace(bus.address());
    if (!server->registered()) return QStringLiteral("the notification server did not register");
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    return {};
  }
};

}  // namespace

ScenarioResult runMainRoad(const QString& memberProgram, const QString& workDir,
                           const QString& grabDir, const QString& serverUrl,
                           const QString& serverCertificate) {
  ScenarioResult result;
  Desktop session;
  result.failure = session.start();
  if (!result.failure.isEmpty()) return result;
  const NotificationServer& desktop = *session.server;
  if (!grabDir.isEmpty()) QDir(grabDir).removeRecursively();

  const QString backendFile = workDir + QStringLiteral("/backend.sqlite");
  const auto member = [&](const QString& name) {
    const QString profileDir = workDir + QStringLiteral("/profiles/") + name;
    QDir().mkpath(profileDir);
    return std::make_unique<Member>(
        name, memberProgram,
        QStringList{name, backendFile, profileDir, grabDir, serverUrl, serverCertificate});
  };

  QElapsedTimer total;
  total.start();
  auto alice = member(QStringLiteral("alice"));
  auto bob = member(QStringLiteral("bob"));
  for (Member* m : {alice.get(), bob.get()}) {
    if (m->waitForLine({QStringLiteral("ready")}, kStepLimitMs).isEmpty()) {
      result.failure = m->name() + QStringLiteral("'s app did not start");
      return result;
    }
  }

  QHash<QString, QString> ids;
  const auto run = [&](Member& m, const QString& line) {
    if (!result.failure.isEmpty()) return QStringList();
    QElapsedTimer timer;
    timer.start();
    std::optional<qint64> prescribedMs;
    const auto values = m.step(line, result.failure, prescribedMs);
    result.steps.append({m.name() + QLatin1Char('.') + line.section(QLatin1Char(' '), 0, 0),
                         timer.elapsed(), prescribedMs});
    return values.value_or(QStringList());
  };
  const auto check = [&](bool ok, const QString& what) {
    if (result.failure.isEmpty() && !ok) result.failure = what;
  };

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
  if (result.failure.isEmpty()) {
    QElapsedTimer timer;
    timer.start();
    check(notified(desktop, main_road::bob()),
          QStringLiteral("no desktop notification of Bob's request; shown: ") +
              shownNotifications(desktop));
    result.steps.append({QStringLiteral("alice.notified"), timer.elapsed()});
  }
  run(*alice, QStringLiteral("acceptFromInbox"));
  // 6. Bob takes part and writes in the room; Alice sees it unread and answers; Bob reads it.
  run(*bob, QStringLiteral("writeInTheRoom %1").arg(ids[QStringLiteral("activity")]));
  run(*alice, QStringLiteral("readAndAnswer %1").arg(ids[QStringLiteral("activity")]));
  run(*bob, QStringLiteral("seeTheAnswer"));
  // 7. Alice cancels; Bob is told.
  run(*alice, QStringLiteral("cancel %1").arg(ids[QStringLiteral("activity")]));
  if (result.failure.isEmpty()) {
    QElapsedTimer timer;
    timer.start();
    check(notified(desktop, QStringLiteral("has been cancelled")),
          QStringLiteral("no desktop notification of the cancel"));
    result.steps.append({QStringLiteral("bob.notified"), timer.elapsed()});
  }
  run(*bob, QStringLiteral("seeTheNotice"));
  result.totalMs = total.elapsed();
  if (!result.failure.isEmpty())
    result.failure +=
        QStringLiteral("\nDesktop notifications shown: ") + shownNotifications(desktop);
  result.rssPeakMb.insert(QStringLiteral("alice"), alice->rssPeakMb());
  result.rssPeakMb.insert(QStringLiteral("bob"), bob->rssPeakMb());
  return result;
}

ScenarioResult runRouteSweep(const QString& memberProgram, const QString& workDir,
                             const QString& grabDir) {
  ScenarioResult result;
  Desktop session;
  result.failure = session.start();
  if (!result.failure.isEmpty()) return result;
  if (!grabDir.isEmpty()) QDir(grabDir).removeRecursively();
  const QString backendFile = workDir + QStringLiteral("/backend.sqlite");
  const QString profileDir = workDir + QStringLiteral("/profiles/alice");
  QDir().mkpath(profileDir);
  Member alice(QStringLiteral("alice"), memberProgram,
               QStringList{QStringLiteral("alice"), backendFile, profileDir, grabDir, {}, {}});
  if (alice.waitForLine({QStringLiteral("ready")}, kStepLimitMs).isEmpty()) {
    result.failure = QStringLiteral("alice's app did not start");
    return result;
  }
  const auto run = [&](const QString& line) {
    if (!result.failure.isEmpty()) return QStringList();
    std::optional<qint64> prescribedMs;
    return alice.step(line, result.failure, prescribedMs).value_or(QStringList());
  };
  const QString visitorRefused = run(QStringLiteral("sweepSignedOut")).join(QLatin1Char(' '));
  const QString uid = run(QStringLiteral("signUpByEmail")).value(0);
  if (result.failure.isEmpty()) markVerified(backendFile, uid);
  const QString activity = run(QStringLiteral("publish")).value(0);
  const QStringList ids = run(QStringLiteral("seedEverything ") + activity);
  // The tabs, then the pages in two parts: each within a step's time.
  const QString swept = QStringLiteral("%1 %2").arg(activity, ids.join(QLatin1Char(' ')));
  run(QStringLiteral("sweep ") + swept);
  const QString memberRefused =
      (run(QStringLiteral("sweepPages ") + swept) + run(QStringLiteral("sweepMorePages ") + swept))
          .join(' ');
  // The pages that guards kept closed, for reading the run: each is meant to be.
  std::printf("visitor %s; member %s\n", qPrintable(visitorRefused), qPrintable(memberRefused));
  return result;
}

}  // namespace mrv::test::main_road
