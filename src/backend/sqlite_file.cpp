#include "backend/sqlite_file.h"

#include <sqlite3.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <limits>
#include <mutex>
#include <thread>

#include "backend/pg_connection.h"
#include "engine/error.h"
#include "platform/owner_only_files.h"

namespace mrv::backend {
namespace {
constexpr int kBusyTimeoutMs = 10000;
// A writer holds the file for a fraction of a millisecond, so the first pauses of a wait for it
// are that short; they double up to the longest, so that a long hold (an index being built) is
// not asked after too often. A fixed pause of several milliseconds left the file idle most of
// the time that writers of several processes waited for it.
constexpr std::chrono::microseconds kFirstBusyPause{20};
constexpr std::chrono::microseconds kLongestBusyPause{2000};
// Between tries of the switch to WAL at open.
constexpr int kWalSwitchPauseMs = 5;

// Once set, the time (steady clock) after which no connection waits any longer for a file that
// another process holds.
std::atomic<qint64> g_waitsEndAt{std::numeric_limits<qint64>::max()};

qint64 steadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool waitsOver(qint64 waitedMs) {
  return waitedMs >= kBusyTimeoutMs || steadyNowMs() >= g_waitsEndAt.load();
}

std::chrono::microseconds busyPause(int pauses) {
  return std::min<std::chrono::microseconds>(kLongestBusyPause,
                                             kFirstBusyPause * (1 << std::min(pauses, 16)));
}

// How long this thread has waited so far for the file: SQLite numbers the pauses of each wait
// from 0, and a connection is used by one thread at a time.
thread_local qint64 t_waitStartedMs = 0;
qint64 waitedMs(int pauses) {
  const qint64 now = steadyNowMs();
  if (pauses == 0) t_waitStartedMs = now;
  return now - t_waitStartedMs;
}

// SQLite's own busy timeout is fixed per connection and cannot be shortened from another thread
// while it waits; this handler reads the process-wide limit at every pause.
int waitWhileBusy(void*, int pauses) {
  if (waitsOver(waitedMs(pauses))) return 0;
  std::this_thread::sleep_for(busyPause(pauses));
  return 1;
}

// A commit checkpoints the WAL into the file from this many pages on, as SQLite does by default.
constexpr int kWalCheckpointPages = 1000;
// A checkpoint that left part of the WAL to readers is tried again once it grew this much more.
constexpr int kWalCheckpointRetryPages = 100;
// A plain checkpoint never waits, so readers that never all stop at once (several processes
// polling) keep the WAL from ever starting over, and it grows without end. Past this many pages
// a commit waits a little for them (a RESTART checkpoint), so the next writer starts it over.
constexpr int kWalRestartPages = 2000;
constexpr int kWalRestartWaitMs = 200;
// After a wait in vain, the next try comes once the WAL has grown this much more (1 MiB).
constexpr int kWalRestartRetryPages = 250;
// The WAL file is cut back to this when it starts over.
constexpr qint64 kWalSizeLimitBytes = 4 * 1024 * 1024;

// A RESTART checkpoint waits briefly, and never past the process-wide limit.
int waitBrieflyWhileBusy(void*, int pauses) {
  if (waitedMs(pauses) >= kWalRestartWaitMs) return 0;
  return waitWhileBusy(nullptr, pauses);
}

// The backend files this process found damaged, by absolute path.
std::mutex g_damagedMutex;
QSet<QString> g_damaged;

bool writable(const QString& path) {
  return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}
}  // namespace

void SqliteFile::limitBusyWaits(std::optional<std::chrono::milliseconds> limit) {
  g_waitsEndAt = limit ? steadyNowMs() + limit->count() : std::numeric_limits<qint64>::max();
}

QString backendFileProblem(const QString& file) {
  if (PgConnection::isLocation(file)) return {};  // reached (or not) when it is opened
  const QFileInfo info(file);
  const QString path = info.absoluteFilePath();
  if (info.isDir()) return QStringLiteral("%1 is a folder, not a backend file").arg(path);
  if (!info.exists()) {
    if (!QFileInfo(info.absolutePath()).isDir()) {
      return QStringLiteral("the folder of the backend file %1 does not exist (it is never made)")
          .arg(path);
    }
    return {};
  }
  if (!info.isFile()) return QStringLiteral("%1 is not a file").arg(path);
  QFile opened(path);
  if (!opened.open(QIODevice::ReadOnly))
    return QStringLiteral("the backend file %1 cannot be read: %2").arg(path, opened.errorString());
  // An empty file becomes a new backend; anything else must be an SQLite database already.
  static constexpr char kHeader[] = "SQLite format 3";  // with its NUL: 16 bytes
  const QByteArray head = opened.read(sizeof kHeader);
  if (!head.isEmpty() && head != QByteArray(kHeader, sizeof kHeader)) {
    return QStringLiteral("%1 is not a backend file: it is no SQLite database").arg(path);
  }
  return {};
}

const char* sqliteErrorCode(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return errc::kDataLoss;
    case SQLITE_FULL:
    case SQLITE_NOMEM:
      return errc::kResourceExhausted;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return errc::kFailedPrecondition;
    default:
      return errc::kUnavailable;
  }
}

