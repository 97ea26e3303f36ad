/*
 * Runs SQL written for SQLite on PostgreSQL through libpq. pgSql rewrites the text, PgConnection
 * keeps the rewritten texts and the server's prepared statements, and PgStatement binds values,
 * runs the statement and steps through its rows. CREATE TABLE statements fill two process-wide
 * maps of table keys that the rewriting of inserts reads, so a table must be declared before an
 * insert into it is first prepared. A write marks the connection, and commit then sends a
 * notification to the commit channel. Failed results go through checked, which throws them as an
 * Error.
 */
#include "backend/pg_connection.h"

#include <libpq-fe.h>
#include <QRegularExpression>
#include <QUrl>
#include <QtEndian>
#include <cstring>
#include <mutex>

#include "engine/error.h"

namespace mrv::backend {
namespace {

// Every write transaction of every process holds this lock (pg_advisory_xact_lock) from its
// start: writers take turns as on SQLite, so a commit never meets a conflict half-way, and the
// change log's numbers are committed in their order.
constexpr qint64 kWriteLockKey = 0x4d726f7657726974;  // "MrovWrit"

// A cursor's first batch, doubled at each fetch up to the largest: a limited query reads about
// its limit, a scan of a whole collection few round trips.
constexpr int kFirstBatch = 64;
// Batches run 64, 128, 256 and so on, and stay at this size once they reach it.
constexpr int kLargestBatch = 2048;

// PostgreSQL's type ids of the parameters the backend binds.
constexpr unsigned kInt8 = 20;
constexpr unsigned kText = 25;
constexpr unsigned kFloat8 = 701;
constexpr unsigned kUnknown = 0;
constexpr unsigned kBool = 16;
constexpr unsigned kInt2 = 21;
constexpr unsigned kInt4 = 23;
constexpr unsigned kFloat4 = 700;

// What the schema statements of this process declared: the tables whose key SQLite numbers itself
// (INTEGER PRIMARY KEY), by that key's column (an insert into one returns its new key), and every
// table's primary key (where INSERT OR REPLACE replaces a row).
std::mutex g_schemaMutex;
// Filled by translateSchema and read by pgSql and replacing, under g_schemaMutex.
QHash<QByteArray, QByteArray> g_serialKeys;
QHash<QByteArray, QByteArray> g_primaryKeys;

// Maps PostgreSQL's SQLSTATE to the app's error codes. "53" is a whole class, hence the prefix
// test. Any other state, or none at all, becomes kUnavailable.
const char* errorCodeOf(const char* sqlState) {
  const QByteArray state(sqlState ? sqlState : "");
  if (state == "40001" || state == "40P01") return errc::kAborted;
  if (state.startsWith("53")) return errc::kResourceExhausted;
  if (state == "22021" || state == "22P05" || state == "54000") return errc::kInvalidArgument;
  if (state == "42501" || state == "25006") return errc::kFailedPrecondition;
  if (state == "XX001" || state == "XX002") return errc::kDataLoss;
  return errc::kUnavailable;
}

// Notes the table's keys, then swaps SQLite's column types for PostgreSQL's. The keys are read
// from the text before any replacement, since the patterns look for SQLite's spelling, such as a
// type of one word before PRIMARY KEY.
QByteArray translateSchema(QByteArray sql) {
  QString text = QString::fromUtf8(sql);
  static const QRegularExpression table(QStringLiteral(R"(TABLE\s+(?:IF NOT EXISTS\s+)?(\w+))"));
  static const QRegularExpression serial(
      QStringLiteral(R"(\b(\w+)\s+INTEGER\s+PRIMARY\s+KEY(\s+AUTOINCREMENT)?\b)"));
  static const QRegularExpression tableKey(QStringLiteral(R"(PRIMARY\s+KEY\s*\(([^)]*)\))"));
  static const QRegularExpression columnKey(
      QStringLiteral(R"([(,]\s*(\w+)\s+\w+\s+PRIMARY\s+KEY)"));
  const QRegularExpressionMatch name = table.match(text);
  if (name.hasMatch()) {
    const QByteArray tableName = name.captured(1).toUtf8();
    const std::lock_guard lock(g_schemaMutex);
    if (const QRegularExpressionMatch key = serial.match(text); key.hasMatch())
      g_serialKeys.insert(tableName, key.captured(1).toUtf8());
    // A key over several columns is kept as its list, "a, b", which replacing later puts into ON
    // CONFLICT as it stands.
    if (const QRegularExpressionMatch key = tableKey.match(text); key.hasMatch()) {
      g_primaryKeys.insert(tableName, key.captured(1).simplified().toUtf8());
    } else if (const QRegularExpressionMatch column = columnKey.match(text); column.hasMatch()) {
      g_primaryKeys.insert(tableName, column.captured(1).toUtf8());
    }
  }
  // Has to come before the type list: once INTEGER is BIGINT, this pattern would find nothing, and
  // the column would no longer number itself.
  text.replace(serial, QStringLiteral("\\1 BIGSERIAL PRIMARY KEY"));
  static const QList<std::pair<QRegularExpression, QString>> kTypes{
      {QRegularExpression(QStringLiteral(R"(\bINTEGER\b)")), QStringLiteral("BIGINT")},
      {QRegularExpression(QStringLiteral(R"(\bBLOB\b)")), QStringLiteral("BYTEA")},
      {QRegularExpression(QStringLiteral(R"(\bREAL\b)")), QStringLiteral("DOUBLE PRECISION")},
      // Texts compare by their bytes, as SQLite compares them: document paths and ids keep
      // SQLite's order whatever the database's locale.
      {QRegularExpression(QStringLiteral(R"(\bTEXT\b)")), QStringLiteral("TEXT COLLATE \"C\"")},
      {QRegularExpression(QStringLiteral(R"(\)\s*WITHOUT ROWID)")), QStringLiteral(")")},
  };
  for (const auto& [pattern, replacement] : kTypes) text.replace(pattern, replacement);
  return text.toUtf8();
}

// "INSERT OR REPLACE INTO t(a, b) VALUES(...)": an upsert on the table's primary key.
QByteArray replacing(const QByteArray& sql) {
  // The text arrives with "?" already turned into "$". With key a, "INSERT OR REPLACE INTO t(a, b)
  // VALUES($1, $2)" becomes "INSERT INTO t(a, b) VALUES($1, $2) ON CONFLICT(a) DO UPDATE SET b =
  // excluded.b". Columns left out of the insert keep their old values.
  static const QRegularExpression insert(
      QStringLiteral(R"(^INSERT OR REPLACE INTO (\w+)\s*\(([^)]*)\)(.*)$)"),
      QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch match = insert.match(QString::fromUtf8(sql));
  if (!match.hasMatch()) return sql;
  const QByteArray table = match.captured(1).toUtf8();
  QByteArray key;
  {
    const std::lock_guard lock(g_schemaMutex);
    key = g_primaryKeys.value(table);
  }
  // Without the key no conflict target can be named, so this throws when the table was not
  // declared in this process.
  if (key.isEmpty()) {
    throw Error(errc::kInternal,
                QStringLiteral("no primary key is known for %1").arg(QString::fromUtf8(table)));
  }
  QList<QByteArray> keyColumns;
  for (const QByteArray& column : key.split(',')) keyColumns.append(column.trimmed());
  QByteArrayList updates;
  for (const QString& column : match.captured(2).split(QLatin1Char(','))) {
    const QByteArray name = column.trimmed().toUtf8();
    if (!keyColumns.contains(name)) updates.append(name + " = excluded." + name);
  }
  // When the insert names key columns only there is nothing to update, and an existing row stays
  // as it is.
  return "INSERT INTO " + table + "(" + match.captured(2).toUtf8() + ")" +
         match.captured(3).toUtf8() + " ON CONFLICT(" + key + ") DO " +
         (updates.isEmpty() ? QByteArray("NOTHING") : "UPDATE SET " + updates.join(", "));
}

}  // namespace

QByteArray pgSql(const QByteArray& sqliteSql) {
  QByteArray sql = sqliteSql.trimmed();
  while (sql.endsWith(';')) sql.chop(1);
  if (sql.startsWith("PRAGMA")) {
    static const QRegularExpression setVersion(
        QStringLiteral(R"(^PRAGMA user_version\s*=\s*(\d+)$)"));
    const QRegularExpressionMatch set = setVersion.match(QString::fromUtf8(sql));
    if (set.hasMatch()) {
      return "INSERT INTO marovine_settings(name, value) VALUES('user_version', " +
             set.captured(1).toUtf8() + ") ON CONFLICT(name) DO UPDATE SET value = excluded.value";
    }
    if (sql == "PRAGMA user_version")
      return "SELECT coalesce((SELECT value FROM marovine_settings WHERE name = 'user_version'), "
             "0)";
    if (sql == "PRAGMA integrity_check") return "SELECT 'ok'";
    // A table's columns, the name second as SQLite gives it (a column added to older files).
    static const QRegularExpression tableInfo(QStringLiteral(R"(^PRAGMA table_info\((\w+)\)$)"));
    const QRegularExpressionMatch info = tableInfo.match(QString::fromUtf8(sql));
    if (info.hasMatch()) {
      // PostgreSQL counts columns from 1 and SQLite from 0, hence the subtraction.
      return "SELECT ordinal_position - 1, column_name::text FROM information_schema.columns "
             "WHERE table_schema = current_schema() AND table_name = '" +
             info.captured(1).toUtf8() + "' ORDER BY ordinal_position";
    }
    return {};
  }
  // "?N" to "$N", outside quoted texts.
  QByteArray out;
  out.reserve(sql.size() + 16);
  char quote = 0;
  // Only the "?" is swapped and the digits after it are copied, so parameters must be numbered:
  // "?2" becomes "$2". A doubled quote inside a text closes and reopens it, which leaves the state
  // right.
  for (const char c : std::as_const(sql)) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '?') {
      out.append('$');
      continue;
    }
    out.append(c);
  }
  if (out.startsWith("CREATE TABLE") || out.startsWith("ALTER TABLE")) return translateSchema(out);
  if (out.startsWith("INSERT OR IGNORE INTO")) {
    out.replace(0, qstrlen("INSERT OR IGNORE INTO"), "INSERT INTO");
    out.append(" ON CONFLICT DO NOTHING");
  }
  if (out.startsWith("INSERT OR REPLACE INTO")) out = replacing(out);
  out.replace("ORDER BY rowid", "ORDER BY ctid");
  // SQLite's "IS" compares with a parameter as it does with NULL too; PostgreSQL's takes only
  // NULL, TRUE and so on after it, and spells the comparison out.
  static const QRegularExpression isParameter(QStringLiteral(R"(\bIS (NOT )?\$)"));
  if (out.contains("IS ")) {
    QString text = QString::fromUtf8(out);
    // The loop ends because the replacement has DISTINCT FROM before the "$" and no longer matches
    // the pattern.
    for (QRegularExpressionMatch is = isParameter.match(text); is.hasMatch();
         is = isParameter.match(text)) {
      text.replace(is.capturedStart(), is.capturedLength(),
                   is.capturedLength(1) > 0 ? QStringLiteral("IS DISTINCT FROM $")
                                            : QStringLiteral("IS NOT DISTINCT FROM $"));
    }
    out = text.toUtf8();
  }
  // Runs after both OR forms have become plain INSERT INTO, so they are covered as well. The table
  // name is read up to the first character that is no letter, digit or underscore.
  if (out.startsWith("INSERT INTO") && !out.contains(" RETURNING ")) {
    const qsizetype start = qstrlen("INSERT INTO ");
    qsizetype end = start;
    while (end < out.size() &&
           (std::isalnum(static_cast<unsigned char>(out[end])) || out[end] == '_'))
      ++end;
    const std::lock_guard lock(g_schemaMutex);
    const QByteArray key = g_serialKeys.value(out.mid(start, end - start));
    if (!key.isEmpty()) out.append(" RETURNING " + key);
  }
  return out;
}

