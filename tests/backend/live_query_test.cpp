#include <unistd.h>

#include <QDir>
#include <QList>
#include <chrono>
#include <functional>
#include <thread>

#include "backend/push_queue.h"
#include "backend/sqlite_file.h"
#include "store_fixture.h"

namespace mrv::backend::test {
namespace {

// A live query's result as its listener sees it: ids and data in order.
using Rows = QList<std::pair<QString, MapValue>>;

Rows rowsOf(const QuerySnapshot& snapshot) {
  Rows rows;
  for (const auto& d : snapshot.docs()) rows.append({d.id(), d.data()});
  return rows;
}

// The previous result with a snapshot's changes applied one after the other, as a list model
// applies them row by row.
Rows applyChanges(Rows rows, const QuerySnapshot& snapshot) {
  for (const DocumentChange& c : snapshot.docChanges()) {
    if (c.oldIndex >= 0) rows.remove(c.oldIndex);
    if (c.newIndex >= 0) rows.insert(c.newIndex, {c.document.id(), c.document.data()});
  }
  return rows;
}

// Whether `rows` hold only rows of `all`, in its order.
bool isPartOf(const Rows& rows, const Rows& all) {
  qsizetype at = 0;
  for (const auto& row : rows) {
    while (at < all.size() && all.at(at) != row) ++at;
    if (at++ == all.size()) return false;
  }
  return true;
}

// What a listener was told of one commit, judged against a full run of its query afterwards:
// `seen` up to `before` came before the commit. Each snapshot told after it must give, applied
// row by row to the one before it, its own rows, and the last must be the full run's. An own
// write laid over the result a remote listener holds cannot bring in what lies outside it (a
// document the write moves into a filter, the next one past a limit), so it may be told twice: at
// once, showing only rows the full run holds, then as the server answered it. Empty when all
// holds; else what did not.
QString toldOfOneCommit(const QList<QuerySnapshot>& seen, qsizetype before, const Rows& expected,
                        qsizetype mostSnapshots) {
  const qsizetype told = seen.size() - 1 - before;
  if (told == 0) {
    return rowsOf(seen.at(before)) == expected ? QString()
                                               : QStringLiteral("no snapshot, yet it changed");
  }
  if (told > mostSnapshots)
    return QStringLiteral("%1 snapshots of one commit, at most %2 expected")
        .arg(told)
        .arg(mostSnapshots);
  for (qsizetype i = before + 1; i < seen.size(); ++i) {
    if (seen.at(i).docChanges().isEmpty())
      return QStringLiteral("snapshot %1 tells no change").arg(i - before);
    if (applyChanges(rowsOf(seen.at(i - 1)), seen.at(i)) != rowsOf(seen.at(i)))
      return QStringLiteral("the changes of snapshot %1 do not give its rows").arg(i - before);
    if (!isPartOf(rowsOf(seen.at(i)), expected))
      return QStringLiteral("snapshot %1 shows rows the full run does not").arg(i - before);
  }
  if (rowsOf(seen.last()) != expected)
    return QStringLiteral("the last snapshot is not what the full run gives");
  return {};
}

// Who makes the writes a live query is to follow: its own connection (whose commits it shows
// before they are answered), or another client's (which reach it from the file's change log, or
// as the server's events).
struct Writer {
  const char* name;
  bool own;
};
const QList<Writer> kWriters = {{"own writes", true}, {"another client's writes", false}};

class LiveQueryTest : public BothAdapters {
 protected:
  // How many snapshots one commit may give a listener: one, but for a remote listener's own
  // write, which it shows before the server has answered.
  qsizetype mostSnapshots(const Writer& writer) const {
    return writer.own && adapter == Adapter::Remote ? 2 : 1;
  }
};

// Every kind of change, under every kind of query, by the listener's own connection and by
// another client: what a live query posts must give, applied to the result before, the result a
// full run of the query gives. Each case runs on a collection of its own that starts as d0..d7
// with k = 0, 10, ..., 70 and tags x, y, x, y, ...
TEST_P(LiveQueryTest, ChangesGiveWhatAFullRunGives) {
  struct Shape {
    const char* name;
    std::function<Query(const CollectionReference&)> query;
  };
  const QList<Shape> shapes = {
      {"ordered", [](const CollectionReference& c) { return c.orderBy("k"); }},
      {"filtered", [](const CollectionReference& c) { return c.whereEqualTo("tag", "x"); }},
      {"limit", [](const CollectionReference& c) { return c.orderBy("k", true).limit(3); }},
      {"limitToLast", [](const CollectionReference& c) { return c.orderBy("k").limitToLast(3); }},
      {"range and limit",
       [](const CollectionReference& c) { return c.whereGreaterThanOrEqualTo("k", 25).limit(2); }},
      {"filter, order and limit",
       [](const CollectionReference& c) {
         return c.whereEqualTo("tag", "x").orderBy("k").limit(2);
       }},
  };
  using Writes = std::function<void(WriteBatch&, const CollectionReference&)>;
  struct Change {
    const char* name;
    Writes writes;
  };
  const QList<Change> changes = {
      {"add in the middle",
       [](WriteBatch& b, const CollectionReference& c) {
         b.set(c.doc("n"), {{"k", 35}, {"tag", "x"}});
       }},
      {"add first",
       [](WriteBatch& b, const CollectionReference& c) {
         b.set(c.doc("n"), {{"k", -5}, {"tag", "x"}});
       }},
      {"add last",
       [](WriteBatch& b, const CollectionReference& c) {
         b.set(c.doc("n"), {{"k", 99}, {"tag", "x"}});
       }},
      {"modify in place",
       [](WriteBatch& b, const CollectionReference& c) {
         b.update(c.doc("d4"), {{"note", 1}});
       }},
      {"rewrite the same data",
       [](WriteBatch& b, const CollectionReference& c) {
         b.set(c.doc("d4"), {{"k", 40}, {"tag", "x"}});
       }},
      {"move to the front",
       [](WriteBatch& b, const CollectionReference& c) {
         b.update(c.doc("d6"), {{"k", 1}});
       }},
      {"move to the back",
       [](WriteBatch& b, const CollectionReference& c) {
         b.update(c.doc("d1"), {{"k", 75}});
       }},
      {"remove the first",
       [](WriteBatch& b, const CollectionReference& c) { b.remove(c.doc("d0")); }},
      {"remove the last",
       [](WriteBatch& b, const CollectionReference& c) { b.remove(c.doc("d7")); }},
      {"enter the filter",
       [](WriteBatch& b, const CollectionReference& c) {
         b.update(c.doc("d5"), {{"tag", "x"}});
       }},
      {"leave the filter",
       [](WriteBatch& b, const CollectionReference& c) {
         b.update(c.doc("d6"), {{"tag", "y"}});
       }},
      {"lose the ordered field",
       [](WriteBatch& b, const CollectionReference& c) {
         b.update(c.doc("d6"), {{"k", FieldValue::deleteField()}});
       }},
      {"several at once",
       [](WriteBatch& b, const CollectionReference& c) {
         b.set(c.doc("n"), {{"k", 15}, {"tag", "x"}});
         b.remove(c.doc("d2"));
         b.update(c.doc("d5"), {{"k", 2}});
         b.update(c.doc("d7"), {{"tag", "x"}});
       }},
      {"more at once than a patch takes",
       [](WriteBatch& b, const CollectionReference& c) {
         for (int i = 0; i < 150; ++i)
           b.set(c.doc(QStringLiteral("m%1").arg(i)), {{"k", 3 + i}, {"tag", i % 3 ? "x" : "y"}});
         b.remove(c.doc("d3"));
       }},
      {"another collection",
       [](WriteBatch& b, const CollectionReference& c) {
         b.set(c.doc("d0").collection("inside").doc("x"), {{"k", 5}, {"tag", "x"}});
       }},
  };

  DocumentStore other = otherConnection();
  int collection = 0;
  for (const Writer& writer : kWriters) {
    DocumentStore& writing = writer.own ? store : other;
    for (const Shape& shape : shapes) {
      for (const Change& change : changes) {
        const QString label =
            QStringLiteral("%1 / %2 / %3").arg(writer.name, shape.name, change.name);
        const QString path = QStringLiteral("c%1").arg(collection++);
        const CollectionReference c = store.collection(path);
        WriteBatch seed = store.batch();
        for (int i = 0; i < 8; ++i) {
          seed.set(c.doc(QStringLiteral("d%1").arg(i)),
                   {{"k", i * 10}, {"tag", i % 2 ? "y" : "x"}});
        }
        run(seed.commit());

        QList<QuerySnapshot> seen;
        Subscription live =
            shape.query(c).snapshots([&](const QuerySnapshot& s) { seen.append(s); });
        ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); })) << label.toStdString();

