#include "backend/sqlite_file.h"

#include <sqlite3.h>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include "engine/error.h"
#include "platform/owner_only_files.h"

namespace mrv::backend {
namespace {
constexpr int kBusyTimeoutMs = 10000;
constexpr int kWalRetryPauseMs = 5;
}  // namespace

SqliteFile::SqliteFile(const QString& file, Access access) : m_file(file) {
  const bool readOnly = access == Access::ReadOnly;
  if (!readOnly) platform::createOwnerOnlyFile(file);
  const int rc = sqlite3_open_v2(
      QFile::encodeName(file).constData(), &m_db,
      (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
          SQLITE_OPEN_NOMUTEX,
      nullptr);
  if (rc != SQLITE_OK) {
    const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::number(rc);
    sqlite3_close(m_db);
    m_db = nullptr;
    throw Error(errc::kUnavailable,
                QStringLiteral("cannot open the backend file %1: %2").arg(file, message));
  }
  sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
  // Switching to WAL takes an exclusive lock, which SQLite refuses at once (busy timeout or not)
  // while another connection opens the same new file; so the switch is retried for as long as a
  // busy lock would be waited for. A file that is already in WAL needs no switch, and one that is
  // only read is taken as it is.
  QElapsedTimer waited;
  waited.start();
  while (!readOnly && !isWal()) {
    const int rc = sqlite3_exec(m_db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) break;
    if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || waited.elapsed() > kBusyTimeoutMs) {
      // The constructor fails, so the destructor will not close the connection.
      const Error error(errc::kUnavailable,
                        QStringLiteral("backend file %1: cannot switch to WAL: %2")
                            .arg(file, QString::fromUtf8(sqlite3_errmsg(m_db))));
      sqlite3_close(m_db);
      m_db = nullptr;
      throw error;
    }
    QThread::msleep(kWalRetryPauseMs);
  }
  exec("PRAGMA synchronous=NORMAL;");
}

bool SqliteFile::isWal() {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(m_db, "PRAGMA journal_mode", -1, &statement, nullptr) != SQLITE_OK)
    return false;
  bool wal = false;
  if (sqlite3_step(statement) == SQLITE_ROW) {
    wal = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)))
              .compare("wal", Qt::CaseInsensitive) == 0;
  }
  sqlite3_finalize(statement);
  return wal;
}

SqliteFile::~SqliteFile() {
  sqlite3_close_v2(m_db);
}

void SqliteFile::fail(const QString& what, int rc) const {
  throw Error(
      errc::kUnavailable,
      QStringLiteral("backend file %1: %2 failed: %3")
          .arg(m_file, what, QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc))));
}

void SqliteFile::exec(const char* sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
  if (message) sqlite3_free(message);
  if (rc != SQLITE_OK) fail(QString::fromUtf8(sql), rc);
}

SqliteFile::Statement SqliteFile::prepare(const char* sql) {
  sqlite3_stmt* statement = nullptr;
  const int rc = sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr);
  if (rc != SQLITE_OK) fail(QString::fromUtf8(sql), rc);
  return Statement(this, statement);
}

void SqliteFile::transaction(const std::function<void()>& body) {
  exec("BEGIN IMMEDIATE");
  try {
    body();
  } catch (...) {
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  exec("COMMIT");
}

qint64 SqliteFile::lastInsertId() const {
  return sqlite3_last_insert_rowid(m_db);
}
int SqliteFile::changes() const {
  return sqlite3_changes(m_db);
}

SqliteFile::Statement::Statement(Statement&& other) noexcept
    : m_owner(other.m_owner), m_statement(std::exchange(other.m_statement, nullptr)) {}

SqliteFile::Statement::~Statement() {
  sqlite3_finalize(m_statement);
}

SqliteFile::Statement& SqliteFile::Statement::bind(int index, qint64 value) {
  sqlite3_bind_int64(m_statement, index, value);
  return *this;
}
SqliteFile::Statement& SqliteFile::Statement::bind(int index, double value) {
  sqlite3_bind_double(m_statement, index, value);
  return *this;
}
SqliteFile::Statement& SqliteFile::Statement::bind(int index, const QString& value) {
  const QByteArray utf8 = value.toUtf8();
  sqlite3_bind_text(m_statement, index, utf8.constData(), static_cast<int>(utf8.size()),
                    SQLITE_TRANSIENT);
  return *this;
}
SqliteFile::Statement& SqliteFile::Statement::bind(int index, const QByteArray& value) {
  sqlite3_bind_blob(m_statement, index, value.constData(), static_cast<int>(value.size()),
                    SQLITE_TRANSIENT);
  return *this;
}
SqliteFile::Statement& SqliteFile::Statement::bindNull(int index) {
  sqlite3_bind_null(m_statement, index);
  return *this;
}

bool SqliteFile::Statement::step() {
  const int rc = sqlite3_step(m_statement);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  m_owner->fail(QString::fromUtf8(sqlite3_sql(m_statement)), rc);
}

void SqliteFile::Statement::run() {
  while (step()) {
  }
  sqlite3_reset(m_statement);
}

bool SqliteFile::Statement::isNull(int column) const {
  return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}
qint64 SqliteFile::Statement::integer(int column) const {
  return sqlite3_column_int64(m_statement, column);
}
double SqliteFile::Statement::real(int column) const {
  return sqlite3_column_double(m_statement, column);
}
QString SqliteFile::Statement::text(int column) const {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
  return QString::fromUtf8(data, sqlite3_column_bytes(m_statement, column));
}
QByteArray SqliteFile::Statement::blob(int column) const {
  const auto* data = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
  return QByteArray(data, sqlite3_column_bytes(m_statement, column));
}

}  // namespace mrv::backend
