#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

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
//
// On PostgreSQL the look-out listens for the notices that commits send (PgConnection), and a
// documents commit names in its notice the documents it changed: a watch that takes the news is
// told what they named, so that its owner reads only those documents and never the change log.
class CommitWatch {
 public:
  // A document a commit changed: its entry in the change log, and its path.
  struct Change {
    qint64 sequence = 0;
    QString path;
    bool operator==(const Change&) const = default;
  };
  // What the commits since the last call changed, oldest first (empty: no document). Null where
  // that is not known, and the change log tells: a file's commits name nothing, a notice leaves
  // its list out when it would be too long for one, and the watch's first look and a connection
  // lost and made again may have missed commits.
  using News = std::optional<QList<Change>>;

  // The notice of a documents commit whose changes follow `previousSequence`, one per path in
  // order ("<sequence> <path>" lines); past PostgreSQL's size for one (8000 bytes), or for a path
  // that a line cannot carry, its newest entry alone. Empty for a commit of no document.
  static QByteArray noticeOf(qint64 previousSequence, const QStringList& changedPaths);
  // What a notice says: an empty notice is a commit of no document (accounts, files, jobs); null
  // for one that does not list its changes.
  static News changesIn(const QByteArray& notice);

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
  // Told with the news, which it then takes: the news of the next call starts after it.
  CommitWatch(const QString& databaseFile, std::function<void(News)> onNews);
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
