#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

struct pg_conn;
struct pg_result;

namespace mrv::backend {

// A backend's tables in a PostgreSQL database in place of a file: SqliteFile speaks to one through
// this class when its location is a "postgresql://" (or "postgres://") connection URI, so the
// documents, accounts, files, pushes and jobs keep one code path and their SQL. The SQL they write
// for SQLite is carried over (pgSql): "?N" parameters, SQLite's column types, INSERT OR IGNORE and
// the few PRAGMAs the backend reads. Transactions keep SQLite's semantics: a write transaction
// holds the database's one write lock (an advisory lock) from its start, so writers of every
// process take turns and never conflict; a read transaction sees one snapshot. Every write
// transaction tells the other processes it committed (NOTIFY on kCommitChannel). Failures throw
// mrv::Error. One thread at a time.
class PgStatement;

class PgConnection {
 public:
  // The channel on which every committed write is announced (CommitWatch::noticeOf says what a
  // documents commit sends with it); a backend in a schema other than "public" has a channel of
  // its own, "marovine_commit:<schema>", so that backends in one database hear only their own.
  static constexpr const char* kCommitChannel = "marovine_commit";
  // The version of the tables this build makes, kept in marovine_schema.
  static constexpr int kSchemaVersion = 1;

  static bool isLocation(const QString& location);
  // The location without its password, for messages and logs.
  static QString redacted(const QString& location);

  // Connects and makes the version table on first connect. Throws "unavailable" when the database
  // cannot be reached and "failed-precondition" for a database made by a newer build.
  explicit PgConnection(const QString& location);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  const QString& location() const { return m_location; }
  pg_conn* handle() const { return m_conn; }
  // This backend's commit channel, quoted for LISTEN and NOTIFY.
  const QByteArray& commitChannel() const { return m_commitChannel; }

  // Runs translated statements without parameters (schema set-up), one after another.
  void exec(const char* sqliteSql);
  std::unique_ptr<PgStatement> prepare(const char* sqliteSql);

  bool inTransaction() const;
  void begin(bool write);
  void commit();
  void rollback();
  // To send with the commit of the write transaction in progress, in place of a bare notice.
  void announce(const QByteArray& payload);

  qint64 lastInsertId();
  int changes() const { return m_changes; }
  // Where SQLite tells whether another connection committed: here the commit watch wakes only on
  // commits, so every look is a new version.
  qint64 nextDataVersion() { return ++m_dataVersion; }

  // A lock held by this connection until it is released or the connection ends (a process that
  // dies gives it up at once): true when this connection holds it.
  bool holdSessionLock(qint64 key);
  void releaseSessionLock(qint64 key);

  // Throws the error of a failed result (and frees it); returns an OK one.
  pg_result* checked(pg_result* result, const QByteArray& what);
  // A statement run outside any transaction changed something: the others are told.
  void wroteOutsideTransaction();

 private:
  friend class PgStatement;
  QByteArray preparedName(const QByteArray& sql, const std::vector<unsigned>& types);
  void reconnectIfLost();
  void run(const QByteArray& sql);

  QString m_location;
  pg_conn* m_conn = nullptr;
  QByteArray m_commitChannel;
  QHash<QByteArray, QByteArray> m_translated;  // SQLite's SQL to this dialect's
  QHash<QByteArray, QByteArray> m_prepared;    // translated SQL and parameter types, to its name
  int m_nextName = 0;
  bool m_writeTransaction = false;
  bool m_wrote = false;
  QByteArray m_announcement;
  std::optional<qint64> m_lastInsertId;
  int m_changes = 0;
  qint64 m_dataVersion = 0;
  QList<qint64> m_sessionLocks;
};

// A statement's run: parameters bound, then rows stepped through. A SELECT that orders its rows
// inside a transaction (a scan that may read a whole collection) is read through a cursor, a
// batch at a time, so that one read as far as it needs.
class PgStatement {
 public:
  PgStatement(PgConnection& connection, QByteArray sql);
  ~PgStatement();
  PgStatement(const PgStatement&) = delete;
  PgStatement& operator=(const PgStatement&) = delete;

  void bindInteger(int index, qint64 value);
  void bindReal(int index, double value);
  void bindText(int index, const QString& value);
  void bindBytes(int index, const QByteArray& value);
  void bindNull(int index);

  bool step();
  // Back to before the first step, parameters kept unset.
  void reset();

  bool isNull(int column) const;
  qint64 integer(int column) const;
  double real(int column) const;
  QString text(int column) const;
  QByteArrayView bytes(int column) const;

 private:
  void setParam(int index, unsigned oid, QByteArray value, int format);
  void execute();
  bool fetch();

  PgConnection& m_connection;
  const QByteArray m_sql;  // translated
  const bool m_isQuery;
  std::vector<std::optional<QByteArray>> m_values;
  std::vector<unsigned> m_types;
  std::vector<int> m_formats;
  pg_result* m_result = nullptr;
  int m_row = -1;
  bool m_executed = false;
  QByteArray m_cursor;  // open cursor, while rows may remain
  int m_batch = 0;
};

// SQLite's SQL as the backend writes it, in PostgreSQL's dialect. Empty for a statement that has
// no counterpart there (a PRAGMA that only tunes SQLite).
QByteArray pgSql(const QByteArray& sqliteSql);

}  // namespace mrv::backend
