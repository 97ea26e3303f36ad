#include "backend/commit_watch.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

namespace mrv::backend {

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

}  // namespace mrv::backend