        WriteBatch batch = writing.batch();
        change.writes(batch, writing.collection(path));
        run(batch.commit());

        const Rows expected = rowsOf(run(shape.query(c).get()));
        // The events of an own write reach its listeners before the write completes; another
        // client's whenever they come.
        if (!writer.own) (void)waitFor([&] { return rowsOf(seen.last()) == expected; });
        EXPECT_EQ(toldOfOneCommit(seen, 0, expected, mostSnapshots(writer)).toStdString(), "")
            << label.toStdString();
      }
    }
  }
}

// A result of many documents is kept in runs of a few hundred: changes at its ends, inside runs,
// where runs meet, among documents of one order value (ordered then by id) and at the edge of a
// limit must still give what a full run gives. Each shape takes the changes one after the other on
// a collection of its own of 1,000 documents d0000..d0999, k = i / 3 (every value three times),
// tags x, y, x, y, ...
TEST_P(LiveQueryTest, ChangesToALargeResultGiveWhatAFullRunGives) {
  struct Shape {
    const char* name;
    std::function<Query(const CollectionReference&)> query;
  };
  const QList<Shape> shapes = {
      {"ordered", [](const CollectionReference& c) { return c.orderBy("k"); }},
      {"filtered",
       [](const CollectionReference& c) { return c.whereEqualTo("tag", "x").orderBy("k"); }},
      {"limit", [](const CollectionReference& c) { return c.orderBy("k", true).limit(600); }},
      {"limitToLast", [](const CollectionReference& c) { return c.orderBy("k").limitToLast(600); }},
  };
  // `rows`: the result before the change.
  using Writes = std::function<void(WriteBatch&, const CollectionReference&, const Rows& rows)>;
  const auto k = [](const Rows& rows, qsizetype i) { return rows.at(i).second.value("k").toInt(); };
  const QList<std::pair<const char*, Writes>> changes = {
      {"add before all",
       [](WriteBatch& b, const CollectionReference& c, const Rows&) {
         b.set(c.doc("n1"), {{"k", -1}, {"tag", "x"}});
       }},
      {"add after all",
       [](WriteBatch& b, const CollectionReference& c, const Rows&) {
         b.set(c.doc("n2"), {{"k", 5000}, {"tag", "x"}});
       }},
      {"add into a tie",
       [](WriteBatch& b, const CollectionReference& c, const Rows&) {
         b.set(c.doc("d0151a"), {{"k", 50}, {"tag", "x"}});
       }},
      {"add a tie at the last place",
       [&](WriteBatch& b, const CollectionReference& c, const Rows& rows) {
         b.set(c.doc(rows.last().first + "a"), {{"k", k(rows, rows.size() - 1)}, {"tag", "x"}});
       }},
      {"add a tie before the last",
       [&](WriteBatch& b, const CollectionReference& c, const Rows& rows) {
         QString id = rows.last().first;
         id.chop(1);
         b.set(c.doc(id), {{"k", k(rows, rows.size() - 1)}, {"tag", "x"}});
       }},
      {"move from the front to the back",
       [](WriteBatch& b, const CollectionReference& c, const Rows& rows) {
         b.update(c.doc(rows.at(1).first), {{"k", 4000}});
       }},
      {"move from the back to the front",
       [](WriteBatch& b, const CollectionReference& c, const Rows& rows) {
         b.update(c.doc(rows.at(rows.size() - 2).first), {{"k", -2}});
       }},
      {"remove the first", [](WriteBatch& b, const CollectionReference& c,
                              const Rows& rows) { b.remove(c.doc(rows.first().first)); }},
      {"remove the last", [](WriteBatch& b, const CollectionReference& c,
                             const Rows& rows) { b.remove(c.doc(rows.last().first)); }},
      {"remove where runs meet",
       [](WriteBatch& b, const CollectionReference& c, const Rows& rows) {
         for (const qsizetype at : {255, 256, 511, 512}) {
           if (at < rows.size()) b.remove(c.doc(rows.at(at).first));
         }
       }},
      {"leave the filter",
       [](WriteBatch& b, const CollectionReference& c, const Rows& rows) {
         b.update(c.doc(rows.at(300).first), {{"tag", "y"}});
       }},
      {"enter the filter",
       [](WriteBatch& b, const CollectionReference& c, const Rows&) {
         b.update(c.doc("d0301"), {{"tag", "x"}});
       }},
      {"rewrite the same data",
       [](WriteBatch& b, const CollectionReference& c, const Rows& rows) {
         b.set(c.doc(rows.at(10).first), rows.at(10).second);
       }},
      {"several at once",
       [&](WriteBatch& b, const CollectionReference& c, const Rows& rows) {
         b.update(c.doc(rows.at(200).first), {{"k", k(rows, 2)}});
         b.remove(c.doc(rows.at(3).first));
         b.set(c.doc("n3"), {{"k", k(rows, 400)}, {"tag", "x"}});
         b.update(c.doc(rows.at(rows.size() - 1).first), {{"note", 1}});
       }},
  };

  DocumentStore other = otherConnection();
  for (const Writer& writer : kWriters) {
    DocumentStore& writing = writer.own ? store : other;
    for (const Shape& shape : shapes) {
      const QString path = QStringLiteral("large_%1_%2").arg(shape.name).arg(writer.own);
      const CollectionReference c = store.collection(path);
      for (int start = 0; start < 1000; start += 500) {
        WriteBatch seed = store.batch();
        for (int i = start; i < start + 500; ++i) {
          seed.set(c.doc(QStringLiteral("d%1").arg(i, 4, 10, QLatin1Char('0'))),
                   {{"k", i / 3}, {"tag", i % 2 ? "y" : "x"}});
        }
        run(seed.commit());
      }
      QList<QuerySnapshot> seen;
      Subscription live = shape.query(c).snapshots([&](const QuerySnapshot& s) { seen.append(s); });
      ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); })) << shape.name;
      for (const auto& [name, writes] : changes) {
        const QString label = QStringLiteral("%1 / %2 / %3").arg(writer.name, shape.name, name);
        const qsizetype snapshots = seen.size();
        const Rows before = rowsOf(seen.last());
        WriteBatch batch = writing.batch();
        writes(batch, writing.collection(path), before);
        run(batch.commit());
        const Rows expected = rowsOf(run(shape.query(c).get()));
        if (!writer.own) (void)waitFor([&] { return rowsOf(seen.last()) == expected; });
        EXPECT_EQ(
            toldOfOneCommit(seen, snapshots - 1, expected, mostSnapshots(writer)).toStdString(), "")
            << label.toStdString();
      }
    }
  }
}