bool PgConnection::isLocation(const QString& location) {
  return location.startsWith(QLatin1String("postgresql://")) ||
         location.startsWith(QLatin1String("postgres://"));
}

// Hides the password both in the user part and as a "password" query item, for use in messages. A
// location that does not parse is replaced whole, since the place of its password is unknown.
QString PgConnection::redacted(const QString& location) {
  QUrl url(location);
  if (!url.isValid()) return QStringLiteral("postgresql://…");
  if (!url.password().isEmpty()) url.setPassword(QStringLiteral("…"));
  QString query = url.query();
  static const QRegularExpression password(QStringLiteral("password=[^&]*"));
  query.replace(password, QStringLiteral("password=…"));
  url.setQuery(query);
  return url.toString();
}

PgConnection::PgConnection(const QString& location) : m_location(location) {
  m_conn = PQconnectdb(location.toUtf8().constData());
  if (PQstatus(m_conn) != CONNECTION_OK) {
    // Read before PQfinish, which frees the message along with the connection.
    const QString why = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
    PQfinish(m_conn);
    m_conn = nullptr;
    throw Error(errc::kUnavailable,
                QStringLiteral("cannot reach the database %1: %2").arg(redacted(location), why));
  }
  PQsetClientEncoding(m_conn, "UTF8");
  // "already exists, skipping" at every start of every process says nothing worth a log line.
  run("SET application_name = 'marovine'; SET client_min_messages = warning");
  {
    // The channel carries the schema's name unless it is "public", so programs working in
    // different schemas of one database do not wake each other. It is stored as a quoted
    // identifier because of the colon, and goes into NOTIFY unchanged.
    pg_result* schema = checked(PQexec(m_conn, "SELECT current_schema()"), "schema");
    const QByteArray name(PQgetisnull(schema, 0, 0) ? "" : PQgetvalue(schema, 0, 0));
    PQclear(schema);
    QByteArray channel = kCommitChannel;
    if (!name.isEmpty() && name != "public") channel += ':' + name;
    char* quoted = PQescapeIdentifier(m_conn, channel.constData(), size_t(channel.size()));
    m_commitChannel = quoted ? QByteArray(quoted) : QByteArray(kCommitChannel);
    if (quoted) PQfreemem(quoted);
  }
  // The tables' version, made by the first process that connects; a database that a newer build
  // laid out is left alone.
  begin(true);
  // The write lock is held here, so of several processes starting together one creates the tables
  // and the others find them.
  try {
    run("CREATE TABLE IF NOT EXISTS marovine_schema(version INTEGER NOT NULL);"
        "CREATE TABLE IF NOT EXISTS marovine_settings(name TEXT COLLATE \"C\" PRIMARY KEY, value "
        "BIGINT NOT NULL)");
    pg_result* version =
        checked(PQexec(m_conn, "SELECT max(version) FROM marovine_schema"), "schema version");
    // max over an empty table still gives one row, holding null: that tells a new database from a
    // versioned one.
    const bool none = PQgetisnull(version, 0, 0);
    const int found = none ? 0 : QByteArray(PQgetvalue(version, 0, 0)).toInt();
    PQclear(version);
    if (found > kSchemaVersion) {
      throw Error(errc::kFailedPrecondition,
                  QStringLiteral("the database %1 holds tables of a newer version (%2) than this "
                                 "program knows (%3)")
                      .arg(redacted(location))
                      .arg(found)
                      .arg(kSchemaVersion));
    }
    if (none) {
      run("INSERT INTO marovine_schema(version) VALUES(" + QByteArray::number(kSchemaVersion) +
          ")");
    }
    commit();
  } catch (...) {
    // The destructor does not run when a constructor throws, so the connection is closed here.
    rollback();
    PQfinish(m_conn);
    m_conn = nullptr;
    throw;
  }
}

