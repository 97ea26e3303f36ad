/*
 * Keeps a persistent work list in two tables: planned jobs keyed by kind and document path, and
 * the position reached in the change log. Plans enter through record(), due() reads the rows whose
 * time has come, and each job taken is then settled by finish() or fail(), which find its row
 * again by the same key. Reading a job doesn't mark it as taken, so until it is settled due()
 * returns it again.
 */
#include "backend/jobs/job_queue.h"

#include <algorithm>

#include "backend/sqlite_file.h"

namespace mrv::backend {

namespace {
JobKind kindOf(const QString& name) {
  for (JobKind kind : {JobKind::Push, JobKind::FanOut, JobKind::ReleaseNotice,
                       JobKind::ActivityState, JobKind::Mentions}) {
    if (jobKindName(kind) == name) return kind;
  }
  return JobKind::Push;
}
}  // namespace

// These names are stored in the kind column and form half of the primary key, so changing one
// strands rows already written under the old name.
QString jobKindName(JobKind kind) {
  switch (kind) {
    case JobKind::Push:
      return QStringLiteral("push");
    case JobKind::FanOut:
      return QStringLiteral("fan_out");
    case JobKind::ReleaseNotice:
      return QStringLiteral("release_notice");
    case JobKind::Mentions:
      return QStringLiteral("mentions");
    case JobKind::ActivityState:
      break;
  }
  return QStringLiteral("activity_state");
}

void JobQueue::setUpSchema(SqliteFile& db) {
  db.exec(
      "CREATE TABLE IF NOT EXISTS jobs(kind TEXT NOT NULL, path TEXT NOT NULL,"
      " due_us INTEGER NOT NULL, done INTEGER NOT NULL DEFAULT 0,"
      " attempts INTEGER NOT NULL DEFAULT 0, last_error TEXT, PRIMARY KEY(kind, path));"
      "CREATE INDEX IF NOT EXISTS jobs_by_due ON jobs(done, due_us);"
      "CREATE TABLE IF NOT EXISTS job_cursor(name TEXT PRIMARY KEY, seq INTEGER NOT NULL);");
}

std::optional<qint64> JobQueue::cursor() {
  auto read = m_db.prepare("SELECT seq FROM job_cursor WHERE name = 'changes'");
  if (!read.step()) return std::nullopt;
  return read.integer(0);
}

void JobQueue::record(const QList<PlannedJob>& plans, qint64 cursor) {
  m_db.transaction([&] {
    for (const PlannedJob& plan : plans) {
      const QString kind = jobKindName(plan.kind);
      // No due time means the document no longer wants this job; for a push this also removes the
      // sent record.
      if (!plan.dueMicros) {
        m_db.prepare("DELETE FROM jobs WHERE kind = ?1 AND path = ?2")
            .bind(1, kind)
            .bind(2, plan.path)
            .run();
      } else if (plan.kind == JobKind::Push) {
        // Once per document: a later change of a notification is no new push.
        m_db.prepare("INSERT OR IGNORE INTO jobs(kind, path, due_us, done) VALUES(?1, ?2, ?3, ?4)")
            .bind(1, kind)
            .bind(2, plan.path)
            .bind(3, *plan.dueMicros)
            .bind(4, qint64(plan.seen ? 1 : 0))
            .run();
      } else {
        // Planning again replaces the due time, even one set by a retry, but keeps the failure
        // count, so a further failure still waits longer.
        m_db.prepare(
                "INSERT INTO jobs(kind, path, due_us) VALUES(?1, ?2, ?3) ON CONFLICT(kind, path) "
                "DO UPDATE SET due_us = excluded.due_us, done = 0")
            .bind(1, kind)
            .bind(2, plan.path)
            .bind(3, *plan.dueMicros)
            .run();
      }
    }
    // Runs for an empty plan list too, so changes that ask for no job are not read again.
    m_db.prepare(
            "INSERT INTO job_cursor(name, seq) VALUES('changes', ?1) "
            "ON CONFLICT(name) DO UPDATE SET seq = excluded.seq")
        .bind(1, cursor)
        .run();
  });
}

QList<DueJob> JobQueue::due(qint64 nowMicros, int limit) {
  QList<DueJob> jobs;
  auto read = m_db.prepare(
      "SELECT kind, path, attempts FROM jobs WHERE done = 0 AND due_us <= ?1 ORDER BY due_us "
      "LIMIT ?2");
  read.bind(1, nowMicros).bind(2, qint64(limit));
  while (read.step())
    jobs.append({kindOf(read.text(0)), read.text(1), static_cast<int>(read.integer(2))});
  return jobs;
}

std::optional<qint64> JobQueue::nextDueMicros() {
  auto read = m_db.prepare("SELECT min(due_us) FROM jobs WHERE done = 0");
  // min() over no rows still yields one row, holding NULL, so the null check is what detects an
  // empty list.
  if (!read.step() || read.isNull(0)) return std::nullopt;
  return read.integer(0);
}

void JobQueue::finish(const DueJob& job, std::optional<qint64> again) {
  const QString kind = jobKindName(job.kind);
  // A push ignores `again`; its done row makes the INSERT OR IGNORE in record() skip later plans.
  if (job.kind == JobKind::Push) {
    m_db.prepare(
            "UPDATE jobs SET done = 1, attempts = 0, last_error = NULL WHERE kind = ?1 AND path = "
            "?2")
        .bind(1, kind)
        .bind(2, job.path)
        .run();
  } else if (again) {
    // Clearing attempts makes the next failure start from the shortest wait.
    m_db.prepare(
            "UPDATE jobs SET due_us = ?3, attempts = 0, last_error = NULL WHERE kind = ?1 AND "
            "path = ?2")
        .bind(1, kind)
        .bind(2, job.path)
        .bind(3, *again)
        .run();
  } else {
    m_db.prepare("DELETE FROM jobs WHERE kind = ?1 AND path = ?2")
        .bind(1, kind)
        .bind(2, job.path)
        .run();
  }
}

void JobQueue::fail(const DueJob& job, const QString& error, qint64 nowMicros) {
  // The wait counts this failure too: a job read with attempts 0 is retried after
  // retryDelayMicros(1), one second.
  m_db.prepare(
          "UPDATE jobs SET attempts = attempts + 1, last_error = ?3, due_us = ?4 WHERE kind = ?1 "
          "AND path = ?2")
      .bind(1, jobKindName(job.kind))
      .bind(2, job.path)
      .bind(3, error)
      .bind(4, nowMicros + retryDelayMicros(job.attempts + 1))
      .run();
}

qint64 JobQueue::retryDelayMicros(int failures) {
  // One failure gives 1 s, four give 8 s, nine give 256 s, and ten would give 512 s but are cut to
  // 300 s. The clamp keeps the shift within 64 bits however many failures there are.
  const int doublings = std::clamp(failures - 1, 0, 20);
  return std::min(kFirstRetryMicros << doublings, kLongestRetryMicros);
}

}  // namespace mrv::backend
