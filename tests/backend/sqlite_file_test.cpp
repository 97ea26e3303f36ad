#include "backend/sqlite_file.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "engine/error.h"
#include "support/temp_workspace.h"

namespace mrv::backend {
namespace {

TEST(SqliteFileTest, TransactionsCommitOrRollBackWhole) {
  test::TempWorkspace workspace;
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
  test::TempWorkspace workspace;
  try {
    SqliteFile file(workspace.root());  // a folder, not a file
    file.exec("CREATE TABLE t (x)");
    FAIL() << "expected an error";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), QStringLiteral("unavailable"));
  }
}

TEST(SqliteFileTest, OnceWaitsAreLimitedAFileHeldElsewhereIsNotWaitedFor) {
  test::TempWorkspace workspace;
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

}  // namespace
}  // namespace mrv::backend
