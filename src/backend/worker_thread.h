#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>
#include <memory>

#include "engine/completer.h"

namespace mrv::backend {

// The one kind of thread the backend does its file work on. Jobs run one after another in the
// order they were posted; the thread runs an event loop, so timers and file watches that its jobs
// make work there too (their owners end them there, in a job of their own). Its stop policy is to
// drain: every job posted before the worker is destroyed still runs (a write or a sign-out at
// quit), then the thread ends. Nothing reaches the owner's thread after the worker is gone.
class WorkerThread {
 public:
  WorkerThread();
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  void post(std::function<void()> job);
  // Waits until every job posted so far has run. Every running worker is drained this way when the
  // application object goes: a write queued before the end is made, even if a task that will
  // never finish still holds its worker.
  void drain();
  // Queues `f` to run on the thread that made the worker. Callable from the worker.
  void toOwner(std::function<void()> f);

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

}  // namespace mrv::backend
