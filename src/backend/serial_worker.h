#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>

#include "backend/worker_thread.h"

namespace mrv::backend {

class SqliteFile;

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
  // it makes there (skipped when the file could not be opened).
  void post(std::function<void(SqliteFile&)> job);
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