SqliteFile::SqliteFile(const QString& file, Access access)
    : m_file(file),
      m_readOnly(access == Access::ReadOnly),
      m_checkpointAtPages(kWalCheckpointPages),
      m_restartAtPages(kWalRestartPages) {
  if (PgConnection::isLocation(file)) {
    m_pg = std::make_unique<PgConnection>(file);
    return;
  }
  // The file is made where it is asked for, never its folders: a mistyped path is an error, not
  // a new tree of folders with an empty backend in it.
  try {
    open();
  } catch (...) {
    // The constructor fails, so the destructor will not close the connection.
    for (const auto& copies : std::as_const(m_statements)) {
      for (const auto& kept : copies) sqlite3_finalize(kept->statement);
    }
    sqlite3_close(m_db);
    m_db = nullptr;
    throw;
  }
}

void SqliteFile::open() {
  const QFileInfo info(m_file);
  const QString folder = info.absolutePath();
  m_readOnly = m_readOnly || (info.exists() && (!writable(m_file) || !writable(folder)));
  // Made owner-only before SQLite makes it (its -wal and -shm take the file's mode); a missing
  // folder is left for the open to report.
  if (!m_readOnly && QFileInfo(folder).isDir()) platform::createOwnerOnlyFile(m_file);
  QByteArray name = QFile::encodeName(m_file);
  int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  if (m_readOnly) {
    QUrl uri = QUrl::fromLocalFile(info.absoluteFilePath());
    // Without its -wal, a file in a folder nobody may write cannot change: SQLite may then read
    // it without the -shm it could not make.
    const bool frozen = !writable(folder) && !QFileInfo::exists(m_file + QStringLiteral("-wal"));
    uri.setQuery(frozen ? QStringLiteral("mode=ro&immutable=1") : QStringLiteral("mode=ro"));
    name = uri.toEncoded();
    flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
  }
  const int rc = sqlite3_open_v2(name.constData(), &m_db, flags, nullptr);
  if (rc != SQLITE_OK) {
    const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::number(rc);
    throw Error(sqliteErrorCode(rc),
                QStringLiteral("cannot open the backend file %1: %2").arg(m_file, message));
  }
  sqlite3_busy_handler(m_db, waitWhileBusy, nullptr);
  // Switching to WAL takes an exclusive lock, which SQLite refuses at once (busy timeout or not)
  // while another connection opens the same new file; so the switch is retried for as long as a
  // busy lock would be waited for. A file that is already in WAL needs no switch.
  QElapsedTimer waited;
  waited.start();
  while (!m_readOnly && !isWal()) {
    const int rc = sqlite3_exec(m_db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) break;
    if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || waitsOver(waited.elapsed()))
      fail(QStringLiteral("switching to WAL"), rc);
    QThread::msleep(kWalSwitchPauseMs);
  }
  exec("PRAGMA synchronous=NORMAL;");
  const QByteArray limit =
      QByteArrayLiteral("PRAGMA journal_size_limit=") + QByteArray::number(kWalSizeLimitBytes);
  exec(limit.constData());
  sqlite3_wal_hook(m_db, &SqliteFile::onWalCommit, this);
}

