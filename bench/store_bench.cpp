// The document store's figures, one line each: BENCH <name> <value> <unit>.
//
// store.query_vs_sqlite_ratio  equality filter + order on another field + limit 50 over 100,000
//                              documents: through a member's connection (its ID token verified,
//                              every result checked by a read rule that looks at the document) / a
//                              hand-written indexed SQLite query
// store.query_100k_ms          that query through the store (median)
// store.snapshot_crossprocess_ms      a write here until a listener in another process has it:
// store.snapshot_crossprocess_p99_ms  median and 99th percentile of 200 writes at random moments
// store.room_10k_open_ms       first snapshot of a live query over 10,000 messages of a room
// store.live_room_update_block_ms  longest stretch the main thread was busy per new message in
//                              that live room (median over the messages)
// store.live_room_update_ms    a new message's write until the live room's snapshot has it (median)
// store.typed_live_room_update_block_ms, store.typed_live_room_update_ms  the same two through the
//                              typed layer (Message records)
// store.live_room_update_100k_ms  a new message's write until a live room of 100,000 messages has
//                              it (median): what a new message costs must not grow with the room
// store.write_8proc_vs_raw     messages written by 8 processes at once, one commit each, through
//                              the store / the same rows written by hand-written SQLite (the
//                              throughput's ratio; above 1 the store is the faster)
// store.main_thread_block_ms   longest stretch the main thread was busy while the 100k query ran
//
// On a PostgreSQL database of a throwaway cluster (skipped, saying why, where there is none):
// pg.query_vs_embedded_ratio   store.query_100k_ms's query, as a member through the read rule, on
//                              the database / on the file
// pg.snapshot_crossprocess_ms, pg.snapshot_crossprocess_p99_ms  as store.snapshot_crossprocess
// (pg.sets_per_s, through server processes on one database, is server_bench's.)
#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "app/models/message.h"
#include "backend/access_rules.h"
#include "backend/accounts.h"
#include "backend/sqlite_backend.h"
#include "backend/value_codec.h"
#include "bench_report.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "platform/caller_identity.h"
#include "platform/store/document_store.h"
#include "support/pg_cluster.h"
#include "support/tasks.h"

using namespace mrv::platform::store;
using mrv::Subscription;
using mrv::models::MessageQuery;
using mrv::models::MessageQuerySnapshot;

using mrv::bench::median;
using mrv::bench::percentile;
using mrv::bench::report;

namespace {

constexpr int kDocuments = 100'000;
constexpr int kOwners = 100;
constexpr int kRuns = 100;

// The main thread's longest busy stretch while it lives: a 1 ms timer sees every turn of the
// event loop.
class BlockMeter {
 public:
  BlockMeter() {
    m_clock.start();
    m_last = m_clock.nsecsElapsed();
    m_tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_tick, &QTimer::timeout, [this] {
      const qint64 now = m_clock.nsecsElapsed();
      m_longest = std::max(m_longest, now - m_last);
      m_last = now;
    });
    m_tick.start(1);
  }
  double longestMs() {
    m_longest = std::max(m_longest, m_clock.nsecsElapsed() - m_last);
    return m_longest / 1e6;
  }

 private:
  QElapsedTimer m_clock;
  QTimer m_tick;
  qint64 m_last = 0;
  qint64 m_longest = 0;
};