PgConnection::~PgConnection() {
  if (m_conn) PQfinish(m_conn);
}

// Passes a good result on, which the caller must then clear; a bad one is cleared here and thrown.
// An empty query counts as bad, so callers must not send one.
pg_result* PgConnection::checked(pg_result* result, const QByteArray& what) {
  const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const QString message =
      QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(m_conn)).trimmed();
  // A broken connection outranks the SQLSTATE. The state's text belongs to the result, so it is
  // used before PQclear.
  const char* code = PQstatus(m_conn) == CONNECTION_BAD ? errc::kUnavailable : errorCodeOf(state);
  PQclear(result);
  throw Error(code, QStringLiteral("database %1: %2 failed: %3")
                        .arg(redacted(m_location), QString::fromUtf8(what.left(200)), message));
}

void PgConnection::run(const QByteArray& sql) {
  PQclear(checked(PQexec(m_conn, sql.constData()), sql));
}

// Prepared statements and session locks die with the server session, so both lists are emptied
// after a reset. Kept, they would name statements the new session does not have and claim locks it
// does not hold.
void PgConnection::reconnectIfLost() {
  if (PQstatus(m_conn) != CONNECTION_BAD) return;
  PQreset(m_conn);
  m_prepared.clear();
  m_sessionLocks.clear();
  if (PQstatus(m_conn) != CONNECTION_OK) {
    throw Error(errc::kUnavailable, QStringLiteral("lost the database %1: %2")
                                        .arg(redacted(m_location),
                                             QString::fromUtf8(PQerrorMessage(m_conn)).trimmed()));
  }
  PQsetClientEncoding(m_conn, "UTF8");
}