// A document the file holds damaged (written by an older build, or a broken disk) is not retried
// for ever: the streams that read it end with "data-loss".
TEST_P(LiveQueryTest, AnUnreadableDocumentEndsItsStreamsWithDataLoss) {
  using OnData = std::function<void()>;
  using OnError = std::function<void(const Error&)>;
  struct Stream {
    const char* name;
    std::function<Subscription(const CollectionReference&, OnData, OnError)> listen;
  };
  const QList<Stream> streams = {
      {"document",
       [](const CollectionReference& c, OnData onData, OnError onError) {
         return c.doc("b").snapshots([onData](const DocumentSnapshot&) { onData(); }, onError);
       }},
      {"query",
       [](const CollectionReference& c, OnData onData, OnError onError) {
         return c.orderBy("k").snapshots([onData](const QuerySnapshot&) { onData(); }, onError);
       }},
  };
  for (const Stream& stream : streams) {
    const CollectionReference c = store.collection(QString::fromLatin1(stream.name));
    // The damage an earlier case made is repaired: the file takes writes again.
    SqliteFile::forgetDamage(workspace.backendFile());
    run(c.doc("a").set({{"k", 1}}));
    run(c.doc("b").set({{"k", 2}}));
    int snapshots = 0;
    QList<QString> errors;
    Subscription live = stream.listen(
        c, [&] { ++snapshots; }, [&](const Error& e) { errors.append(e.code()); });
    ASSERT_TRUE(waitFor([&] { return snapshots == 1; })) << stream.name;

    // Another connection damages the document and names it in the change log, as a commit would.
    SqliteFile other(workspace.backendFile());
    other.transaction([&] {
      other.prepare("UPDATE documents SET data = x'01ff' WHERE parent = ?1 AND id = 'b'")
          .bind(1, c.path())
          .run();
      other.prepare("INSERT INTO changes(path) VALUES(?1)").bind(1, c.path() + "/b").run();
    });
    ASSERT_TRUE(waitFor([&] { return !errors.isEmpty(); })) << stream.name;
    EXPECT_EQ(errors, QList<QString>{QStringLiteral("data-loss")}) << stream.name;
    EXPECT_EQ(snapshots, 1) << stream.name;
  }
}