// Lets the event loop run for `ms`.
void pause(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// A benchmark waits as long as its work takes.
template <class T>
T await(QCoro::Task<T> task) {
  return mrv::test::await(std::move(task), std::numeric_limits<int>::max());
}

MapValue itemData(int i) {
  return {{"owner", QStringLiteral("owner%1").arg(i % kOwners)},
          {"created_at", Timestamp{1'700'000'000 + i * 7 % kDocuments, 0}},
          {"title", QStringLiteral("Item number %1").arg(i)},
          {"state", i % 3 == 0 ? "scheduled" : "finished"},
          {"participants",
           Value::array({QStringLiteral("u%1").arg(i % 977), QStringLiteral("u%1").arg(i % 631)})},
          {"count", i},
          {"geo", GeoPoint{47.0 + i * 1e-5, 8.0}}};
}

// The same rows in a table of their own with the index the query needs.
double handWrittenQueryMs(const QString& file, const QString& owner, int limit) {
  static sqlite3* db = nullptr;
  static sqlite3_stmt* stmt = nullptr;
  if (!db) {
    sqlite3_open(file.toUtf8().constData(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db,
                 "CREATE TABLE items(id TEXT PRIMARY KEY, owner TEXT, created INTEGER, data BLOB)",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE INDEX items_owner_created ON items(owner, created, id)", nullptr,
                 nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO items VALUES(?1, ?2, ?3, ?4)", -1, &insert, nullptr);
    for (int i = 0; i < kDocuments; ++i) {
      const MapValue data = itemData(i);
      const QByteArray id = QStringLiteral("item%1").arg(i, 6, 10, QLatin1Char('0')).toUtf8();
      const QByteArray ownerText = data.value("owner").toString().toUtf8();
      const QByteArray blob = mrv::backend::encodeDocument(data);
      sqlite3_bind_text(insert, 1, id.constData(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, ownerText.constData(), static_cast<int>(ownerText.size()),
                        SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 3, data.value("created_at").toTimestamp().seconds);
      sqlite3_bind_blob(insert, 4, blob.constData(), static_cast<int>(blob.size()),
                        SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db,
                       "SELECT id, data FROM items WHERE owner = ?1 ORDER BY created, id LIMIT ?2",
                       -1, &stmt, nullptr);
  }
  QElapsedTimer timer;
  timer.start();
  const QByteArray ownerText = owner.toUtf8();
  sqlite3_bind_text(stmt, 1, ownerText.constData(), static_cast<int>(ownerText.size()),
                    SQLITE_TRANSIENT);
  sqlite3_bind_int(stmt, 2, limit);
  QList<std::pair<QString, MapValue>> rows;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    // The same result as the store's: ids and decoded documents.
    rows.append(
        {QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))),
         mrv::backend::decodeDocument(static_cast<const char*>(sqlite3_column_blob(stmt, 1)),
                                      sqlite3_column_bytes(stmt, 1))});
  }
  sqlite3_reset(stmt);
  const double ms = timer.nsecsElapsed() / 1e6;
  if (rows.size() != limit)
    std::fprintf(stderr, "hand-written query found %lld rows\n",
                 static_cast<long long>(rows.size()));
  return ms;
}

// A member's connection to `file`, whose reads of "items" a rule checks document by document.
DocumentStore memberConnection(const QString& file) {
  mrv::backend::Accounts accounts(file, {.hashCost = mrv::backend::PasswordHashCost::Minimal});
  const auto session =
      accounts.createUserWithEmail(QStringLiteral("bench@example.org"),
                                   QStringLiteral("bench-password"), mrv::clock().nowMicros());
  const auto token = accounts.getIdToken(session.token, mrv::clock().nowMicros());
  auto rules = std::make_shared<const mrv::backend::AccessRules>(QByteArrayLiteral(
      R"j({"rules": [{"match": "items/{id}",
                       "read": ["caller in doc.participants", "doc.state != 'hidden'"]}]})j"));
  return DocumentStore(std::make_shared<mrv::backend::SqliteBackend>(
      file,
      std::make_shared<mrv::platform::FixedCallerIdentity>(
          mrv::platform::Caller{session.user.uid, token.token}),
      std::move(rules)));
}

// The store at `location` filled with the documents, a member's connection to it, and the query
// of store.query_100k_ms (by the run's number), its index built.
struct QueryBench {
  explicit QueryBench(const QString& location) : store(memberConnection(location)) {
    DocumentStore backendRights(std::make_shared<mrv::backend::SqliteBackend>(location));
    for (int start = 0; start < kDocuments; start += kMaxWritesPerCommit) {
      WriteBatch batch = backendRights.batch();
      auto items = backendRights.collection("items");
      for (int i = start; i < std::min(kDocuments, start + kMaxWritesPerCommit); ++i) {
        batch.set(items.doc(QStringLiteral("item%1").arg(i, 6, 10, QLatin1Char('0'))), itemData(i));
      }
      await(batch.commit());
    }
    await(query(0).get());  // the first run of a query shape builds its index
  }
  Query query(int run) const {
    // Every item is scheduled or finished, so the rows are the hand-written query's; the states
    // asked for are what lets the member's rule ("not hidden") answer for the whole query.
    return store.collection("items")
        .whereEqualTo("owner", QStringLiteral("owner%1").arg(run % kOwners))
        .whereIn("state", ArrayValue{Value("scheduled"), Value("finished")})
        .orderBy("created_at")
        .limit(50);
  }
  mutable DocumentStore store;
};

// The store's query (store.query_100k_ms) on a store at `location`, as a member whose reads the
// rule checks: each run's time.
QList<double> memberQueryMs(const QString& location, int runs) {
  const QueryBench bench(location);
  QList<double> ms;
  for (int run = 1; run <= runs; ++run) {
    QElapsedTimer timer;
    timer.start();
    await(bench.query(run).get());
    ms.append(timer.nsecsElapsed() / 1e6);
  }
  return ms;
}

void queryBenchmarks(const QString& dir) {
  const QueryBench bench(dir + QStringLiteral("/store.sqlite"));
  const auto query = [&](int run) { return bench.query(run); };

  // Alternate the two, so both see the same state of the machine.
  QList<double> store_ms, sqlite_ms;
  handWrittenQueryMs(dir + QStringLiteral("/plain.sqlite"), QStringLiteral("owner0"), 50);
  for (int run = 1; run <= kRuns; ++run) {
    QElapsedTimer timer;
    timer.start();
    const QuerySnapshot snapshot = await(query(run).get());
    store_ms.append(timer.nsecsElapsed() / 1e6);
    if (snapshot.size() != 50)
      std::fprintf(stderr, "store query found %lld documents\n",
                   static_cast<long long>(snapshot.size()));
    sqlite_ms.append(handWrittenQueryMs(dir + QStringLiteral("/plain.sqlite"),
                                        QStringLiteral("owner%1").arg(run % kOwners), 50));
  }
  report("store.query_vs_sqlite_ratio", median(store_ms) / median(sqlite_ms), "x");
  report("store.query_100k_ms", median(store_ms), "ms");

  // The main thread's longest busy stretch while the query runs again and again.
  BlockMeter meter;
  for (int run = 0; run < kRuns; ++run) {
    Subscription live = query(run).snapshots([](const QuerySnapshot&) {});
    await(query(run + 1).get());
  }
  report("store.main_thread_block_ms", meter.longestMs(), "ms");
}

// New messages in a live room of `roomSize`, each taken row by row as a list model takes them.
// `listen` subscribes with a callback told how many rows a snapshot brought. The medians over the
// messages of the main thread's longest block and of a message's write until the room has it.
std::pair<double, double> liveRoomUpdates(
    const CollectionReference& messages, int first,
    const std::function<Subscription(const std::function<void(qsizetype)>&)>& listen,
    qsizetype roomSize = 10'000) {
  QElapsedTimer sent;
  double arrived = 0;
  qsizetype rows = 0;
  Subscription live = listen([&](qsizetype changed) {
    rows += changed;
    arrived = sent.nsecsElapsed() / 1e6;
  });
  while (rows < roomSize) pause(10);
  QList<double> blocks;
  QList<double> updates;
  for (int i = first; i < first + 50; ++i) {
    pause(5);
    BlockMeter meter;
    arrived = -1;
    sent.start();
    await(messages.doc().set({{"room_id", "r1"},
                              {"sender_id", "u1"},
                              {"type", "text"},
                              {"content", QStringLiteral("New message %1").arg(i)},
                              {"created_at", Timestamp{1'800'000'000 + i, 0}},
                              {"status", "sent"}}));
    while (arrived < 0) pause(1);
    updates.append(arrived);
    blocks.append(meter.longestMs());
  }
  return {median(blocks), median(updates)};
}

MapValue messageData(int i) {
  return {{"room_id", "r1"},
          {"sender_id", QStringLiteral("u%1").arg(i % 7)},
          {"type", "text"},
          {"content", QStringLiteral("Message %1 about the hike on Saturday").arg(i)},
          {"created_at", Timestamp{1'700'000'000 + i, 0}},
          {"status", "sent"}};
}

void fillRoom(DocumentStore& store, const CollectionReference& messages, int size) {
  for (int start = 0; start < size; start += kMaxWritesPerCommit) {
    WriteBatch batch = store.batch();
    for (int i = start; i < std::min(size, start + kMaxWritesPerCommit); ++i)
      batch.set(messages.doc(), messageData(i));
    await(batch.commit());
  }
}

Subscription countRows(const CollectionReference& messages,
                       const std::function<void(qsizetype)>& onRows) {
  return messages.orderBy("created_at", true).snapshots([onRows](const QuerySnapshot& s) {
    qsizetype rows = 0;
    for (const DocumentChange& change : s.docChanges())
      rows += change.document.data().size() > 0 ? 1 : 0;
    onRows(rows);
  });
}

void roomBenchmark(const QString& dir) {
  DocumentStore store(
      std::make_shared<mrv::backend::SqliteBackend>(dir + QStringLiteral("/room.sqlite")));
  auto messages = store.collection("rooms/r1/messages");
  fillRoom(store, messages, 10'000);
  QList<double> opens;
  for (int run = 0; run < 11; ++run) {
    QEventLoop loop;
    QElapsedTimer timer;
    timer.start();
    double ms = 0;
    qsizetype size = 0;
    Subscription live = messages.orderBy("created_at", true).snapshots([&](const QuerySnapshot& s) {
      ms = timer.nsecsElapsed() / 1e6;
      size = s.size();
      loop.quit();
    });
    loop.exec();
    if (size != 10'000)
      std::fprintf(stderr, "room snapshot had %lld messages\n", static_cast<long long>(size));
    if (run > 0) opens.append(ms);  // the first open also builds the index
  }
  report("store.room_10k_open_ms", median(opens), "ms");

  const auto [block, update] = liveRoomUpdates(
      messages, 0,
      [&](const std::function<void(qsizetype)>& onRows) { return countRows(messages, onRows); });
  report("store.live_room_update_block_ms", block, "ms");
  report("store.live_room_update_ms", update, "ms");

  // The same through the typed layer: each changed row reads its record.
  const MessageQuery typed(messages.orderBy("created_at", true));
  const auto [typedBlock, typedUpdate] =
      liveRoomUpdates(messages, 100, [&](const std::function<void(qsizetype)>& onRows) {
        return typed.snapshots(
            [onRows](const MessageQuerySnapshot& s) {
              qsizetype rows = 0;
              for (const DocumentChange& change : s.raw().docChanges()) {
                if (change.newIndex >= 0)
                  rows += s.docs().at(change.newIndex).data().content ? 1 : 0;
              }
              onRows(rows);
            },
            [](const mrv::Error& e) {
              std::fprintf(stderr, "typed room: %s\n", qPrintable(e.message()));
            });
      });
  report("store.typed_live_room_update_block_ms", typedBlock, "ms");
  report("store.typed_live_room_update_ms", typedUpdate, "ms");
}

void bigRoomBenchmark(const QString& dir) {
  constexpr int kBigRoom = 100'000;
  DocumentStore store(
      std::make_shared<mrv::backend::SqliteBackend>(dir + QStringLiteral("/big_room.sqlite")));
  auto messages = store.collection("rooms/r1/messages");
  fillRoom(store, messages, kBigRoom);
  const auto [block, update] = liveRoomUpdates(
      messages, 0,
      [&](const std::function<void(qsizetype)>& onRows) { return countRows(messages, onRows); },
      kBigRoom);
  report("store.live_room_update_100k_ms", update, "ms");
}

// ---- writers in several processes ----

constexpr int kWriterProcesses = 8;
constexpr int kWritesPerProcess = 30'000 / kWriterProcesses;

// One writing process: waits for "go" on its input, then writes `count` messages one commit
// each, through the store or by hand-written SQLite, and says "done".
int writeMessages(const QString& how, const QString& file, int writer, int count) {
  const QString room = QStringLiteral("w%1").arg(writer);
  std::printf("ready\n");
  std::fflush(stdout);
  char go[8];
  if (!std::fgets(go, sizeof go, stdin)) return 1;
  if (how == QLatin1String("store")) {
    DocumentStore store(std::make_shared<mrv::backend::SqliteBackend>(file));
    auto messages = store.collection(QStringLiteral("rooms/%1/messages").arg(room));
    for (int i = 0; i < count; ++i) await(messages.doc().set(messageData(i)));
  } else {
    sqlite3* db = nullptr;
    sqlite3_open(file.toUtf8().constData(), &db);
    sqlite3_busy_timeout(db, 10'000);
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO messages VALUES(?1, ?2, ?3, ?4)", -1, &insert, nullptr);
    const QByteArray roomText = room.toUtf8();
    for (int i = 0; i < count; ++i) {
      const MapValue data = messageData(i);
      const QByteArray id = QStringLiteral("%1-%2").arg(room).arg(i).toUtf8();
      const QByteArray blob = mrv::backend::encodeDocument(data);
      sqlite3_bind_text(insert, 1, id.constData(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, roomText.constData(), static_cast<int>(roomText.size()),
                        SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 3, data.value("created_at").toTimestamp().seconds);
      sqlite3_bind_blob(insert, 4, blob.constData(), static_cast<int>(blob.size()),
                        SQLITE_TRANSIENT);
      // As the store takes the write lock: at the start, where a wait for it is safe.
      const bool written =
          sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK &&
          sqlite3_step(insert) == SQLITE_DONE &&
          sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
      if (!written) {
        std::fprintf(stderr, "raw insert failed: %s\n", sqlite3_errmsg(db));
        return 1;
      }
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
  }
  std::printf("done\n");
  std::fflush(stdout);
  return 0;
}

// Seconds for `processes` writers to write all their messages, from the moment all were ready.
double writersSeconds(const QString& self, const QString& how, const QString& file, int processes) {
  std::vector<std::unique_ptr<QProcess>> writers;
  for (int w = 0; w < processes; ++w) {
    auto& p = writers.emplace_back(std::make_unique<QProcess>());
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(self, {QStringLiteral("--write"), how, file, QString::number(w),
                    QString::number(kWritesPerProcess)});
  }
  for (auto& p : writers) {
    while (!p->canReadLine() && p->waitForReadyRead(30'000)) {
    }
    p->readLine();
  }
  QElapsedTimer timer;
  timer.start();
  for (auto& p : writers) p->write("go\n");
  for (auto& p : writers) {
    p->closeWriteChannel();
    p->waitForFinished(-1);
    if (p->exitCode() != 0) std::fprintf(stderr, "a %s writer failed\n", qPrintable(how));
  }
  return timer.nsecsElapsed() / 1e9;
}

// Fresh files each round, the store's and SQLite's rounds alternating so that both see the same
// state of the machine; the median of the rounds' ratios.
void writersBenchmark(const QString& dir, const QString& self) {
  QList<double> ratios;
  for (int round = 0; round < 3; ++round) {
    const QString storeFile = dir + QStringLiteral("/writers%1.sqlite").arg(round);
    {
      // The file and its indexes exist before the writers start, as in a running app.
      DocumentStore store(std::make_shared<mrv::backend::SqliteBackend>(storeFile));
      await(store.doc("rooms/w0").set({{"open", true}}));
    }
    const QString rawFile = dir + QStringLiteral("/writers_raw%1.sqlite").arg(round);
    {
      sqlite3* db = nullptr;
      sqlite3_open(rawFile.toUtf8().constData(), &db);
      sqlite3_exec(
          db,
          "PRAGMA journal_mode=WAL;"
          "CREATE TABLE messages(id TEXT PRIMARY KEY, room TEXT, created INTEGER, data BLOB);"
          "CREATE INDEX messages_room_created ON messages(room, created, id);",
          nullptr, nullptr, nullptr);
      sqlite3_close(db);
    }
    const double storeSeconds =
        writersSeconds(self, QStringLiteral("store"), storeFile, kWriterProcesses);
    const double rawSeconds =
        writersSeconds(self, QStringLiteral("raw"), rawFile, kWriterProcesses);
    std::fprintf(stderr, "writers: store %.2f s, SQLite %.2f s\n", storeSeconds, rawSeconds);
    ratios.append(rawSeconds / storeSeconds);
  }
  report("store.write_8proc_vs_raw", median(ratios), "x");
}

void crossProcessBenchmark(const QString& file, const QString& self, const char* medianName,
                           const char* p99Name) {
  DocumentStore store(std::make_shared<mrv::backend::SqliteBackend>(file));
  QProcess listener;
  listener.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  listener.start(self, {QStringLiteral("--listen"), file});
  auto readLine = [&](const QByteArray& prefix) {
    QElapsedTimer limit;
    limit.start();
    while (limit.elapsed() < 10'000) {
      if (listener.canReadLine()) {
        const QByteArray line = listener.readLine().trimmed();
        if (line.startsWith(prefix)) return line;
        continue;
      }
      listener.waitForReadyRead(100);
    }
    return QByteArray();
  };
  if (readLine("ready").isEmpty()) {
    std::fprintf(stderr, "the listening process did not start\n");
    return;
  }
  // At random moments, so that no poll interval of the listener lines up with the writes.
  QList<double> latencies;
  for (int i = 1; i <= 200; ++i) {
    pause(static_cast<int>(QRandomGenerator::global()->bounded(40)));
    await(store.doc("shared/doc").set({{"value", i}, {"sent", mrv::clock().nowMicros()}}));
    const QByteArray line = readLine("got " + QByteArray::number(i) + ' ');
    if (line.isEmpty()) break;
    latencies.append(line.split(' ').value(2).toDouble() / 1000.0);
  }
  listener.kill();
  listener.waitForFinished();
  report(medianName, median(latencies), "ms");
  report(p99Name, percentile(latencies, 0.99), "ms");
}

void postgresBenchmarks(const QString& dir, const QString& self,
                        const std::function<bool(const char*)>& wanted) {
  QString whyNot;
  mrv::test::PgCluster* cluster = mrv::test::PgCluster::shared(&whyNot);
  if (!cluster) {
    std::fprintf(stderr, "no PostgreSQL figures: %s\n", qPrintable(whyNot));
    return;
  }
  if (wanted("pg.snapshot_crossprocess")) {
    crossProcessBenchmark(cluster->freshLocation(), self, "pg.snapshot_crossprocess_ms",
                          "pg.snapshot_crossprocess_p99_ms");
  }
  if (wanted("pg.query_vs_embedded_ratio")) {
    constexpr int kQueryRuns = 30;
    const double onFile =
        median(memberQueryMs(dir + QStringLiteral("/compared.sqlite"), kQueryRuns));
    const double onDatabase = median(memberQueryMs(cluster->freshLocation(), kQueryRuns));
    report("pg.query_vs_embedded_ratio", onDatabase / onFile, "x");
  }
}

// The other process of the cross-process figure.
int listen(const QString& file) {
  DocumentStore store(std::make_shared<mrv::backend::SqliteBackend>(file));
  bool ready = false;
  Subscription live = store.doc("shared/doc").snapshots([&](const DocumentSnapshot& snap) {
    if (!ready) {
      ready = true;
      std::printf("ready\n");
    } else {
      const qint64 latency = mrv::clock().nowMicros() - snap.data().value("sent").toInt();
      std::printf("got %lld %lld\n", static_cast<long long>(snap.data().value("value").toInt()),
                  static_cast<long long>(latency));
    }
    std::fflush(stdout);
  });
  return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc == 3 && QByteArray(argv[1]) == "--listen")
    return listen(QString::fromLocal8Bit(argv[2]));
  if (argc == 6 && QByteArray(argv[1]) == "--write") {
    return writeMessages(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                         QByteArray(argv[4]).toInt(), QByteArray(argv[5]).toInt());
  }
  QTemporaryDir dir;
  // One figure alone: store_bench <its name's part>, e.g. store_bench write_8proc.
  const QByteArray only = argc == 2 ? QByteArray(argv[1]) : QByteArray();
  const auto wanted = [&](const char* name) {
    return only.isEmpty() || QByteArray(name).contains(only);
  };
  const QString self = QCoreApplication::applicationFilePath();
  if (wanted("store.snapshot_crossprocess")) {
    crossProcessBenchmark(dir.path() + QStringLiteral("/shared.sqlite"), self,
                          "store.snapshot_crossprocess_ms", "store.snapshot_crossprocess_p99_ms");
  }
  if (wanted("room_10k live_room_update typed_live_room")) roomBenchmark(dir.path());
  if (wanted("live_room_update_100k")) bigRoomBenchmark(dir.path());
  if (wanted("write_8proc_vs_raw")) writersBenchmark(dir.path(), self);
  if (wanted("query_vs_sqlite query_100k main_thread_block")) queryBenchmarks(dir.path());
  if (wanted("pg.query_vs_embedded_ratio pg.snapshot_crossprocess"))
    postgresBenchmarks(dir.path(), self, wanted);
  return 0;
}