// Runs a script in one transaction, its own unless one is open, so a failure undoes the whole
// script. It is cut at every semicolon, so none may stand inside a quoted text.
void PgConnection::exec(const char* sqliteSql) {
  // Schema statements of processes that start together would race for the catalog: they take
  // the write lock as a write transaction does.
  const bool own = !inTransaction();
  if (own) begin(true);
  try {
    for (const QByteArray& part : QByteArray(sqliteSql).split(';')) {
      const QByteArray sql = pgSql(part);
      if (!sql.isEmpty()) run(sql);
    }
    if (own) commit();
  } catch (...) {
    if (own) rollback();
    throw;
  }
}

// Translation happens once per text and connection. The lookup key only points at the caller's
// characters; the inserted key is a copy, as it must outlive them.
std::unique_ptr<PgStatement> PgConnection::prepare(const char* sqliteSql) {
  const QByteArray key = QByteArray::fromRawData(sqliteSql, qsizetype(qstrlen(sqliteSql)));
  // Never cached: the number is written into the SQL, and each prepare asks for a new one.
  if (key == "PRAGMA data_version")
    return std::make_unique<PgStatement>(
        *this, "SELECT " + QByteArray::number(nextDataVersion()) + "::bigint");
  auto found = m_translated.constFind(key);
  if (found == m_translated.constEnd())
    found = m_translated.insert(QByteArray(sqliteSql), pgSql(key));
  return std::make_unique<PgStatement>(*this, *found);
}

