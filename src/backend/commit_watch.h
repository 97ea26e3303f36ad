#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <memory>

namespace mrv::backend {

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

 private:
  class Watcher;
  std::unique_ptr<Watcher> m_watcher;
};

}  // namespace mrv::backend
