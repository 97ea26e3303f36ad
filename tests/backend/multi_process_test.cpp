#include <signal.h>

#include <QProcess>
#include <QRandomGenerator>

#include "engine/clock.h"
#include "store_fixture.h"

namespace mrv::backend::test {
namespace {

// Another process on the same backend file (tests/backend/store_test_helper.cpp).
class Helper {
 public:
  explicit Helper(const QStringList& arguments) {
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(STORE_TEST_HELPER), arguments);
  }
  ~Helper() {
    if (m_process.state() != QProcess::NotRunning) {
      m_process.kill();
      m_process.waitForFinished(5000);
    }
  }
  // Waits (running the event loop) for a line that starts with `prefix`; gives the line.
  QString waitForLine(const QString& prefix, int ms = 20000) {
    QString found;
    (void)QTest::qWaitFor(
        [&] {
          while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            m_lines.append(line);
            if (found.isEmpty() && line.startsWith(prefix)) found = line;
          }
          return !found.isEmpty() || m_process.state() == QProcess::NotRunning;
        },
        ms);
    return found;
  }
  bool waitForExit(int ms = 60000) {
    (void)QTest::qWaitFor([&] { return m_process.state() == QProcess::NotRunning; }, ms);
    return m_process.state() == QProcess::NotRunning &&
           m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
  }
  // Kills the process at once, as a crash or a power button would end it mid-write.
  void killHard() {
    ::kill(static_cast<pid_t>(m_process.processId()), SIGKILL);
    m_process.waitForFinished(5000);
    while (m_process.canReadLine())
      m_lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
  }
  const QStringList& lines() const { return m_lines; }

 private:
  QProcess m_process;
  QStringList m_lines;
};

using MultiProcessTest = StoreTest;

TEST_F(MultiProcessTest, AListenerSeesAnotherProcessWrite) {
  QList<qint64> values;
  Subscription sub = store.doc("shared/doc").snapshots([&](const DocumentSnapshot& s) {
    if (s.exists()) values.append(s.data().value("value").toInt());
  });
  Helper writer({QStringLiteral("write"), workspace.backendFile(), QStringLiteral("shared/doc"),
                 QStringLiteral("42")});
  ASSERT_TRUE(writer.waitForExit());
  ASSERT_TRUE(waitFor([&] { return !values.isEmpty(); }));
  EXPECT_EQ(values, QList<qint64>{42});

  // And the other way round: this process writes, the other one's listener hears it.
  Helper listener(
      {QStringLiteral("listen"), workspace.backendFile(), QStringLiteral("shared/other")});
  ASSERT_FALSE(listener.waitForLine(QStringLiteral("ready")).isEmpty());
  run(store.doc("shared/other").set({{"value", 7}, {"sent", mrv::clock().nowMicros()}}));
  EXPECT_TRUE(listener.waitForLine(QStringLiteral("got 7")).startsWith(QStringLiteral("got 7")));
}

TEST_F(MultiProcessTest, QueryListenersHearCommitsOfAnotherConnection) {
  // A second backend on the file has a connection of its own, as another process has.
  DocumentStore other(std::make_shared<SqliteBackend>(workspace.backendFile()));
  QList<QStringList> seen;
  Subscription sub = store.collection("rooms/r1/messages")
                         .orderBy("t", true)
                         .limit(2)
                         .snapshots([&](const QuerySnapshot& s) { seen.append(ids(s)); });
  ASSERT_TRUE(waitFor([&] { return seen.size() == 1; }));
  for (int t = 1; t <= 3; ++t) {
    run(other.doc(QStringLiteral("rooms/r1/messages/m%1").arg(t)).set({{"t", t}}));
    ASSERT_TRUE(waitFor([&] { return seen.size() == t + 1; })) << t;
  }
  run(other.doc("rooms/r2/messages/x").set({{"t", 9}}));  // another room: no event
  run(other.doc("rooms/r1/messages/m1").remove());        // outside the limit: no event
  run(other.doc("rooms/r1/messages/m3").update({{"t", 0}}));
  ASSERT_TRUE(waitFor([&] { return seen.size() == 5; }));
  EXPECT_EQ(seen, (QList<QStringList>{{}, {"m1"}, {"m2", "m1"}, {"m3", "m2"}, {"m2", "m3"}}));
}

// An app that quits with writes queued makes them before its process ends.
TEST_F(MultiProcessTest, WritesStartedWhenTheAppQuitsAreMade) {
  Helper quitter({QStringLiteral("quit"), workspace.backendFile(), QStringLiteral("500")});
  ASSERT_TRUE(quitter.waitForExit());
  EXPECT_EQ(run(store.collection("quit").count()), 500);
}

TEST_F(MultiProcessTest, ConcurrentTransactionsOnOneCounterLoseNoIncrement) {
  constexpr int kEach = 1000;
  const auto counter = store.doc("counters/shared");
  Helper other({QStringLiteral("increment"), workspace.backendFile(), counter.path(),
                QString::number(kEach)});
  for (int i = 0; i < kEach; ++i) {
    run(store.runTransaction(
        [&](Transaction& tx) -> QCoro::Task<> {
          const DocumentSnapshot snap = co_await tx.get(counter);
          tx.set(counter, {{"n", snap.data().value("n").toInt() + 1}});
        },
        TransactionOptions{50}));
  }
  ASSERT_TRUE(other.waitForExit());
  EXPECT_EQ(run(counter.get()).data().value("n"), Value(2 * kEach));
}

TEST_F(MultiProcessTest, AKillMidWriteLeavesTheLastCommittedState) {
  for (int round = 0; round < 3; ++round) {
    qint64 lastReported = 0;
    {
      Helper writer({QStringLiteral("churn"), workspace.backendFile()});
      // Let it commit a while, then kill it at a moment it does not choose: it is already busy
      // with the next batch when this process reads the line.
      const int after = QRandomGenerator::global()->bounded(5, 40);
      ASSERT_FALSE(writer.waitForLine(QStringLiteral("committed %1").arg(after)).isEmpty());
      writer.killHard();
      for (const QString& line : writer.lines()) {
        if (line.startsWith(QStringLiteral("committed "))) lastReported = line.mid(10).toLongLong();
      }
    }
    ASSERT_GT(lastReported, 0);
    // A new opening of the file sees one whole batch: every document at the same count, and not
    // older than the last commit the writer reported.
    DocumentStore reopened(std::make_shared<SqliteBackend>(workspace.backendFile()));
    const QuerySnapshot all = run(reopened.collection("churn").get());
    ASSERT_EQ(all.size(), 20);
    const qint64 i = all.docs().front().data().value("i").toInt();
    for (const auto& d : all.docs()) EXPECT_EQ(d.data().value("i").toInt(), i) << "round " << round;
    EXPECT_GE(i, lastReported);
    EXPECT_LE(i, lastReported + 1);
    // And it takes new writes.
    run(reopened.doc("churn/d0").update({{"i", FieldValue::increment(qint64(1))}}));
  }
}

}  // namespace
}  // namespace mrv::backend::test