// The parameter types are part of the key, because the server fixes them when it prepares. The
// same insert bound with an integer and then with null gives two entries, one ending in ",20" and
// one in ",0".
QByteArray PgConnection::preparedName(const QByteArray& sql, const std::vector<unsigned>& types) {
  QByteArray key = sql;
  for (const unsigned type : types) key += ',' + QByteArray::number(type);
  const auto found = m_prepared.constFind(key);
  if (found != m_prepared.constEnd()) return *found;
  const QByteArray name = "s" + QByteArray::number(m_nextName++);
  PQclear(checked(PQprepare(m_conn, name.constData(), sql.constData(), int(types.size()),
                            reinterpret_cast<const Oid*>(types.data())),
                  sql));
  m_prepared.insert(key, name);
  return name;
}

// A failed transaction counts as open, since it still has to be rolled back.
bool PgConnection::inTransaction() const {
  const PGTransactionStatusType status = PQtransactionStatus(m_conn);
  return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

// A writer may wait for the lock, and with READ COMMITTED its next statement sees what the writer
// before it committed; under REPEATABLE READ the snapshot would date from before the wait. Readers
// take REPEATABLE READ so that all their queries see one state.
void PgConnection::begin(bool write) {
  reconnectIfLost();
  run(write ? "BEGIN ISOLATION LEVEL READ COMMITTED; SELECT pg_advisory_xact_lock(" +
                  QByteArray::number(kWriteLockKey) + ")"
            : QByteArray("BEGIN ISOLATION LEVEL REPEATABLE READ"));
  m_writeTransaction = write;
  m_wrote = false;
  m_announcement.clear();
}

// Kept until commit, which sends it only if a statement wrote; begin and rollback drop it.
void PgConnection::announce(const QByteArray& payload) {
  m_announcement = payload;
}

void PgConnection::commit() {
  QByteArray sql = "COMMIT";
  if (m_wrote) {
    // A notification goes out with the commit, never before it and never for a rollback.
    char* literal = PQescapeLiteral(m_conn, m_announcement.constData(),
                                    static_cast<size_t>(m_announcement.size()));
    sql = "NOTIFY " + m_commitChannel + ", " + (literal ? literal : "''") + "; COMMIT";
    if (literal) PQfreemem(literal);
  }
  m_wrote = false;
  m_announcement.clear();
  run(sql);
}

// The result is not checked, so this can run in a catch block without replacing the error being
// handled.
void PgConnection::rollback() {
  m_wrote = false;
  m_announcement.clear();
  PQclear(PQexec(m_conn, "ROLLBACK"));
}

void PgConnection::wroteOutsideTransaction() {
  run("NOTIFY " + m_commitChannel);
}

// The key returned by the last insert a PgStatement ran; the server is asked only when there has
// been none on this connection.
qint64 PgConnection::lastInsertId() {
  if (m_lastInsertId) return *m_lastInsertId;
  pg_result* result = checked(PQexec(m_conn, "SELECT lastval()"), "lastval");
  const qint64 id = QByteArray(PQgetvalue(result, 0, 0)).toLongLong();
  PQclear(result);
  return id;
}

// Does not wait: false means another session has the lock. Reconnecting comes first, so a lock
// lost with its session is not reported as held. PostgreSQL counts repeated locks, so a key
// already held is not asked for again and one release is enough.
bool PgConnection::holdSessionLock(qint64 key) {
  reconnectIfLost();
  if (m_sessionLocks.contains(key)) return true;
  pg_result* result = checked(
      PQexec(m_conn, "SELECT pg_try_advisory_lock(" + QByteArray::number(key) + ")"), "lock");
  const bool held = QByteArray(PQgetvalue(result, 0, 0)) == "t";
  PQclear(result);
  if (held) m_sessionLocks.append(key);
  return held;
}

void PgConnection::releaseSessionLock(qint64 key) {
  if (!m_sessionLocks.removeOne(key)) return;
  run("SELECT pg_advisory_unlock(" + QByteArray::number(key) + ")");
}

// ---- statements ----

PgStatement::PgStatement(PgConnection& connection, QByteArray sql)
    : m_connection(connection),
      m_sql(std::move(sql)),
      m_isQuery(m_sql.startsWith("SELECT") || m_sql.contains(" RETURNING ")) {}

// Uses the connection, which must therefore outlive its statements.
PgStatement::~PgStatement() {
  reset();
}

// `index` counts from 1, as in "?1". Parameters may be bound in any order; one skipped over stays
// null with its type left to the server.
void PgStatement::setParam(int index, unsigned oid, QByteArray value, int format) {
  const auto at = static_cast<std::size_t>(index - 1);
  if (m_values.size() <= at) {
    m_values.resize(at + 1);
    m_types.resize(at + 1, 0);
    m_formats.resize(at + 1, 0);
  }
  m_values[at] = std::move(value);
  m_types[at] = oid;
  m_formats[at] = format;
}

void PgStatement::bindInteger(int index, qint64 value) {
  setParam(index, kInt8, QByteArray::number(value), 0);
}
void PgStatement::bindReal(int index, double value) {
  // 17 significant digits bring every finite double back unchanged.
  setParam(index, kFloat8, QByteArray::number(value, 'g', 17), 0);
}
void PgStatement::bindText(int index, const QString& value) {
  setParam(index, kText, value.toUtf8(), 0);
}
void PgStatement::bindBytes(int index, const QByteArray& value) {
  // Binary, so bytes go as they are, of the type the statement gives the parameter: SQLite keeps
  // bytes in a text column too (a push's JSON), which a bytea parameter would turn into its hex
  // form. Never null for an empty value.
  setParam(index, kUnknown, value.isNull() ? QByteArray("") : value, 1);
}
void PgStatement::bindNull(int index) {
  setParam(index, kUnknown, QByteArray(), 0);
  m_values[static_cast<std::size_t>(index - 1)].reset();
}

// Sends the bound values and leaves the rows for step. Results are asked for in binary, which
// integer and real rely on. Text values need their closing null, as libpq uses the lengths for
// binary values only.
void PgStatement::execute() {
  if (m_sql.isEmpty()) {
    m_executed = true;
    return;
  }
  PgConnection& c = m_connection;
  if (!c.inTransaction()) c.reconnectIfLost();
  std::vector<const char*> values(m_values.size());
  std::vector<int> lengths(m_values.size());
  for (std::size_t i = 0; i < m_values.size(); ++i) {
    values[i] = m_values[i] ? m_values[i]->constData() : nullptr;
    lengths[i] = m_values[i] ? int(m_values[i]->size()) : 0;
  }
  const bool writes = !m_sql.startsWith("SELECT");
  if (writes && c.inTransaction() && !c.m_writeTransaction) {
    // A write in a read transaction becomes a write transaction, as on SQLite.
    c.run("SELECT pg_advisory_xact_lock(" + QByteArray::number(kWriteLockKey) + ")");
    c.m_writeTransaction = true;
  }
  const int count = int(m_values.size());
  // An ordered query without a limit may be long, so inside a transaction it goes through a
  // cursor, which PostgreSQL drops when the transaction ends. Other queries bring all their rows
  // at once.
  if (m_isQuery && !writes && c.inTransaction() && m_sql.contains(" ORDER BY ") &&
      !m_sql.contains(" LIMIT ")) {
    m_cursor = "c" + QByteArray::number(c.m_nextName++);
    const QByteArray declare = "DECLARE " + m_cursor + " NO SCROLL CURSOR FOR " + m_sql;
    PQclear(c.checked(PQexecParams(c.m_conn, declare.constData(), count,
                                   reinterpret_cast<const Oid*>(m_types.data()), values.data(),
                                   lengths.data(), m_formats.data(), 1),
                      m_sql));
    m_executed = true;
    fetch();
    return;
  }
  const QByteArray name = c.preparedName(m_sql, m_types);
  m_result = c.checked(PQexecPrepared(c.m_conn, name.constData(), count, values.data(),
                                      lengths.data(), m_formats.data(), 1),
                       m_sql);
  m_executed = true;
  if (!writes) return;
  c.m_changes = QByteArray(PQcmdTuples(m_result)).toInt();
  // An insert that returned one column gives the new key. integer reads from the current row, so
  // m_row points at the first row for a moment and then goes back before it, for step to start
  // there. A skipped insert returns no row and leaves the last key alone.
  if (m_sql.startsWith("INSERT") && PQntuples(m_result) > 0 && PQnfields(m_result) == 1) {
    m_row = 0;
    c.m_lastInsertId = integer(0);
    m_row = -1;
  }
  // In a transaction the notification waits for commit. Outside one the statement has already
  // committed, so it is sent now, and only if rows changed.
  if (c.inTransaction()) {
    c.m_wrote = true;
  } else if (c.m_changes > 0) {
    c.wroteOutsideTransaction();
  }
}

// Replaces the rows held with the next batch. A batch that is not full means the end, and the
// cursor is closed at once: 300 rows come as 64, 128 and 108 of 256, with no further fetch. When
// the last batch is exactly full, one more fetch finds nothing and returns false.
bool PgStatement::fetch() {
  PgConnection& c = m_connection;
  PQclear(m_result);
  m_result = nullptr;
  m_batch = m_batch == 0 ? kFirstBatch : std::min(m_batch * 2, kLargestBatch);
  const QByteArray sql = "FETCH " + QByteArray::number(m_batch) + " FROM " + m_cursor;
  m_result = c.checked(
      PQexecParams(c.m_conn, sql.constData(), 0, nullptr, nullptr, nullptr, nullptr, 1), sql);
  const int rows = PQntuples(m_result);
  if (rows < m_batch) {
    PQclear(PQexec(c.m_conn, ("CLOSE " + m_cursor).constData()));
    m_cursor.clear();
  }
  m_row = -1;
  return rows > 0;
}

// The first call runs the statement. The column readers may be used only after this returned true,
// as they read row m_row without checking it.
bool PgStatement::step() {
  if (!m_executed) execute();
  if (!m_result) return false;
  if (++m_row < PQntuples(m_result)) return true;
  if (m_cursor.isEmpty() || !fetch()) return false;
  m_row = 0;
  return true;
}

// Also forgets the bound values, unlike SQLite's reset, so they must be bound again before the
// next run.
void PgStatement::reset() {
  PQclear(m_result);
  m_result = nullptr;
  // In a failed transaction CLOSE would be refused, and after the end of one the cursor is gone,
  // so it is sent only in a working transaction.
  if (!m_cursor.isEmpty() && PQtransactionStatus(m_connection.m_conn) == PQTRANS_INTRANS)
    PQclear(PQexec(m_connection.m_conn, ("CLOSE " + m_cursor).constData()));
  m_cursor.clear();
  m_batch = 0;
  m_row = -1;
  m_executed = false;
  m_values.clear();
  m_types.clear();
  m_formats.clear();
}

bool PgStatement::isNull(int column) const {
  return PQgetisnull(m_result, m_row, column) != 0;
}

// Reads by the type the server reports, since expressions and catalog columns may give narrower
// integers than the BIGINT of the tables. Null reads as 0, floats lose their fraction, and a type
// that is no number throws.
qint64 PgStatement::integer(int column) const {
  if (isNull(column)) return 0;
  const char* value = PQgetvalue(m_result, m_row, column);
  switch (PQftype(m_result, column)) {
    case kInt8:
      return qFromBigEndian<qint64>(value);
    case kInt4:
      return qFromBigEndian<qint32>(value);
    case kInt2:
      return qFromBigEndian<qint16>(value);
    case kBool:
      return value[0] != 0;
    case kFloat8:
    case kFloat4:
      return static_cast<qint64>(real(column));
    default:
      throw Error(errc::kUnavailable,
                  QStringLiteral("database %1: a column of type %2 read as a number")
                      .arg(PgConnection::redacted(m_connection.m_location))
                      .arg(PQftype(m_result, column)));
  }
}

double PgStatement::real(int column) const {
  if (isNull(column)) return 0;
  const char* value = PQgetvalue(m_result, m_row, column);
  switch (PQftype(m_result, column)) {
    case kFloat8: {
      // The swapped bits are copied into the double, as reading them through a cast pointer would
      // be undefined.
      const quint64 bits = qFromBigEndian<quint64>(value);
      double out;
      std::memcpy(&out, &bits, sizeof out);
      return out;
    }
    case kFloat4: {
      const quint32 bits = qFromBigEndian<quint32>(value);
      float out;
      std::memcpy(&out, &bits, sizeof out);
      return out;
    }
    default:
      // Cannot go round in circles: integer calls back here only for the two float types handled
      // above.
      return static_cast<double>(integer(column));
  }
}

QString PgStatement::text(int column) const {
  const QByteArrayView raw = bytes(column);
  return QString::fromUtf8(raw.data(), raw.size());
}

// The view points into the current result and ends with the next fetch, reset or destruction; text
// makes a copy.
QByteArrayView PgStatement::bytes(int column) const {
  if (isNull(column)) return {};
  return QByteArrayView(PQgetvalue(m_result, m_row, column), PQgetlength(m_result, m_row, column));
}

}  // namespace mrv::backend
