/*
 * Holds texts by key in the remote_config table of the backend file. fetchPublished hands the read
 * to the object's own SerialWorker and awaits its result, while the static functions work directly
 * on the connection they are given. Each of those makes the table first, so they also work on a
 * file where it was never set up.
 */
#include "backend/config_table.h"

#include "backend/serial_worker.h"
#include "backend/sqlite_file.h"

namespace mrv::backend {
namespace {
void setUpSchema(SqliteFile& db) {
  db.exec("CREATE TABLE IF NOT EXISTS remote_config(key TEXT PRIMARY KEY, value TEXT NOT NULL)");
}
}  // namespace

ConfigTable::ConfigTable(QString backendFile)
    : m_worker(std::make_unique<SerialWorker>(std::move(backendFile),
                                              [](SqliteFile& db) { setUpSchema(db); })) {}

ConfigTable::~ConfigTable() = default;

QCoro::Task<QMap<QString, QString>> ConfigTable::fetchPublished() {
  auto job = m_worker->run<QMap<QString, QString>>([](SqliteFile& db) { return read(db); });
  co_return co_await job;
}

QMap<QString, QString> ConfigTable::read(SqliteFile& db) {
  setUpSchema(db);
  QMap<QString, QString> values;
  auto q = db.prepare("SELECT key, value FROM remote_config");
  while (q.step()) values.insert(q.text(0), q.text(1));
  return values;
}

// Publishing a key again replaces its value in the same statement, so a key has one row at most.
void ConfigTable::publish(SqliteFile& db, const QString& key, const QString& value) {
  setUpSchema(db);
  db.prepare(
        "INSERT INTO remote_config(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value "
        "= excluded.value")
      .bind(1, key)
      .bind(2, value)
      .run();
}

bool ConfigTable::unpublish(SqliteFile& db, const QString& key) {
  setUpSchema(db);
  db.prepare("DELETE FROM remote_config WHERE key = ?1").bind(1, key).run();
  return db.changes() > 0;
}

}  // namespace mrv::backend
