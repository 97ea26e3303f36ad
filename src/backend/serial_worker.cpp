#include "backend/serial_worker.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QThread>
#include <QTimer>

#include "backend/sqlite_file.h"

namespace mrv::backend {

class WorkerThread::Thread : public QThread {
 public:
  Thread() : m_context(new QObject) {
    m_context->moveToThread(this);
    start();
  }

  // Queued behind every job posted so far: they all run before the loop ends. Jobs may still post
  // while it drains (into a loop that will not run them).
  void stop() {
    QMetaObject::invokeMethod(
        m_context, [this] { quit(); }, Qt::QueuedConnection);
    wait();
  }

  QObject* context() const { return m_context; }

 protected:
  void run() override {
    exec();
    // Timers and watches the jobs made go with it, on this thread.
    delete m_context;
  }

 private:
  QObject* const m_context;
};

WorkerThread::WorkerThread()
    : m_owner(std::make_unique<QObject>()), m_thread(std::make_unique<Thread>()) {}

WorkerThread::~WorkerThread() {
  m_thread->stop();  // drains and joins: nothing is queued to the owner after this
}

void WorkerThread::post(std::function<void()> job) {
  QMetaObject::invokeMethod(m_thread->context(), std::move(job), Qt::QueuedConnection);
}

void WorkerThread::toOwner(std::function<void()> f) {
  QMetaObject::invokeMethod(m_owner.get(), std::move(f), Qt::QueuedConnection);
}

QObject* WorkerThread::context() const {
  return m_thread->context();
}

// ---- CommitWatch ----

class CommitWatch::Watcher {
 public:
  Watcher(const QString& databaseFile, std::function<void()> onCommit)
      : m_log(databaseFile + QStringLiteral("-wal")), m_onCommit(std::move(onCommit)) {
    // The log is written before the commit is published (in the shared-memory index, which the
    // file system does not tell of): a look at once may come too early, so a second one follows.
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettle);
    QObject::connect(&m_settle, &QTimer::timeout, [this] { m_onCommit(); });
    QObject::connect(&m_files, &QFileSystemWatcher::fileChanged, [this] {
      watch();
      m_onCommit();
      m_settle.start();
    });
    QObject::connect(&m_poll, &QTimer::timeout, [this] {
      watch();
      m_onCommit();
    });
    watch();
  }

  bool isWatching() const { return !m_files.files().isEmpty(); }

 private:
  // A log that is removed (the last connection to the file closed) stops being watched; the poll
  // watches it again once it is back.
  void watch() {
    if (!isWatching() && QFileInfo::exists(m_log)) m_files.addPath(m_log);
    const auto interval = isWatching() ? kWatchedPoll : kUnwatchedPoll;
    if (!m_poll.isActive() || m_poll.intervalAsDuration() != interval) m_poll.start(interval);
  }

  static constexpr std::chrono::milliseconds kSettle{3};

  const QString m_log;
  const std::function<void()> m_onCommit;
  QFileSystemWatcher m_files;
  QTimer m_poll;
  QTimer m_settle;
};

CommitWatch::CommitWatch(const QString& databaseFile, std::function<void()> onCommit)
    : m_watcher(std::make_unique<Watcher>(databaseFile, std::move(onCommit))) {}

CommitWatch::~CommitWatch() = default;

bool CommitWatch::isWatching() const {
  return m_watcher->isWatching();
}

// ---- SerialWorker ----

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
