#include <QRandomGenerator>
#include <memory>
#include <vector>

#include "backend/access_rules.h"
#include "engine/clock.h"
#include "helper_process.h"
#include "platform/store/date_time.h"
#include "store_fixture.h"

namespace mrv::backend::test {
namespace {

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

// Writers in several processes take turns at the file: every commit is kept, and a live query in
// yet another process hears of each one through the change log.
TEST_F(MultiProcessTest, ConcurrentWritersLoseNothingAndListenersHearAll) {
  constexpr int kWriters = 4;
  constexpr int kEach = 150;
  const auto messages = store.collection("rooms/r1/messages");
  QStringList heard;
  Subscription live = messages.snapshots([&](const QuerySnapshot& s) {
    for (const DocumentChange& c : s.docChanges()) {
      if (c.type == DocumentChange::Type::Added) heard.append(c.document.id());
    }
  });
  std::vector<std::unique_ptr<Helper>> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(std::make_unique<Helper>(QStringList{
        QStringLiteral("add"), workspace.backendFile(), messages.path(), QString::number(kEach)}));
  }
  for (int i = 0; i < kEach; ++i) run(messages.doc().set({{"i", i}}));
  for (const auto& writer : writers) ASSERT_TRUE(writer->waitForExit());
  const QStringList stored = ids(run(messages.get()));
  EXPECT_EQ(stored.size(), (kWriters + 1) * kEach);
  ASSERT_TRUE(waitFor([&] { return heard.size() >= stored.size(); }));
  heard.sort();
  EXPECT_EQ(heard, stored);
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

// A member who hides the last-online time: another member's app, in another process and under the
// backend's rules, sees the member's changes but never the time, until the hiding has ended.
TEST_F(MultiProcessTest, AHiddenLastOnlineTimeNeverReachesAnotherMembersApp) {
  const platform::Caller alice = enrolMember(workspace.backendFile(), QStringLiteral("alice"));
  enrolMember(workspace.backendFile(), QStringLiteral("bob"));
  DocumentStore aliceApp(std::make_shared<SqliteBackend>(
      workspace.backendFile(), std::make_shared<platform::FixedCallerIdentity>(alice),
      AccessRules::builtIn()));
  const qint64 now = mrv::clock().nowMicros();
  const auto isoAt = [](qint64 micros) { return DateTime::fromMicros(micros, true).toIsoString(); };
  const auto me = aliceApp.doc("users/" + alice.uid);
  run(me.set({{"uid", alice.uid}, {"username", "Alice 🌙"}, {"onlined_at", Timestamp{100, 0}}}));
  // Bought with points: the backend's exchange step writes it.
  const auto hiding = store.doc("users/" + alice.uid + "/store_list/h1");
  run(hiding.set({{"type", "hideOnlineTime"}, {"end_at", isoAt(now + 86'400'000'000)}}));

  Helper bob({QStringLiteral("seen"), workspace.backendFile(), QStringLiteral("bob@example.com"),
              QStringLiteral("secret-1"), me.path()});
  EXPECT_EQ(bob.waitForLine(QStringLiteral("seen")), QStringLiteral("seen Alice 🌙 none"));
  // Her presence stamps reach nobody; a change others may see does, still without the time.
  run(me.update({{"onlined_at", Timestamp{200, 0}}}));
  run(me.update({{"username", "Alice ☀️"}}));
  EXPECT_EQ(bob.waitForLine(QStringLiteral("seen")), QStringLiteral("seen Alice ☀️ none"));
  // Once the hiding has ended, the time shows again without a change of her own document.
  run(hiding.update({{"end_at", isoAt(now - 1'000'000)}}));
  EXPECT_EQ(bob.waitForLine(QStringLiteral("seen")), QStringLiteral("seen Alice ☀️ 200"));
  // Her own app always has it.
  EXPECT_TRUE(run(me.get()).get("onlined_at"));
}

}  // namespace
}  // namespace mrv::backend::test
