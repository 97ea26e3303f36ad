#include "backend/jobs/job_runner.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSet>
#include <QUuid>
#include <algorithm>

#include "backend/commit_watch.h"
#include "backend/database.h"
#include "backend/jobs/document_jobs.h"
#include "backend/jobs/job_lease.h"
#include "backend/jobs/job_queue.h"
#include "backend/push_queue.h"
#include "backend/serial_worker.h"
#include "backend/sqlite_file.h"
#include "engine/async.h"
#include "engine/error.h"
#include "platform/store/query_shape.h"

namespace mrv::backend {

using platform::messaging::RemoteMessage;
using platform::store::DocumentData;

// What the runner keeps on its worker thread.
struct JobRunner::WorkerState {
  std::unique_ptr<Database> documents;
  std::unique_ptr<CommitWatch> commits;  // while the lease is held
  qint64 plannedUpTo = -1;

  Database& database(const QString& file) {
    if (!documents) documents = std::make_unique<Database>(file);
    return *documents;
  }

  // Plans the jobs that the documents changed since the last time ask for.
  void planChanges(SqliteFile& file, qint64 now) {
    Database& db = database(file.file());
    JobQueue queue(file);
    const std::optional<qint64> cursor = queue.cursor();
    qint64 newest = 0;
    bool complete = false;
    QList<PlannedJob> plans;
    if (cursor) {
      const QStringList changed = db.changesSince(*cursor, &newest, &complete);
      if (complete && newest == *cursor) {
        plannedUpTo = newest;
        return;
      }
      if (complete) {
        QStringList paths;
        QSet<QString> seen;
        for (const QString& path : changed) {
          if (seen.contains(path) || !mayPlanJobs(path)) continue;
          seen.insert(path);
          paths.append(path);
        }
        for (const DocumentData& document : db.getAll(paths)) plans.append(planJobs(document, now));
      }
    } else {
      newest = db.newestSequence();
    }
    // A first look at the file, or a log that was cut short since: what the documents hold now.
    if (!cursor || !complete) plans = planEverything(db, now);
    queue.record(plans, newest);
    plannedUpTo = newest;
  }
};

namespace {
QString processLabel() {
  return QStringLiteral("%1 (process %2)")
      .arg(QCoreApplication::applicationName())
      .arg(QCoreApplication::applicationPid());
}
}  // namespace

JobRunner::JobRunner(QString backendFile, PushSender sendPush, std::chrono::milliseconds leaseTerm)
    : m_file(std::move(backendFile)),
      m_id(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_sendPush(std::move(sendPush)),
      m_leaseTerm(leaseTerm),
      m_worker(std::make_unique<SerialWorker>(m_file,
                                              [](SqliteFile& db) {
                                                JobLease::setUpSchema(db);
                                                JobQueue::setUpSchema(db);
                                              })),
      m_state(std::make_shared<WorkerState>()) {
  if (!m_sendPush) {
    m_pushQueue = std::make_shared<PushQueue>(m_file);
    m_sendPush = [queue = m_pushQueue](QString token, RemoteMessage message) {
      return queue->sendToToken(std::move(token), std::move(message));
    };
  }
}

JobRunner::~JobRunner() {
  m_alive.reset();
  m_tick.cancel();
  m_dueTimer.cancel();
  m_worker->post([state = m_state, id = m_id, release = !m_stopped](SqliteFile& db) {
    state->commits.reset();
    state->documents.reset();
    if (!release) return;
    try {
      JobLease::release(db, id);
    } catch (const Error& e) {
      qWarning().noquote() << "backend jobs: the lease was not given up:" << e.message();
    }
  });
  // Drains: the lease is given up before the runner is gone.
  m_worker.reset();
}

void JobRunner::start() {
  if (m_stopped) return;
  m_tick = clock().periodic(JobLease::kRenewEvery, [this] { poke(true); });
  poke(true);
}

QCoro::Task<> JobRunner::runOnce() {
  Completer<> done;
  m_roundWaiters.append(done);
  poke(true);
  co_await done;
}

void JobRunner::abandon() {
  m_stopped = true;
  m_tick.cancel();
  m_dueTimer.cancel();
  setHeld(false, 0);
}

void JobRunner::poke(bool renewLease) {
  m_renew = m_renew || renewLease;
  m_again = true;
  if (!m_running) spawn(pump(), QStringLiteral("backend jobs"));
}

QCoro::Task<> JobRunner::pump() {
  m_running = true;
  const std::weak_ptr<bool> alive = m_alive;
  while (m_again && !m_stopped) {
    m_again = false;
    try {
      auto work = round(std::exchange(m_renew, false));
      co_await work;
    } catch (const std::exception& e) {
      // The file was busy or could not be opened: the next tick tries again.
      qWarning().noquote() << "backend jobs:" << e.what();
    }
    if (!alive.lock()) co_return;
  }
  m_running = false;
  for (Completer<>& waiter : std::exchange(m_roundWaiters, {})) waiter.complete();
}

void JobRunner::setHeld(bool held, qint64 untilMicros) {
  m_heldUntilMicros = untilMicros;
  if (held == m_held) return;
  m_held = held;
  qInfo().noquote() << (held ? "backend jobs: this process runs them now"
                             : "backend jobs: this process no longer runs them");
  // Commits of other processes bring work only to the holder.
  m_worker->post([state = m_state, held, file = m_file, worker = m_worker.get(),
                  alive = std::weak_ptr<bool>(m_alive), this](SqliteFile&) {
    if (!held) {
      state->commits.reset();
      return;
    }
    if (state->commits) return;
    state->commits = std::make_unique<CommitWatch>(
        file, [state, worker, alive, this](const CommitWatch::News& news) {
          if (!state->documents) return;
          if (news) {
            // Only documents changed since the last plans bring work (not the jobs' own commits).
            if (std::none_of(news->begin(), news->end(), [&](const CommitWatch::Change& change) {
                  return change.sequence > state->plannedUpTo;
                }))
              return;
          } else {
            try {
              if (state->documents->newestSequence() == state->plannedUpTo) return;
            } catch (const Error&) {
              return;  // busy: the next commit or tick looks again
            }
          }
          worker->toOwner([alive, this] {
            if (alive.lock()) poke(false);
          });
        });
  });
}

bool JobRunner::leaseValid() const {
  return m_held && !m_stopped && clock().nowMicros() < m_heldUntilMicros;
}

// Every await here takes a task made in a statement of its own: with g++ 12, a temporary with a
// destructor (a lambda's captures) in the awaited expression is destroyed twice across the
// suspension.
QCoro::Task<> JobRunner::round(bool renewLease) {
  const std::weak_ptr<bool> alive = m_alive;
  if (!renewLease && !leaseValid()) co_return;
  // What a round at rest needs, in one visit to the worker: the lease, the plans for what changed,
  // the jobs due and, when none is, the time of the next.
  struct Start {
    bool held = true;
    QList<DueJob> due;
    std::optional<qint64> next;
  };
  const qint64 now = clock().nowMicros();
  auto starting = m_worker->run<Start>([state = m_state, id = m_id, label = processLabel(), now,
                                        renewLease, term = m_leaseTerm](SqliteFile& db) {
    Start start;
    if (renewLease) start.held = JobLease::hold(db, id, label, now, term);
    if (!start.held) return start;
    state->planChanges(db, now);
    start.due = JobQueue(db).due(now, kJobsPerRound);
    if (start.due.isEmpty()) start.next = JobQueue(db).nextDueMicros();
    return start;
  });
  const Start start = co_await starting;
  if (m_stopped) co_return;
  if (renewLease) setHeld(start.held, now + std::chrono::microseconds(m_leaseTerm).count());
  if (!leaseValid()) co_return;

  for (const DueJob& job : start.due) {
    if (!leaseValid()) co_return;
    auto running = runJob(job);
    co_await running;
    if (!alive.lock()) co_return;
  }
  if (start.due.size() == kJobsPerRound) m_again = true;

  std::optional<qint64> next = start.next;
  if (!start.due.isEmpty()) {
    auto asking = m_worker->run<std::optional<qint64>>(
        [](SqliteFile& db) { return JobQueue(db).nextDueMicros(); });
    next = co_await asking;
  }
  m_dueTimer.cancel();
  if (next && leaseValid()) {
    const qint64 waitMicros = std::max<qint64>(*next - clock().nowMicros(), 0);
    // Whole milliseconds, rounded up, so the timer never fires just before the job is due.
    m_dueTimer = clock().singleShot(Millis((waitMicros + 999) / 1000), [this] { poke(false); });
  }
}

QCoro::Task<> JobRunner::runJob(DueJob job) {
  const std::weak_ptr<bool> alive = m_alive;
  const qint64 now = clock().nowMicros();
  QString failure;
  try {
    if (job.kind == JobKind::Push) {
      auto reading = m_worker->run<std::optional<NotificationPush>>(
          [state = m_state, path = job.path, now](SqliteFile& db) {
            return notificationPush(state->database(db.file()), path, now);
          });
      const std::optional<NotificationPush> push = co_await reading;
      const QStringList tokens = push ? push->tokens : QStringList();
      for (const QString& token : tokens) {
        try {
          auto sending = m_sendPush(token, push->message);
          co_await sending;
        } catch (const Error& e) {
          // A token no device holds any more: nobody to tell.
          if (e.code() != QLatin1String(errc::kNotFound)) throw;
        }
        if (!alive.lock()) co_return;
      }
      auto finishing = m_worker->run<void>([job](SqliteFile& db) { JobQueue(db).finish(job, {}); });
      co_await finishing;
    } else {
      auto doing = m_worker->run<void>([state = m_state, job, now](SqliteFile& db) {
        const std::optional<qint64> again =
            runDocumentJob(state->database(db.file()), job.kind, job.path, now);
        JobQueue(db).finish(job, again);
      });
      co_await doing;
    }
    co_return;
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (!alive.lock()) co_return;
  qWarning().noquote() << "backend jobs:" << jobKindName(job.kind) << job.path
                       << "failed, to be tried again:" << failure;
  auto recording = m_worker->run<void>(
      [job, failure, now](SqliteFile& db) { JobQueue(db).fail(job, failure, now); });
  co_await recording;
}

}  // namespace mrv::backend
