#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <memory>

namespace mrv::backend {

// Tells, on the thread that made it (a worker's), that some connection of any process has
// committed to a backend file. All the watches of one file in this process share one look-out on
// a thread of its own: it learns of writes from the file system (a watch on the file's write-ahead
// log), and tells the watches only when the file's commit counter (as a connection of its own sees
// it) has moved. A process at rest is not woken; where the file cannot be watched, the look-out
// reads the counter often enough that other processes' commits arrive within 100 ms.
// `onCommit` must be cheap when nothing changed for its owner. Destroyed on the thread that made
// it; it is not called after.
class CommitWatch {
 public:
  // Where the log cannot be watched: how often the look-out reads the counter.
  static constexpr std::chrono::milliseconds kUnwatchedPoll{50};
  // After a write: the log is written before the commit is published (in the shared-memory index,
  // which the file system does not tell of), so the look-out looks again a moment later, and once
  // more later still for a writer that was held up in between.
  static constexpr std::chrono::milliseconds kSettle{3};
  static constexpr std::chrono::milliseconds kLate{1000};

  CommitWatch(const QString& databaseFile, std::function<void()> onCommit);
  ~CommitWatch();
  CommitWatch(const CommitWatch&) = delete;
  CommitWatch& operator=(const CommitWatch&) = delete;

 private:
  class Lookout;
  class Receiver;
  std::shared_ptr<Lookout> m_lookout;
  std::unique_ptr<Receiver> m_receiver;
};

}  // namespace mrv::backend