// A listener's callbacks may hold the last reference to their backend (a snapshot's references
// do), so a subscription kept after its store was dropped ends the backend when it ends: from its
// cancel, from inside its own callback, or by an error. One left after the backend went ends
// nothing. Run under the address sanitizer, this shows a use of the backend after it was freed.
TEST_P(LiveQueryTest, ASubscriptionMayOutliveItsStore) {
  if (embeddedOnly()) GTEST_SKIP() << "a property of the embedded file's own backend";
  using OnData = std::function<void()>;
  using OnError = std::function<void(const Error&)>;
  using Listen = std::function<Subscription(const CollectionReference&, OnData, OnError)>;
  enum class End { Cancel, CancelInCallback, Error };
  struct Case {
    const char* name;
    Listen listen;
    End end;
  };
  const Listen document = [](const CollectionReference& c, OnData onData, OnError onError) {
    return c.doc("a").snapshots([onData](const DocumentSnapshot&) { onData(); }, onError);
  };
  const Listen query = [](const CollectionReference& c, OnData onData, OnError onError) {
    return c.snapshots([onData](const QuerySnapshot&) { onData(); }, onError);
  };
  const QList<Case> cases = {
      {"document, cancelled", document, End::Cancel},
      {"document, cancelled by its callback", document, End::CancelInCallback},
      {"document, ended by an error", document, End::Error},
      {"query, cancelled", query, End::Cancel},
      {"query, cancelled by its callback", query, End::CancelInCallback},
      {"query, ended by an error", query, End::Error},
  };
  int made = 0;
  for (const Case& c : cases) {
    const QString collection = QStringLiteral("outlived%1").arg(++made);
    SqliteFile::forgetDamage(workspace.backendFile());  // the last case's damage is repaired
    run(store.collection(collection).doc("a").set({{"n", 0}}));
    auto own =
        std::make_shared<DocumentStore>(std::make_shared<SqliteBackend>(workspace.backendFile()));
    const std::weak_ptr<StoreBackend> ownBackend = own->backend();
    int snapshots = 0;
    QList<QString> errors;
    Subscription live;
    live = c.listen(
        own->collection(collection),
        [&] {
          if (++snapshots == 2 && c.end == End::CancelInCallback) live.cancel();
        },
        [&](const Error& e) { errors.append(e.code()); });
    ASSERT_TRUE(waitFor([&] { return snapshots == 1; })) << c.name;
    own.reset();
    if (c.end == End::Error) {
      // Another connection damages the document and names it in the change log.
      SqliteFile other(workspace.backendFile());
      other.transaction([&] {
        other.prepare("UPDATE documents SET data = x'01ff' WHERE parent = ?1 AND id = 'a'")
            .bind(1, collection)
            .run();
        other.prepare("INSERT INTO changes(path) VALUES(?1)").bind(1, collection + "/a").run();
      });
      ASSERT_TRUE(waitFor([&] { return !errors.isEmpty(); })) << c.name;
    } else {
      // Still live: another connection's commit reaches it.
      run(store.collection(collection).doc("a").set({{"n", 1}}));
      ASSERT_TRUE(waitFor([&] { return snapshots == 2; })) << c.name;
      live.cancel();
    }
    EXPECT_TRUE(waitFor([&] { return ownBackend.expired(); })) << c.name;
  }

  auto first = std::make_unique<SqliteBackend>(workspace.backendFile());
  int snapshots = 0;
  Subscription left =
      first->listenDocument("outlived1/a", [&](const DocumentData&) { ++snapshots; }, {});
  ASSERT_TRUE(waitFor([&] { return snapshots == 1; }));
  first.reset();
  left.cancel();
  EXPECT_FALSE(left.isActive());
}

