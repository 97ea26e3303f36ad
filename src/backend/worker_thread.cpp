#include "backend/worker_thread.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <mutex>
#include <vector>

#include "engine/error_sink.h"

namespace mrv::backend {
namespace {

// Every worker that runs, for the drain at the end of the application.
std::mutex liveMutex;
std::vector<WorkerThread*> live;

void drainEveryWorker() {
  std::vector<WorkerThread*> workers;
  {
    std::lock_guard lock(liveMutex);
    workers = live;
  }
  for (WorkerThread* worker : workers) worker->drain();
}

}  // namespace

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

 protected:
  void run() override {
    exec();
    delete m_context;  // on the thread it belongs to
  }

 private:
  QObject* const m_context;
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
  QMetaObject::invokeMethod(
      m_thread->context(),
      [this, job = std::move(job)] {
        try {
          job();
        } catch (...) {
          toOwner([error = std::current_exception()] {
            reportError(error, QStringLiteral("backend worker"));
          });
        }
      },
      Qt::QueuedConnection);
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
