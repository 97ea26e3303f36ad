#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace mrv::backend {

class SqliteFile;

enum class JobKind { Push, FanOut, ReleaseNotice, ActivityState, Mentions };

// What a document asks of the jobs after a change: a job due at a time, or nothing (a job planned
// before is dropped). `seen` records a push as already sent (notifications that were there before
// the jobs first looked at the file).
struct PlannedJob {
  JobKind kind = JobKind::Push;
  QString path;
  std::optional<qint64> dueMicros;
  bool seen = false;
};

struct DueJob {
  JobKind kind = JobKind::Push;
  QString path;
  int attempts = 0;  // failed runs so far
};

// The backend jobs' work list, kept in the backend file so that a restart, or another process
// that takes the lease over, resumes it: one row per (kind, document path), due at a time, with
// its failures. A push is planned once per notification document: its row stays, done, as the
// record that it was sent, until the document goes. Beside it, the change-log entry up to which
// the documents' changes have been planned.
class JobQueue {
 public:
  static constexpr qint64 kFirstRetryMicros = 1'000'000;
  static constexpr qint64 kLongestRetryMicros = 300'000'000;

  static void setUpSchema(SqliteFile& db);
  explicit JobQueue(SqliteFile& db) : m_db(db) {}

  // The change-log entry planned up to; none before the jobs ever ran on this file.
  std::optional<qint64> cursor();
  // Records the plans and moves the cursor in one transaction, so no change is skipped unplanned.
  void record(const QList<PlannedJob>& plans, qint64 cursor);
  QList<DueJob> due(qint64 nowMicros, int limit);
  std::optional<qint64> nextDueMicros();
  // A push stays recorded as sent; another job is due again at `again`, or leaves the list.
  void finish(const DueJob& job, std::optional<qint64> again);
  // Due again after a wait that doubles with each failure, up to kLongestRetryMicros.
  void fail(const DueJob& job, const QString& error, qint64 nowMicros);
  static qint64 retryDelayMicros(int failures);

 private:
  SqliteFile& m_db;
};

QString jobKindName(JobKind kind);

}  // namespace mrv::backend
