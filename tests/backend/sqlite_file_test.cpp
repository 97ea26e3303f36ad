#include "backend/sqlite_file.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "backend/database.h"
#include "engine/error.h"
#include "support/file_modes.h"
#include "support/temp_workspace.h"

namespace mrv::backend {
namespace {

using platform::store::DocumentData;
using platform::store::MapValue;
using platform::store::QueryShape;
using platform::store::Timestamp;
using platform::store::Value;

QString codeOf(const std::function<void()>& work) {
  try {
    work();
  } catch (const Error& e) {
    return e.code();
  }
  return QStringLiteral("(no error)");
}

void setDocument(Database& db, const QString& path, const MapValue& data) {
  db.commit({platform::store::makeSetWrite(path, data)}, Timestamp{1, 0});
}

// The file and its logs hold the sign-in outbox: the member's account alone may read them.
TEST(SqliteFileTest, ANewFileAndItsLogsAreOwnerOnly) {
  mrv::test::TempWorkspace workspace;
  const mrv::test::UmaskScope umask;
  const QString file = workspace.path(QStringLiteral("backend.sqlite"));
  SqliteFile db(file);
  db.exec("CREATE TABLE t(x)");
  db.prepare("INSERT INTO t VALUES(1)").run();
  for (const QString& path : {file, file + "-wal", file + "-shm"})
    EXPECT_EQ(mrv::test::modeOf(path), 0600) << path.toStdString();
}

TEST(SqliteFileTest, TransactionsCommitOrRollBackWhole) {
  mrv::test::TempWorkspace workspace;
  SqliteFile file(workspace.backendFile());
  file.exec("CREATE TABLE IF NOT EXISTS kv (k TEXT PRIMARY KEY, v BLOB)");
  file.transaction([&] {
    file.prepare("INSERT INTO kv VALUES (?1, ?2)")
        .bind(1, QStringLiteral("a"))
        .bind(2, QByteArray("1"))
        .run();
  });
  EXPECT_THROW(file.transaction([&] {
    file.prepare("INSERT INTO kv VALUES (?1, ?2)")
        .bind(1, QStringLiteral("b"))
        .bind(2, QByteArray("2"))
        .run();
    file.prepare("INSERT INTO kv VALUES (?1, ?2)")
        .bind(1, QStringLiteral("a"))
        .bind(2, QByteArray("dup"))
        .run();
  }),
               Error);

  // A second connection, as another process would have, sees only the committed row.
  SqliteFile other(workspace.backendFile());
  auto rows = other.prepare("SELECT k, v FROM kv ORDER BY k");
  ASSERT_TRUE(rows.step());
  EXPECT_EQ(rows.text(0), QStringLiteral("a"));
  EXPECT_EQ(rows.blob(1), QByteArray("1"));
  EXPECT_FALSE(rows.step());
}

TEST(SqliteFileTest, UnopenableFileIsUnavailable) {
  mrv::test::TempWorkspace workspace;
  try {
    SqliteFile file(workspace.root());  // a folder, not a file
    file.exec("CREATE TABLE t (x)");
    FAIL() << "expected an error";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), QStringLiteral("unavailable"));
  }
}

TEST(SqliteFileTest, OnceWaitsAreLimitedAFileHeldElsewhereIsNotWaitedFor) {
  mrv::test::TempWorkspace workspace;
  SqliteFile file(workspace.backendFile());
  file.exec("CREATE TABLE IF NOT EXISTS kv (k TEXT PRIMARY KEY)");
  // Another "process" holds the file's write lock for two seconds.
  std::promise<void> holding;
  std::thread holder([&] {
    SqliteFile other(workspace.backendFile());
    other.exec("BEGIN IMMEDIATE");
    holding.set_value();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    other.exec("COMMIT");
  });
  holding.get_future().wait();
  const auto write = [&] {
    file.transaction([&] { file.prepare("INSERT INTO kv VALUES ('a')").run(); });
  };

  SqliteFile::limitBusyWaits(std::chrono::milliseconds(0));
  EXPECT_THROW(write(), Error);
  // The usual wait outlasts the holder.
  SqliteFile::limitBusyWaits(std::nullopt);
  EXPECT_NO_THROW(write());
  holder.join();
}

