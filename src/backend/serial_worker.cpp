#include "backend/serial_worker.h"

#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

#include "backend/sqlite_file.h"

namespace mrv::backend {

class SerialWorker::Thread {
 public:
  struct Tick {
    std::chrono::milliseconds interval;
    std::function<void(SqliteFile&)> tick;
    std::chrono::steady_clock::time_point due;
    bool cancelled = false;
  };

  Thread(QString file, std::function<void(SqliteFile&)> setUp)
      : m_file(std::move(file)), m_setUp(std::move(setUp)), m_thread([this] { loop(); }) {}

  ~Thread() {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
  }

  void post(std::function<void(SqliteFile*, std::exception_ptr)> job) {
    {
      std::lock_guard lock(m_mutex);
      m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
  }

  std::shared_ptr<Tick> addTick(std::chrono::milliseconds interval,
                                std::function<void(SqliteFile&)> tick) {
    auto entry =
        std::make_shared<Tick>(Tick{interval, std::move(tick), std::chrono::steady_clock::now()});
    {
      std::lock_guard lock(m_mutex);
      m_ticks.push_back(entry);
    }
    m_wake.notify_one();
    return entry;
  }

  void cancelTick(const std::shared_ptr<Tick>& entry) {
    std::lock_guard lock(m_mutex);
    entry->cancelled = true;
  }

 private:
  void loop() {
    std::unique_ptr<SqliteFile> file;
    std::exception_ptr openError;
    try {
      file = std::make_unique<SqliteFile>(m_file);
      if (m_setUp) m_setUp(*file);
    } catch (...) {
      file.reset();
      openError = std::current_exception();
    }
    std::unique_lock lock(m_mutex);
    for (;;) {
      std::erase_if(m_ticks, [](const auto& t) { return t->cancelled; });
      auto next = std::chrono::steady_clock::time_point::max();
      for (const auto& t : m_ticks) next = std::min(next, t->due);
      if (m_jobs.empty())
        m_wake.wait_until(lock, next, [this] { return m_stopping || !m_jobs.empty(); });
      // Jobs posted before the stop still run: their callers asked for them (a sign-out at quit).
      if (m_stopping && m_jobs.empty()) break;
      std::deque<std::function<void(SqliteFile*, std::exception_ptr)>> jobs;
      jobs.swap(m_jobs);
      const auto now = std::chrono::steady_clock::now();
      std::vector<std::shared_ptr<Tick>> due;
      for (const auto& t : m_ticks) {
        if (!m_stopping && t->due <= now) {
          t->due = now + t->interval;
          due.push_back(t);
        }
      }
      lock.unlock();
      for (auto& job : jobs) job(file.get(), openError);
      if (file) {
        for (const auto& t : due) {
          {
            std::lock_guard check(m_mutex);
            if (t->cancelled) continue;
          }
          try {
            t->tick(*file);
          } catch (...) {
            // A tick tries again at its next turn.
          }
        }
      }
      lock.lock();
    }
  }

  const QString m_file;
  const std::function<void(SqliteFile&)> m_setUp;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void(SqliteFile*, std::exception_ptr)>> m_jobs;
  std::list<std::shared_ptr<Tick>> m_ticks;
  bool m_stopping = false;
  std::thread m_thread;
};

SerialWorker::SerialWorker(QString file, std::function<void(SqliteFile&)> setUp)
    : m_owner(std::make_unique<QObject>()),
      m_thread(std::make_unique<Thread>(std::move(file), std::move(setUp))) {}

SerialWorker::~SerialWorker() {
  m_thread.reset();  // joins: nothing is queued to the owner after this
}

void SerialWorker::post(std::function<void(SqliteFile*, std::exception_ptr)> job) {
  m_thread->post(std::move(job));
}

void SerialWorker::toOwner(std::function<void()> f) {
  QMetaObject::invokeMethod(m_owner.get(), std::move(f), Qt::QueuedConnection);
}

std::shared_ptr<void> SerialWorker::every(std::chrono::milliseconds interval,
                                          std::function<void(SqliteFile&)> tick) {
  auto entry = m_thread->addTick(interval, std::move(tick));
  Thread* thread = m_thread.get();
  // The handle must not outlive the worker; owners drop their handles before the worker.
  return std::shared_ptr<void>(nullptr, [thread, entry](void*) { thread->cancelTick(entry); });
}

}  // namespace mrv::backend
