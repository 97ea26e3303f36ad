#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

#include "engine/completer.h"

namespace mrv::backend {

class SqliteFile;

// The one kind of thread the backend does its file work on. Jobs run one after another in the
// order they were posted; the thread runs an event loop, so timers and file watches made by its
// jobs (with context() as their parent) work there too. Its stop policy is to drain: every job
// posted before the worker is destroyed still runs (a write or a sign-out at quit), then the
// thread ends. Nothing reaches the owner's thread after the worker is gone.
class WorkerThread {
 public:
  WorkerThread();
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  void post(std::function<void()> job);
  // Queues `f` to run on the thread that made the worker. Callable from the worker.
  void toOwner(std::function<void()> f);
  // Lives on the worker thread. Only for use by jobs.
  QObject* context() const;

  // Runs `work` on the worker and completes the task on the owner's thread with its result.
  template <class T>
  QCoro::Task<T> call(std::function<T()> work) {
    Completer<T> done;
    post([done, work = std::move(work), this]() mutable { answer(done, work); });
    co_return co_await done;
  }

  // Runs `work` (on the worker) and completes `done` on the owner's thread with its result or its
  // error.
  template <class T, class F>
  void answer(Completer<T> done, F&& work) {
    try {
      if constexpr (std::is_void_v<T>) {
        work();
        toOwner([done]() mutable { done.complete(); });
      } else {
        T value = work();
        toOwner([done, value = std::move(value)]() mutable { done.complete(std::move(value)); });
      }
    } catch (...) {
      toOwner([done, error = std::current_exception()]() mutable { done.fail(error); });
    }
  }

 private:
  class Thread;
  std::unique_ptr<QObject> m_owner;
  std::unique_ptr<Thread> m_thread;
};

// Tells, on the thread that made it (a worker's), that some connection of any process may have
// committed to a backend file: by a watch on the file's write-ahead log, with a slow poll as the
// safety net for what a watch can miss, or a quicker one where the file cannot be watched.
// `onCommit` must be cheap when nothing changed. Destroyed on the thread that made it.
class CommitWatch {
 public:
  // When the watch works: a poll that only catches what it missed (a log made anew).
  static constexpr std::chrono::milliseconds kWatchedPoll{1000};
  // When it does not: often enough that other processes' commits arrive within 100 ms.
  static constexpr std::chrono::milliseconds kUnwatchedPoll{50};

  CommitWatch(const QString& databaseFile, std::function<void()> onCommit);
  ~CommitWatch();
  CommitWatch(const CommitWatch&) = delete;
  CommitWatch& operator=(const CommitWatch&) = delete;

  bool isWatching() const;

 private:
  class Watcher;
  std::unique_ptr<Watcher> m_watcher;
};

// A worker with a connection to the backend file, for the services beside the documents; results
// complete on the thread that made it.
class SerialWorker {
 public:
  // `setUp` runs first on the worker (schema); its failure, or one to open the file, fails every
  // job.
  SerialWorker(QString file, std::function<void(SqliteFile&)> setUp);
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  template <class T>
  QCoro::Task<T> run(std::function<T(SqliteFile&)> job) {
    return m_thread.call<T>([this, job = std::move(job)]() -> T { return job(connection()); });
  }

  // Runs `job` on the worker with the connection, which it may keep using from timers or watches
  // it makes under context() (skipped when the file could not be opened).
  void post(std::function<void(SqliteFile&)> job);
  QObject* context() const { return m_thread.context(); }
  // Queues `f` to run on the owner's thread. Callable from the worker.
  void toOwner(std::function<void()> f) { m_thread.toOwner(std::move(f)); }

 private:
  // Worker thread only: the connection, or the error that kept it from opening.
  SqliteFile& connection();

  std::unique_ptr<SqliteFile> m_file;
  std::exception_ptr m_openError;
  WorkerThread m_thread;
};

}  // namespace mrv::backend