int SqliteFile::onWalCommit(void* self, sqlite3* db, const char* name, int pages) {
  auto* file = static_cast<SqliteFile*>(self);
  // A log shorter than at the last commit has started over.
  if (pages < file->m_lastWalPages) file->m_checkpointAtPages = kWalCheckpointPages;
  file->m_lastWalPages = pages;
  if (pages >= file->m_checkpointAtPages) {
    // A checkpoint syncs the log and the file whether or not it reached the log's end. Where
    // readers keep part of the log (the writers of other processes between their turns), a try
    // at every commit synced at nearly every commit: the next try comes once the log grew more.
    file->m_checkpointAtPages = pages + kWalCheckpointRetryPages;
    sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  }
  // A RESTART waits for readers; not here, while the committing statement is still running, but
  // once this connection has no statement open (restartWalIfDue).
  if (pages >= file->m_restartAtPages) file->m_restartDueAtPages = pages;
  return SQLITE_OK;
}

void SqliteFile::restartWalIfDue() {
  if (m_restartDueAtPages == 0 || sqlite3_get_autocommit(m_db) == 0) return;
  for (sqlite3_stmt* s = sqlite3_next_stmt(m_db, nullptr); s; s = sqlite3_next_stmt(m_db, s)) {
    if (sqlite3_stmt_busy(s)) return;  // a read still open here: once it is done
  }
  const int pages = std::exchange(m_restartDueAtPages, 0);
  sqlite3_busy_handler(m_db, waitBrieflyWhileBusy, nullptr);
  const int rc =
      sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
  sqlite3_busy_handler(m_db, waitWhileBusy, nullptr);
  // A reader that held on past the wait: try again once the WAL has grown some more, so that not
  // every commit waits.
  m_restartAtPages = rc == SQLITE_OK ? kWalRestartPages : pages + kWalRestartRetryPages;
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

void SqliteFile::announce(const QByteArray& payload) {
  if (m_pg) m_pg->announce(payload);
}

SqliteFile::~SqliteFile() {
  if (m_pg) return;
  for (const auto& copies : std::as_const(m_statements)) {
    for (const auto& kept : copies) sqlite3_finalize(kept->statement);
  }
  sqlite3_close_v2(m_db);
}

void SqliteFile::markDamaged(const QString& file) {
  const std::lock_guard lock(g_damagedMutex);
  g_damaged.insert(QFileInfo(file).absoluteFilePath());
}

void SqliteFile::forgetDamage(const QString& file) {
  const std::lock_guard lock(g_damagedMutex);
  g_damaged.remove(QFileInfo(file).absoluteFilePath());
}

bool SqliteFile::isMarkedDamaged(const QString& file) {
  const std::lock_guard lock(g_damagedMutex);
  return !g_damaged.isEmpty() && g_damaged.contains(QFileInfo(file).absoluteFilePath());
}

void SqliteFile::fail(const QString& what, int rc) const {
  const int primary = rc & 0xFF;
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) markDamaged(m_file);
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
    throw Error(errc::kUnavailable,
                QStringLiteral("the backend file %1 stayed busy (%2)").arg(m_file, what));
  }
  throw Error(
      sqliteErrorCode(rc),
      QStringLiteral("backend file %1: %2 failed: %3")
          .arg(m_file, what, QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc))));
}

void SqliteFile::bindText(sqlite3_stmt* statement, int index, const QString& text) const {
  // UTF-8 has no form for a lone surrogate: it would be stored as "?", and two ids would be one.
  if (!text.isValidUtf16()) {
    throw Error(errc::kInvalidArgument,
                QStringLiteral("a text holding a lone surrogate cannot be stored"));
  }
  const QByteArray utf8 = text.toUtf8();
  const int rc = sqlite3_bind_text(statement, index, utf8.constData(),
                                   static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) fail(QStringLiteral("bind"), rc);
}

