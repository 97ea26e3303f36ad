#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace mrv::backend {

class PgConnection;
class PgStatement;

// A connection to the backend file for the services that keep tables beside the documents
// (accounts, files, pushes, settings). It sets the file up as every process expects it: WAL, so
// readers never wait for writers and a killed process loses nothing committed, a busy wait so
// concurrent writers take turns, and checkpoints that keep the WAL small while readers never
// stop. A file this process may not write (or in a folder it may not write) opens read-only:
// reads work, writes fail "failed-precondition". Failures throw mrv::Error with the code that
// sqliteErrorCode() gives. One thread at a time.
//
// A location that is a "postgresql://" connection URI (PgConnection::isLocation) connects to that
// database instead: the same tables, statements and transactions, so every service of the backend
// runs on PostgreSQL unchanged (PgConnection says how).
class SqliteFile {
 public:
  // A prepared statement. The connection keeps each statement it prepares and hands it out again
  // once the last user is done with it (which resets and unbinds it); a statement asked for while
  // every kept copy is in use is prepared anew, and kept too up to kKeptCopies copies (a query
  // that merges several index ranges steps one copy per range at once).
  class Statement {
   public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1, as in SQL ("?1").
    Statement& bind(int index, qint64 value);
    Statement& bind(int index, double value);
    Statement& bind(int index, const QString& value);
    Statement& bind(int index, const QByteArray& value);
    Statement& bindNull(int index);

    // True while there is a row to read; false when done.
    bool step();
    // Runs a statement that returns no rows.
    void run();

    bool isNull(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    QString text(int column) const;
    QByteArray blob(int column) const;
    // The bytes of a blob column without a copy, valid until the next step.
    QByteArrayView blobView(int column) const;

   private:
    friend class SqliteFile;
    void check(int rc) const;
    Statement(SqliteFile* owner, sqlite3_stmt* statement, bool* inUse);
    Statement(SqliteFile* owner, std::unique_ptr<PgStatement> statement);
    SqliteFile* m_owner;
    sqlite3_stmt* m_statement;
    bool* m_inUse;  // the kept statement's flag; nullptr for a statement prepared anew
    std::unique_ptr<PgStatement> m_pg;  // on PostgreSQL, in place of m_statement
  };

  // A transaction that rolls back unless committed. A write transaction takes the write lock at
  // once (BEGIN IMMEDIATE), so it waits for other writers at its start, never half-way.
  class Transaction {
   public:
    enum Kind { kRead, kWrite };
    Transaction(SqliteFile& file, Kind kind);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

   private:
    SqliteFile& m_file;
    bool m_done = false;
  };

  // ReadOnly never writes to the file, nor makes it or its tables (tools that only look).
  enum class Access { ReadWrite, ReadOnly };

  // A new file (and the folders made for it) is owner-only, and so are its logs, which take its
  // mode.
  explicit SqliteFile(const QString& file, Access access = Access::ReadWrite);
  ~SqliteFile();
  SqliteFile(const SqliteFile&) = delete;
  SqliteFile& operator=(const SqliteFile&) = delete;

  const QString& file() const { return m_file; }
  bool isReadOnly() const { return m_readOnly; }
  // The PostgreSQL connection in place of a file; null for a file.
  PgConnection* postgres() const { return m_pg.get(); }
  // What the write transaction in progress changed, for the other processes that watch the
  // backend: sent with its commit on PostgreSQL (processes that share a file read its change log
  // instead).
  void announce(const QByteArray& payload);

  // From now on, every connection of this process waits at most `limit` more for a file that
  // another process holds (the program is quitting: its window must not linger for a whole busy
  // timeout); no limit restores the usual wait.
  static void limitBusyWaits(std::optional<std::chrono::milliseconds> limit);

  // Runs one or more statements without parameters (schema set-up).
  void exec(const char* sql);
  // `sql` is text fixed in the source, with parameters for the values: each distinct text is kept
  // for the life of the connection.
  Statement prepare(const char* sql);
  // Runs `body` in a write Transaction; a throw rolls it back.
  void transaction(const std::function<void()>& body);
  qint64 lastInsertId() const;
  int changes() const;
  // The connection itself, for a caller that keeps prepared statements of its own across calls.
  sqlite3* handle() const { return m_db; }
  // Throws the error of a failed SQLite call `what` that returned `rc`.
  [[noreturn]] void fail(const QString& what, int rc) const;
  // Binds text as UTF-8; refuses ("invalid-argument") text that UTF-8 cannot carry unchanged.
  void bindText(sqlite3_stmt* statement, int index, const QString& text) const;

  // SQLite's own check of the whole file (PRAGMA integrity_check): the problems it finds, none
  // when the file is sound.
  QStringList integrityProblems();

  // The file was found damaged (SQLite called it corrupt, or a stored document failed its
  // check): from then on no connection of this process begins a write transaction on it
  // ("data-loss"), so that nothing new is built on what is broken. Reads go on and answer
  // "data-loss" wherever they meet the damage.
  static void markDamaged(const QString& file);
  static bool isMarkedDamaged(const QString& file);
  // For a file that was repaired or replaced in place while this process runs.
  static void forgetDamage(const QString& file);

 private:
  void open();
  bool isWal();
  static int onWalCommit(void* self, sqlite3* db, const char* name, int pages);
  // After a commit left the WAL past its size, once no statement of this connection is open.
  void restartWalIfDue();

  struct KeptStatement {
    sqlite3_stmt* statement = nullptr;
    bool inUse = false;
  };

  QString m_file;
  sqlite3* m_db = nullptr;
  bool m_readOnly = false;
  int m_checkpointAtPages = 0;  // the WAL's pages from which a commit checkpoints
  int m_lastWalPages = 0;       // at the last commit
  int m_restartAtPages = 0;
  int m_restartDueAtPages = 0;  // the WAL's pages when a commit found it due; 0: not due
  // Above the most index ranges one query merges (its `in` and array-contains-any values).
  static constexpr qsizetype kKeptCopies = 32;
  QHash<QByteArray, QList<std::shared_ptr<KeptStatement>>> m_statements;  // by their SQL
  std::unique_ptr<PgConnection> m_pg;
};

// Why `file` cannot be opened as a backend file, for the person who named it; empty when it can.
// A missing file is made where it is asked for, its folder never is: so a folder, a file in a
// folder that is not there, a file that may not be read or one that is no SQLite database is
// refused before anything is opened (a program would otherwise retry it for as long as it runs).
QString backendFileProblem(const QString& file);

// The store's error code for an SQLite result code: "data-loss" for a damaged file,
// "resource-exhausted" for a full disk, "failed-precondition" for a file that may not be
// written, and "unavailable" (worth a retry) for the rest.
const char* sqliteErrorCode(int rc);

}  // namespace mrv::backend
