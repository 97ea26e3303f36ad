#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <memory>

namespace mrv::backend {

// Tells, on the thread that made it (a worker's), that some connection of any process has
// committed to a backend file. Every watch of the process shares one look-out on a thread of its
// own, with one file-system watch for all the files (each such watch takes one of the few that
// the system grants a user, shared by all their programs). The look-out learns of writes from the
// file system (a watch on each file's write-ahead log), and tells a file's watches only when its
// commit counter (as a connection of its own sees it) has moved. Where a file cannot be watched,
// or the system has no file-system watch left to give (Qt then polls in its place, too slowly and
// without a word), the look-out reads the counter often enough that other processes' commits
// arrive within 100 ms; and it reads every counter now and then anyway, so that a notification
// the file system never sent is not waited for forever. `onCommit` must be cheap when nothing
// changed for its owner. Destroyed on the thread that made it; it is not called after.
class CommitWatch {
 public:
  // Where a log cannot be watched: how often the look-out reads its counter.
  static constexpr std::chrono::milliseconds kUnwatchedPoll{50};
  // After a write: the log is written before the commit is published (in the shared-memory index,
  // which the file system does not tell of), so the look-out looks again a moment later, and once
  // more later still for a writer that was held up in between.
  static constexpr std::chrono::milliseconds kSettle{3};
  static constexpr std::chrono::milliseconds kLate{1000};
  // Every file's counter, watched or not: the longest a missed notification goes unseen.
  static constexpr std::chrono::milliseconds kSafetyPoll{1000};

  CommitWatch(const QString& databaseFile, std::function<void()> onCommit);
  ~CommitWatch();
  CommitWatch(const CommitWatch&) = delete;
  CommitWatch& operator=(const CommitWatch&) = delete;

 private:
  class Lookout;
  class Receiver;
  std::shared_ptr<Lookout> m_lookout;
  QString m_file;
  std::unique_ptr<Receiver> m_receiver;
};

}  // namespace mrv::backend