QStringList SqliteFile::integrityProblems() {
  QStringList problems;
  if (m_pg) return problems;  // the database server keeps its own checks
  Statement check = prepare("PRAGMA integrity_check");
  while (check.step()) {
    const QString line = check.text(0);
    if (line != QLatin1String("ok")) problems.append(line);
  }
  return problems;
}

void SqliteFile::exec(const char* sql) {
  if (m_pg) return m_pg->exec(sql);
  char* message = nullptr;
  const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
  if (message) sqlite3_free(message);
  if (rc != SQLITE_OK) fail(QString::fromUtf8(sql), rc);
  restartWalIfDue();
}

SqliteFile::Statement SqliteFile::prepare(const char* sql) {
  if (m_pg) return Statement(this, m_pg->prepare(sql));
  const QByteArray key = QByteArray::fromRawData(sql, static_cast<qsizetype>(qstrlen(sql)));
  const QList<std::shared_ptr<KeptStatement>> copies = m_statements.value(key);
  for (const std::shared_ptr<KeptStatement>& kept : copies) {
    if (kept->inUse) continue;
    kept->inUse = true;
    return Statement(this, kept->statement, &kept->inUse);
  }
  const bool keep = copies.size() < kKeptCopies;
  sqlite3_stmt* statement = nullptr;
  const int rc =
      sqlite3_prepare_v3(m_db, sql, -1, keep ? SQLITE_PREPARE_PERSISTENT : 0, &statement, nullptr);
  if (rc != SQLITE_OK) fail(QString::fromUtf8(sql), rc);
  if (!keep) return Statement(this, statement, nullptr);
  auto made = std::make_shared<KeptStatement>(KeptStatement{statement, true});
  m_statements[QByteArray(sql)].append(made);
  return Statement(this, statement, &made->inUse);
}

void SqliteFile::transaction(const std::function<void()>& body) {
  Transaction transaction(*this, Transaction::kWrite);
  body();
  transaction.commit();
}

SqliteFile::Transaction::Transaction(SqliteFile& file, Kind kind) : m_file(file) {
  if (PgConnection* pg = m_file.m_pg.get()) {
    m_done = pg->inTransaction();  // part of the one in progress
    if (!m_done) pg->begin(kind == kWrite);
    return;
  }
  // Inside a transaction already (a read that a commit's checks make): it is part of that one.
  if (!sqlite3_get_autocommit(m_file.m_db)) {
    m_done = true;
    return;
  }
  if (kind == kWrite && isMarkedDamaged(m_file.m_file)) {
    m_done = true;
    throw Error(errc::kDataLoss,
                QStringLiteral("the backend file %1 was found damaged: it takes no more writes")
                    .arg(m_file.m_file));
  }
  m_file.prepare(kind == kWrite ? "BEGIN IMMEDIATE" : "BEGIN").run();
}

SqliteFile::Transaction::~Transaction() {
  if (m_done) return;
  if (m_file.m_pg) {
    m_file.m_pg->rollback();
    return;
  }
  try {
    m_file.prepare("ROLLBACK").run();
  } catch (...) {
  }
}

void SqliteFile::Transaction::commit() {
  if (m_done) return;
  if (m_file.m_pg) {
    m_done = true;
    m_file.m_pg->commit();
    return;
  }
  m_file.prepare("COMMIT").run();
  m_done = true;
}

qint64 SqliteFile::lastInsertId() const {
  if (m_pg) return m_pg->lastInsertId();
  return sqlite3_last_insert_rowid(m_db);
}
int SqliteFile::changes() const {
  if (m_pg) return m_pg->changes();
  return sqlite3_changes(m_db);
}

SqliteFile::Statement::Statement(SqliteFile* owner, sqlite3_stmt* statement, bool* inUse)
    : m_owner(owner), m_statement(statement), m_inUse(inUse) {}

