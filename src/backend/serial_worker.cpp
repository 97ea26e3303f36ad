#include "backend/serial_worker.h"

#include "backend/sqlite_file.h"

namespace mrv::backend {

SerialWorker::SerialWorker(QString file, std::function<void(SqliteFile&)> setUp) {
  m_thread.post([this, file = std::move(file), setUp = std::move(setUp)] {
    try {
      m_file = std::make_unique<SqliteFile>(file);
      if (setUp) setUp(*m_file);
    } catch (...) {
      m_file.reset();
      m_openError = std::current_exception();
    }
  });
}

SerialWorker::~SerialWorker() {
  // Jobs posted before now still run on the file; it closes on the worker after them.
  m_thread.post([this] { m_file.reset(); });
}

SqliteFile& SerialWorker::connection() {
  if (m_openError) std::rethrow_exception(m_openError);
  return *m_file;
}

void SerialWorker::post(std::function<void(SqliteFile&)> job) {
  m_thread.post([this, job = std::move(job)] {
    if (m_file) job(*m_file);
  });
}

}  // namespace mrv::backend