// How often the process's other threads were woken: context switches, from /proc.
qint64 wakeupsOfOtherThreads() {
  const QString self = QString::number(::gettid());
  qint64 total = 0;
  for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs)) {
    if (task.startsWith(QLatin1Char('.')) || task == self) continue;
    QFile status(QStringLiteral("/proc/self/task/%1/status").arg(task));
    if (!status.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (line.contains("ctxt_switches:")) total += line.split(':').value(1).trimmed().toLongLong();
    }
  }
  return total;
}

// An idle app wakes nothing: its live query learns of commits from the file system, and push
// queues without a receiver (signed out) watch nothing.
TEST_P(LiveQueryTest, AnIdleStoreAndSignedOutPushQueuesWakeNoThread) {
  if (embeddedOnly()) GTEST_SKIP() << "a property of the embedded file itself";
  PushQueue pushes(workspace.backendFile());
  PushQueue otherPushes(workspace.backendFile());
  bool ready = false;
  Subscription live =
      store.collection("rooms").snapshots([&](const QuerySnapshot&) { ready = true; });
  ASSERT_TRUE(waitFor([&] { return ready; }));
  run(pushes.registerToken({}, {QStringLiteral("t"), QStringLiteral("s")}));
  run(otherPushes.registerToken({}, {QStringLiteral("u"), QStringLiteral("s")}));

  const qint64 before = wakeupsOfOtherThreads();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // A slow safety poll, or the last of the token writes settling on a busy machine, may fall in
  // the window; a poll of the file every few milliseconds would wake a thread dozens of times.
  EXPECT_LE(wakeupsOfOtherThreads() - before, 8);
}

MAROVINE_BOTH_ADAPTERS(LiveQueryTest);

}  // namespace
}  // namespace mrv::backend::test