SqliteFile::Statement::Statement(SqliteFile* owner, std::unique_ptr<PgStatement> statement)
    : m_owner(owner), m_statement(nullptr), m_inUse(nullptr), m_pg(std::move(statement)) {}

SqliteFile::Statement::Statement(Statement&& other) noexcept
    : m_owner(other.m_owner),
      m_statement(std::exchange(other.m_statement, nullptr)),
      m_inUse(std::exchange(other.m_inUse, nullptr)),
      m_pg(std::move(other.m_pg)) {}

SqliteFile::Statement::~Statement() {
  if (m_pg || !m_statement) return;
  if (!m_inUse) {
    sqlite3_finalize(m_statement);
    return;
  }
  sqlite3_reset(m_statement);
  sqlite3_clear_bindings(m_statement);
  *m_inUse = false;
}

SqliteFile::Statement& SqliteFile::Statement::bind(int index, qint64 value) {
  if (m_pg) {
    m_pg->bindInteger(index, value);
    return *this;
  }
  check(sqlite3_bind_int64(m_statement, index, value));
  return *this;
}
SqliteFile::Statement& SqliteFile::Statement::bind(int index, double value) {
  if (m_pg) {
    m_pg->bindReal(index, value);
    return *this;
  }
  check(sqlite3_bind_double(m_statement, index, value));
  return *this;
}
SqliteFile::Statement& SqliteFile::Statement::bind(int index, const QString& value) {
  if (m_pg) {
    if (!value.isValidUtf16()) {
      throw Error(errc::kInvalidArgument,
                  QStringLiteral("a text holding a lone surrogate cannot be stored"));
    }
    m_pg->bindText(index, value);
    return *this;
  }
  m_owner->bindText(m_statement, index, value);
  return *this;
}
SqliteFile::Statement& SqliteFile::Statement::bind(int index, const QByteArray& value) {
  if (m_pg) {
    m_pg->bindBytes(index, value);
    return *this;
  }
  check(sqlite3_bind_blob(m_statement, index, value.constData(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT));
  return *this;
}
SqliteFile::Statement& SqliteFile::Statement::bindNull(int index) {
  if (m_pg) {
    m_pg->bindNull(index);
    return *this;
  }
  check(sqlite3_bind_null(m_statement, index));
  return *this;
}

void SqliteFile::Statement::check(int rc) const {
  if (rc != SQLITE_OK) m_owner->fail(QStringLiteral("bind"), rc);
}

bool SqliteFile::Statement::step() {
  if (m_pg) return m_pg->step();
  const int rc = sqlite3_step(m_statement);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  m_owner->fail(QString::fromUtf8(sqlite3_sql(m_statement)), rc);
}

void SqliteFile::Statement::run() {
  if (m_pg) {
    while (m_pg->step()) {
    }
    m_pg->reset();
    return;
  }
  while (step()) {
  }
  sqlite3_reset(m_statement);
  m_owner->restartWalIfDue();
}

bool SqliteFile::Statement::isNull(int column) const {
  if (m_pg) return m_pg->isNull(column);
  return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}
qint64 SqliteFile::Statement::integer(int column) const {
  if (m_pg) return m_pg->integer(column);
  return sqlite3_column_int64(m_statement, column);
}
double SqliteFile::Statement::real(int column) const {
  if (m_pg) return m_pg->real(column);
  return sqlite3_column_double(m_statement, column);
}
QString SqliteFile::Statement::text(int column) const {
  if (m_pg) return m_pg->text(column);
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
  return QString::fromUtf8(data, sqlite3_column_bytes(m_statement, column));
}
QByteArrayView SqliteFile::Statement::blobView(int column) const {
  if (m_pg) return m_pg->bytes(column);
  return QByteArrayView(static_cast<const char*>(sqlite3_column_blob(m_statement, column)),
                        sqlite3_column_bytes(m_statement, column));
}
QByteArray SqliteFile::Statement::blob(int column) const {
  if (m_pg) return m_pg->bytes(column).toByteArray();
  const auto* data = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
  return QByteArray(data, sqlite3_column_bytes(m_statement, column));
}

}  // namespace mrv::backend
