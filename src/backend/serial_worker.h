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

// A thread of its own with a connection to the backend file, for the services beside the
// documents: jobs run one after another in the order they were posted, and their results complete
// on the thread that made the worker. Nothing reaches that thread after the worker is gone; jobs
// posted before then still run on the file.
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
    Completer<T> done;
    post([done, job = std::move(job), this](SqliteFile* file,
                                            std::exception_ptr openError) mutable {
      try {
        if (openError) std::rethrow_exception(openError);
        if constexpr (std::is_void_v<T>) {
          job(*file);
          toOwner([done]() mutable { done.complete(); });
        } else {
          T value = job(*file);
          toOwner([done, value = std::move(value)]() mutable { done.complete(std::move(value)); });
        }
      } catch (...) {
        toOwner([done, error = std::current_exception()]() mutable { done.fail(error); });
      }
    });
    co_return co_await done;
  }

  // Runs `tick` on the worker about every `interval` while the handle lives; `tick` may hand
  // results to the owner's thread with toOwner().
  [[nodiscard]] std::shared_ptr<void> every(std::chrono::milliseconds interval,
                                            std::function<void(SqliteFile&)> tick);

  // Queues `f` to run on the owner's thread. Callable from the worker.
  void toOwner(std::function<void()> f);

 private:
  class Thread;
  void post(std::function<void(SqliteFile*, std::exception_ptr)> job);

  std::unique_ptr<QObject> m_owner;
  std::unique_ptr<Thread> m_thread;
};

}  // namespace mrv::backend
