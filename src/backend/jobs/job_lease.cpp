#include "backend/jobs/job_lease.h"

#include "backend/pg_connection.h"
#include "backend/sqlite_file.h"

namespace mrv::backend {

namespace {
// On PostgreSQL the lease is a lock of the holder's connection: a process that dies gives it up
// with its connection, at once, and no two connections ever hold it.
constexpr qint64 kJobsLockKey = 0x4d726f764a6f6273;  // "MrovJobs"
}  // namespace

void JobLease::setUpSchema(SqliteFile& db) {
  db.exec(
      "CREATE TABLE IF NOT EXISTS job_lease(name TEXT PRIMARY KEY, holder TEXT NOT NULL,"
      " label TEXT NOT NULL, expires_us INTEGER NOT NULL)");
}

bool JobLease::hold(SqliteFile& db, const QString& id, const QString& label, qint64 nowMicros,
                    std::chrono::milliseconds term) {
  const qint64 expires = nowMicros + std::chrono::microseconds(term).count();
  if (PgConnection* pg = db.postgres()) {
    if (!pg->holdSessionLock(kJobsLockKey)) return false;
    // The row only tells people (and tools) who holds it.
    db.transaction([&] {
      db.prepare(
            "INSERT INTO job_lease(name, holder, label, expires_us) VALUES('jobs', ?1, ?2, ?3) "
            "ON CONFLICT(name) DO UPDATE SET holder = ?1, label = ?2, expires_us = ?3")
          .bind(1, id)
          .bind(2, label)
          .bind(3, expires)
          .run();
    });
    return true;
  }
  // Those who wait only read: no write lock every few seconds for each copy of the app.
  if (const std::optional<Holder> current = holder(db);
      current && current->id != id && current->expiresMicros > nowMicros)
    return false;
  bool held = false;
  db.transaction([&] {
    auto take = db.prepare(
        "INSERT INTO job_lease(name, holder, label, expires_us) VALUES('jobs', ?1, ?2, ?3) "
        "ON CONFLICT(name) DO UPDATE SET holder = ?1, label = ?2, expires_us = ?3 "
        "WHERE job_lease.holder = ?1 OR job_lease.expires_us <= ?4");
    take.bind(1, id).bind(2, label).bind(3, expires).bind(4, nowMicros).run();
    held = db.changes() > 0;
  });
  return held;
}

void JobLease::release(SqliteFile& db, const QString& id) {
  if (PgConnection* pg = db.postgres()) pg->releaseSessionLock(kJobsLockKey);
  db.prepare("DELETE FROM job_lease WHERE name = 'jobs' AND holder = ?1").bind(1, id).run();
}

std::optional<JobLease::Holder> JobLease::holder(SqliteFile& db) {
  auto read = db.prepare("SELECT holder, label, expires_us FROM job_lease WHERE name = 'jobs'");
  if (!read.step()) return std::nullopt;
  return Holder{read.text(0), read.text(1), read.integer(2)};
}

}  // namespace mrv::backend
