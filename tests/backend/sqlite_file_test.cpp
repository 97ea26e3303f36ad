#include "backend/sqlite_file.h"

#include <gtest/gtest.h>

#include "engine/error.h"
#include "support/file_modes.h"
#include "support/temp_workspace.h"

namespace mrv::backend {
namespace {

// The file and its logs hold the sign-in outbox: the member's account alone may read them.
TEST(SqliteFileTest, ANewFileItsLogsAndItsFoldersAreOwnerOnly) {
  test::TempWorkspace workspace;
  const test::UmaskScope umask;
  const QString file = workspace.path(QStringLiteral("made/here/backend.sqlite"));
  SqliteFile db(file);
  db.exec("CREATE TABLE t(x)");
  db.prepare("INSERT INTO t VALUES(1)").run();
  for (const QString& path : {file, file + "-wal", file + "-shm"})
    EXPECT_EQ(test::modeOf(path), 0600) << path.toStdString();
  for (const char* folder : {"made", "made/here"})
    EXPECT_EQ(test::modeOf(workspace.path(QString::fromLatin1(folder))), 0700) << folder;
}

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

}  // namespace
}  // namespace mrv::backend
