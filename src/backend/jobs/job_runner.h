#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "backend/jobs/job_lease.h"
#include "engine/clock.h"
#include "engine/completer.h"

namespace mrv::platform::messaging {
struct RemoteMessage;
}

namespace mrv::backend {

class PushQueue;
class SerialWorker;
struct DueJob;

// Runs the backend jobs (src/backend/jobs/document_jobs.h) of a backend file in whichever process
// holds the file's jobs lease: each copy of the app and `marovine-backend serve` starts one, and
// one of them works while the others only ask for the lease now and then. The holder plans jobs
// from the documents' change log as commits arrive (a watch on the file) and runs each when due
// on the app clock; a failed job is due again after a growing wait. The work list and how far the
// log was planned are kept in the file, so a restart, or the process that takes over, resumes.
// File work runs on a worker thread; everything else on the thread that made the runner.
class JobRunner {
 public:
  // Sends one push to one device token (by default through the file's own push queue).
  using PushSender =
      std::function<QCoro::Task<QString>(QString token, platform::messaging::RemoteMessage)>;
  // Due jobs taken per round; a round that takes this many is followed by another at once.
  static constexpr int kJobsPerRound = 50;

  // `leaseTerm`: how long the lease outlives a holder that stops renewing it.
  explicit JobRunner(QString backendFile, PushSender sendPush = {},
                     std::chrono::milliseconds leaseTerm = JobLease::kTerm);
  // Gives the lease up, so another process need not wait for its term.
  ~JobRunner();
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;

  // Starts asking for the lease, and renewing it once held, every JobLease::kRenewEvery.
  void start();
  bool holdsLease() const { return m_held; }
  // One round now (after the one under way, if any): the lease asked for or renewed, then, while
  // it is held, the new changes planned and the due jobs run.
  QCoro::Task<> runOnce();
  // Stops at once and keeps the lease until its term runs out, as a process that dies does.
  void abandon();

 private:
  struct WorkerState;
  void poke(bool renewLease);
  QCoro::Task<> pump();
  QCoro::Task<> round(bool renewLease);
  QCoro::Task<> runJob(DueJob job);
  void setHeld(bool held, qint64 untilMicros);
  bool leaseValid() const;

  const QString m_file;
  const QString m_id;
  std::shared_ptr<PushQueue> m_pushQueue;  // when no sender was given
  PushSender m_sendPush;
  const std::chrono::milliseconds m_leaseTerm;
  std::unique_ptr<SerialWorker> m_worker;
  std::shared_ptr<WorkerState> m_state;  // used on the worker only
  Timer m_tick;
  Timer m_dueTimer;
  bool m_held = false;
  qint64 m_heldUntilMicros = 0;
  bool m_stopped = false;
  bool m_running = false;
  bool m_again = false;
  bool m_renew = false;
  QList<Completer<>> m_roundWaiters;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv::backend
