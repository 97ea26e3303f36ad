#include "backend/worker_thread.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <chrono>
#include <deque>
#include <mutex>
#include <vector>

#include "engine/error_sink.h"

namespace mrv::backend {
namespace {

// Every worker that runs, for the drain at the end of the application.
std::mutex liveMutex;
std::vector<WorkerThread*> live;

// The marks are posted under the lock: a job on one worker can let go of the last owner of another,
// which then ends on that thread while this one waits. Ending, a worker runs what was posted to it
// before, so every mark is reached; a list copied and posted to later could name a worker already
// gone (the end of the application then waited for ever).
void drainEveryWorker() {
  QSemaphore done;
  int posted = 0;
  {
    std::lock_guard lock(liveMutex);
    for (WorkerThread* worker : live) {
      worker->post([&done] { done.release(); });
      ++posted;
    }
  }
  done.acquire(posted);
}

}  // namespace

// The jobs go through a queue of their own: a job posted while a run is under way is taken by that
// run with no event or wake-up at all. A worker that runs out of jobs returns to its event loop at
// once (looking on for the next job kept a core busy that the callers' own threads needed more).

// A run of jobs yields to the thread's other events (file watches, timers) after this long.
constexpr std::chrono::milliseconds kLongestRun{5};

class WorkerThread::Thread : public QThread {
 public:
  Thread() : m_context(new QObject) {
    m_context->moveToThread(this);
    start();
  }

  // Queued behind every job posted so far: they all run before the loop ends. Jobs may still post
  // while it drains (into a loop that will not run them). Once the application object is gone no
  // queued call is delivered any more (a backend that a static owner outlives it with): the
  // workers were drained when it went, so the loop is ended directly.
  void stop() {
    if (QCoreApplication::instance()) {
      QMetaObject::invokeMethod(
          m_context, [this] { quit(); }, Qt::QueuedConnection);
    } else {
      quit();
    }
    wait();
  }

  QObject* context() const { return m_context; }

  void post(std::function<void()> job) {
    {
      const std::lock_guard lock(m_mutex);
      m_jobs.push_back(std::move(job));
      if (m_running) return;  // the run under way takes it
      m_running = true;
    }
    schedule();
  }

 protected:
  void run() override {
    exec();
    // A run of jobs that gave way to the loop's other events may have left jobs posted before the
    // stop: they still run (without an application object nothing queued is delivered).
    if (QCoreApplication::instance()) {
      while (std::function<void()> job = take()) job();
    }
    delete m_context;  // on the thread it belongs to
  }

 private:
  void schedule() {
    QMetaObject::invokeMethod(
        m_context, [this] { runJobs(); }, Qt::QueuedConnection);
  }

  std::function<void()> take() {
    const std::lock_guard lock(m_mutex);
    if (m_jobs.empty()) return {};
    std::function<void()> job = std::move(m_jobs.front());
    m_jobs.pop_front();
    return job;
  }

  void runJobs() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point started = Clock::now();
    for (;;) {
      if (std::function<void()> job = take()) {
        job();
        if (Clock::now() - started < kLongestRun) continue;
        const std::lock_guard lock(m_mutex);
        if (m_jobs.empty()) {
          m_running = false;
          return;
        }
        break;  // more to run, after the thread's other events
      }
      const std::lock_guard lock(m_mutex);
      if (m_jobs.empty()) {
        m_running = false;
        return;
      }
    }
    schedule();
  }

  QObject* const m_context;
  std::mutex m_mutex;
  std::deque<std::function<void()>> m_jobs;
  bool m_running = false;  // a run of jobs is under way or scheduled
};

WorkerThread::WorkerThread()
    : m_owner(std::make_unique<QObject>()), m_thread(std::make_unique<Thread>()) {
  static std::once_flag atExit;
  std::call_once(atExit, [] { qAddPostRoutine(drainEveryWorker); });
  std::lock_guard lock(liveMutex);
  live.push_back(this);
}

WorkerThread::~WorkerThread() {
  {
    std::lock_guard lock(liveMutex);
    std::erase(live, this);
  }
  m_thread->stop();  // drains and joins: nothing is queued to the owner after this
}

void WorkerThread::post(std::function<void()> job) {
  // A failure that a job leaves uncaught would end the process from inside the event loop; it
  // goes to the error sink, on the owner's thread, as every uncaught failure does.
  m_thread->post([this, job = std::move(job)] {
    try {
      job();
    } catch (...) {
      toOwner([error = std::current_exception()] {
        reportError(error, QStringLiteral("backend worker"));
      });
    }
  });
}

void WorkerThread::drain() {
  QSemaphore done;
  post([&done] { done.release(); });
  done.acquire();
}

void WorkerThread::toOwner(std::function<void()> f) {
  QMetaObject::invokeMethod(m_owner.get(), std::move(f), Qt::QueuedConnection);
}

}  // namespace mrv::backend
