#include <gtest/gtest.h>

#include "backend/pg_connection.h"

namespace mrv::backend::test {
namespace {

// What needs no database runs with the embedded suites, on every machine: the program of
// PostgreSQL's tests counts as skipped where it finds no PostgreSQL, whatever else it ran.

// What the backend's SQLite statements become on PostgreSQL, one row per rule.
TEST(PgSqlTest, SqliteStatementsBecomePostgresOnes) {
  struct Row {
    const char* sqlite;
    const char* postgres;
  };
  const Row rows[] = {
      {"SELECT data FROM documents WHERE parent = ?1 AND id = ?2",
       "SELECT data FROM documents WHERE parent = $1 AND id = $2"},
      // A "?" in a quoted text is no parameter.
      {"SELECT '?1' FROM t WHERE a = ?1", "SELECT '?1' FROM t WHERE a = $1"},
      {"INSERT OR IGNORE INTO index_entries(iid, key, rid) VALUES(?1, ?2, ?3)",
       "INSERT INTO index_entries(iid, key, rid) VALUES($1, $2, $3) ON CONFLICT DO NOTHING"},
      {"CREATE TABLE IF NOT EXISTS pg_t1(rid INTEGER PRIMARY KEY, name TEXT NOT NULL, data BLOB)",
       "CREATE TABLE IF NOT EXISTS pg_t1(rid BIGSERIAL PRIMARY KEY, name TEXT COLLATE \"C\" NOT "
       "NULL, data BYTEA)"},
      // The table above numbers its rows: an insert returns the new number, as SQLite keeps it.
      {"INSERT INTO pg_t1(name, data) VALUES(?1, ?2)",
       "INSERT INTO pg_t1(name, data) VALUES($1, $2) RETURNING rid"},
      {"CREATE TABLE IF NOT EXISTS pg_t2(a TEXT NOT NULL, b INTEGER NOT NULL, c TEXT, PRIMARY "
       "KEY(a, b)) WITHOUT ROWID",
       "CREATE TABLE IF NOT EXISTS pg_t2(a TEXT COLLATE \"C\" NOT NULL, b BIGINT NOT NULL, c TEXT "
       "COLLATE \"C\", PRIMARY KEY(a, b))"},
      {"INSERT OR REPLACE INTO pg_t2(a, b, c) VALUES(?1, ?2, ?3)",
       "INSERT INTO pg_t2(a, b, c) VALUES($1, $2, $3) ON CONFLICT(a, b) DO UPDATE SET c = "
       "excluded.c"},
      {"PRAGMA user_version",
       "SELECT coalesce((SELECT value FROM marovine_settings WHERE name = 'user_version'), 0)"},
      {"PRAGMA user_version = 7",
       "INSERT INTO marovine_settings(name, value) VALUES('user_version', 7) ON CONFLICT(name) DO "
       "UPDATE SET value = excluded.value"},
      {"PRAGMA journal_mode=WAL;", ""},
      // SQLite's "IS" with a parameter is an equality that holds for two NULLs too.
      {"UPDATE t SET v = CASE WHEN a IS ?1 THEN 1 ELSE 0 END WHERE b IS NOT ?2 AND c IS NULL",
       "UPDATE t SET v = CASE WHEN a IS NOT DISTINCT FROM $1 THEN 1 ELSE 0 END WHERE b IS "
       "DISTINCT FROM $2 AND c IS NULL"},
      // A column added to older files takes the types of the tables made anew.
      {"ALTER TABLE index_entries ADD COLUMN sum INTEGER",
       "ALTER TABLE index_entries ADD COLUMN sum BIGINT"},
      {"PRAGMA table_info(index_entries)",
       "SELECT ordinal_position - 1, column_name::text FROM information_schema.columns WHERE "
       "table_schema = current_schema() AND table_name = 'index_entries' ORDER BY "
       "ordinal_position"},
  };
  for (const Row& row : rows) EXPECT_EQ(pgSql(row.sqlite), QByteArray(row.postgres)) << row.sqlite;
}

TEST(PgSqlTest, APasswordNeverShowsInMessages) {
  EXPECT_EQ(PgConnection::redacted(QStringLiteral("postgresql://app:s3cret@db.example:5432/mrv")),
            QStringLiteral("postgresql://app:…@db.example:5432/mrv"));
  EXPECT_FALSE(
      PgConnection::redacted(QStringLiteral("postgresql://db.example/mrv?user=app&password=s3cret"))
          .contains(QStringLiteral("s3cret")));
}

}  // namespace
}  // namespace mrv::backend::test