TEST(SqliteFileTest, FailuresCarryTheCodeOfTheirCause) {
  mrv::test::TempWorkspace workspace;
  const QString damaged = workspace.path(QStringLiteral("damaged.sqlite"));
  {
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray noise(16384, '\0');
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    file.write(noise);
  }
  const QString full = workspace.path(QStringLiteral("full.sqlite"));
  const struct {
    const char* cause;
    std::function<void()> work;
    const char* code;
  } cases[] = {
      {"a damaged file", [&] { Database db(damaged); }, "data-loss"},
      {"a damaged file checked", [&] { SqliteFile(damaged).integrityProblems(); }, "data-loss"},
      {"a full disk",
       [&] {
         SqliteFile file(full);
         file.exec("CREATE TABLE t(x BLOB)");
         file.exec("PRAGMA max_page_count = 16");
         for (int i = 0; i < 32; ++i)
           file.prepare("INSERT INTO t VALUES(?1)").bind(1, QByteArray(4096, 'x')).run();
       },
       "resource-exhausted"},
      {"a text UTF-8 cannot carry",
       [&] {
         SqliteFile file(full);
         file.prepare("SELECT ?1").bind(1, QString(QChar(0xD800)));
       },
       "invalid-argument"},
  };
  for (const auto& c : cases) EXPECT_EQ(codeOf(c.work), QLatin1String(c.code)) << c.cause;

  SqliteFile sound(workspace.path(QStringLiteral("sound.sqlite")));
  sound.exec("CREATE TABLE t(x)");
}

TEST(SqliteFileTest, AFileThatMayNotBeWrittenStillReads) {
  {
    // Modes bind nobody who may ignore them (root): nothing to try then.
    mrv::test::TempWorkspace probe;
    const QString path = probe.path(QStringLiteral("probe"));
    QFile(path).open(QIODevice::WriteOnly);
    QFile::setPermissions(path, QFileDevice::ReadOwner);
    if (QFile(path).open(QIODevice::WriteOnly)) GTEST_SKIP() << "file modes do not bind this user";
  }
  const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
  const struct {
    const char* what;
    bool folder;
  } cases[] = {{"a read-only file", false}, {"a file in a read-only folder", true}};
  for (const auto& c : cases) {
    mrv::test::TempWorkspace workspace;
    const QString folder = workspace.path(QStringLiteral("data"));
    const QString file = folder + QStringLiteral("/backend.sqlite");
    {
      Database db(file);
      for (int i = 0; i < 3; ++i) {
        setDocument(db, QStringLiteral("c/d%1").arg(i), {{"v", i % 2}, {"w", i}});
      }
    }
    const QString locked = c.folder ? folder : file;
    const auto before = QFile::permissions(locked);
    QFile::setPermissions(locked,
                          readOnly | (c.folder ? QFileDevice::ExeOwner : QFileDevice::ReadOwner));
    {
      Database db(file);
      EXPECT_EQ(db.get(QStringLiteral("c/d1")).data.value("v"), Value(1)) << c.what;
      QueryShape query;  // a shape no index was made for
      query.collectionPath = QStringLiteral("c");
      query.filters.append({QStringLiteral("v"), platform::store::FilterOp::Equal, Value(0)});
      query.orderBy.append({QStringLiteral("w"), true});
      QStringList found;
      for (const DocumentData& d : db.query(query)) found.append(d.id());
      EXPECT_EQ(found, (QStringList{"d2", "d0"})) << c.what;
      EXPECT_EQ(codeOf([&] {
                  setDocument(db, QStringLiteral("c/new"), {{"v", 1}});
                }),
                QStringLiteral("failed-precondition"))
          << c.what;
    }
    QFile::setPermissions(locked, before);
  }
}

TEST(SqliteFileTest, TheWalStaysBoundedUnderReadersThatNeverAllStop) {
  mrv::test::TempWorkspace workspace;
  const QString file = workspace.backendFile();
  Database writer(file);
  setDocument(writer, QStringLiteral("c/first"), {{"v", 0}});
  std::atomic<bool> stop = false;
  // Two other processes reading every document and pausing a moment between reads: one or the
  // other nearly always holds a snapshot.
  auto readOn = [&] {
    SqliteFile connection(file);
    while (!stop) {
      SqliteFile::Transaction transaction(connection, SqliteFile::Transaction::kRead);
      connection.prepare("SELECT sum(instr(data, x'00ff00ff')) FROM documents").step();
      transaction.commit();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  std::thread reader(readOn), otherReader(readOn);
  const QString pad(128 * 1024, QLatin1Char('x'));  // 256 KiB stored
  constexpr int kCommits = 960;                     // 240 MiB written in all
  qint64 largest = 0;
  for (int i = 0; i < kCommits; ++i) {
    setDocument(writer, QStringLiteral("c/d%1").arg(i % 8), {{"pad", pad}, {"i", i}});
    largest = std::max(largest, QFileInfo(file + QStringLiteral("-wal")).size());
  }
  stop = true;
  reader.join();
  otherReader.join();
  // With plain checkpoints it grew to 13-18 MiB here, and on as the commits went on.
  EXPECT_LT(largest, 12 * 1024 * 1024);
}

}  // namespace
}  // namespace mrv::backend
