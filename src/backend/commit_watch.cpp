#include "backend/commit_watch.h"

#include <libpq-fe.h>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>

#include "backend/pg_connection.h"
#include "backend/sqlite_file.h"
#include "backend/worker_thread.h"
#include "engine/error.h"

namespace mrv::backend {

namespace {
// Below PostgreSQL's limit of a notice's payload (8000 bytes), with room for the newest entry.
constexpr qsizetype kNoticeBytes = 7900;
}  // namespace

QByteArray CommitWatch::noticeOf(qint64 previousSequence, const QStringList& changedPaths) {
  QByteArray notice;
  qint64 sequence = previousSequence;
  for (const QString& path : changedPaths) {
    const QByteArray line = QByteArray::number(++sequence) + ' ' + path.toUtf8() + '\n';
    // A document id may hold a line break, which would read as a line of its own.
    if (notice.size() + line.size() > kNoticeBytes || path.contains(QLatin1Char('\n')))
      return QByteArray::number(previousSequence + changedPaths.size());
    notice += line;
  }
  return notice;
}

CommitWatch::News CommitWatch::changesIn(const QByteArray& notice) {
  QList<Change> changes;
  for (const QByteArray& line : notice.split('\n')) {
    if (line.isEmpty()) continue;
    const qsizetype space = line.indexOf(' ');
    bool number = false;
    const qint64 sequence = space > 0 ? line.left(space).toLongLong(&number) : 0;
    if (!number || space + 1 == line.size()) return std::nullopt;
    changes.append({sequence, QString::fromUtf8(line.mid(space + 1))});
  }
  return changes;
}

// Lives on the thread of its watch: the look-out's word reaches it as a queued call, at most one
// waiting at a time however often it is told; what the notices named meanwhile waits with it.
class CommitWatch::Receiver : public QObject {
 public:
  Receiver(std::function<void(News)> onNews, bool keepsNews, bool named)
      : m_onNews(std::move(onNews)), m_keepsNews(keepsNews), m_named(named) {}

  // Any thread. Null news: the owner reads the change log.
  void tell(const News& news = std::nullopt) {
    if (m_keepsNews) {
      const std::lock_guard lock(m_mutex);
      if (!news) {
        m_unknown = true;
        m_news.clear();
      } else if (!m_unknown) {
        m_news += *news;
      }
    }
    if (m_queued.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
          m_queued = false;
          m_onNews(take());
        },
        Qt::QueuedConnection);
  }

 private:
  News take() {
    if (!m_keepsNews) return std::nullopt;
    const std::lock_guard lock(m_mutex);
    if (std::exchange(m_unknown, !m_named)) {
      m_news.clear();
      return std::nullopt;
    }
    return std::exchange(m_news, {});
  }

  const std::function<void(News)> m_onNews;
  const bool m_keepsNews;
  const bool m_named;  // the notices name what changed (PostgreSQL)
  std::atomic<bool> m_queued{false};
  std::mutex m_mutex;
  bool m_unknown = true;  // the first look reads the log
  QList<Change> m_news;
};

// One per process while any watch lives, shared by the watches of every file.
class CommitWatch::Lookout {
 public:
  Lookout() {
    m_thread.post([this] { m_eyes = std::make_unique<Eyes>(*this); });
  }
  ~Lookout() {
    m_thread.post([this] { m_eyes.reset(); });
    // m_thread goes first (it is declared last): it runs that, then ends.
  }
  Lookout(const Lookout&) = delete;
  Lookout& operator=(const Lookout&) = delete;

  static std::shared_ptr<Lookout> get() {
    static std::mutex mutex;
    static std::weak_ptr<Lookout> running;
    const std::lock_guard lock(mutex);
    if (auto lookout = running.lock()) return lookout;
    auto made = std::make_shared<Lookout>();
    running = made;
    return made;
  }

  // A new watch looks once at once: what was committed before the look-out saw the file is news
  // to it too.
  void add(const QString& file, Receiver* receiver) {
    bool first = false;
    {
      const std::lock_guard lock(m_mutex);
      QList<Receiver*>& receivers = m_receivers[file];
      receivers.append(receiver);
      first = receivers.size() == 1;
      receiver->tell();
    }
    if (first) m_thread.post([this, file] { m_eyes->follow(file); });
  }
  // Not told after this returns.
  void remove(const QString& file, Receiver* receiver) {
    {
      const std::lock_guard lock(m_mutex);
      const auto found = m_receivers.find(file);
      if (found == m_receivers.end()) return;
      found->removeOne(receiver);
      if (!found->isEmpty()) return;
      m_receivers.erase(found);
    }
    m_thread.post([this, file] { m_eyes->dropIfUnfollowed(file); });
  }

 private:
  // On the look-out's thread: one file-system watch for the logs of every file, and each file's
  // commit counter as a connection of its own sees it (it moves with every commit of every other
  // connection).
  class Eyes {
   public:
    explicit Eyes(Lookout& lookout) : m_lookout(lookout) {
      QObject::connect(&m_logs, &QFileSystemWatcher::fileChanged, [this](const QString& log) {
        File* file = m_byLog.value(log);
        if (!file) return;
        watch(*file);
        look(*file);
        file->settle.start(kSettle);
        file->late.start(kLate);
      });
      QObject::connect(&m_poll, &QTimer::timeout, [this] { lookAll(true); });
      QObject::connect(&m_safety, &QTimer::timeout, [this] { lookAll(false); });
    }

    void follow(const QString& path) {
      if (m_files.contains(path)) return;
      auto& file = *m_files.emplace(path, std::make_unique<File>(path)).first->second;
      if (file.onPostgres) {
        file.late.setSingleShot(true);
        QObject::connect(&file.late, &QTimer::timeout, [this, &file] { listen(file); });
        listen(file);
        retime();
        return;
      }
      m_byLog.insert(file.log, &file);
      file.settle.setSingleShot(true);
      file.late.setSingleShot(true);
      QObject::connect(&file.settle, &QTimer::timeout, [this, &file] { look(file); });
      QObject::connect(&file.late, &QTimer::timeout, [this, &file] {
        watch(file);
        look(file);
      });
      look(file);
      watch(file);
    }

    // A file whose last watch went, unless another came since.
    void dropIfUnfollowed(const QString& path) {
      if (m_lookout.follows(path)) return;
      const auto found = m_files.find(path);
      if (found == m_files.end()) return;
      if (!found->second->onPostgres && watched(*found->second))
        m_logs.removePath(found->second->log);
      m_byLog.remove(found->second->log);
      m_files.erase(found);
      retime();
    }

   private:
    struct File {
      explicit File(const QString& path)
          : path(path),
            log(path + QStringLiteral("-wal")),
            onPostgres(PgConnection::isLocation(path)) {}
      const QString path;
      const QString log;
      const bool onPostgres;
      std::unique_ptr<SqliteFile> db;
      // On PostgreSQL: a connection of its own that listens for commits, and its socket's watch.
      std::unique_ptr<PgConnection> listener;
      std::unique_ptr<QSocketNotifier> readable;
      std::optional<qint64> counter;
      QTimer settle;
      QTimer late;
    };

    bool watched(const File& file) const {
      return file.onPostgres || (!m_qtPolls && m_logs.files().contains(file.log));
    }

    // Every commit to a database is announced on its channel, so nothing is read until one is.
    // A connection lost is made again a moment later, and the watches look once then: commits
    // may have been made in between.
    void listen(File& file) {
      file.readable.reset();
      file.listener.reset();
      try {
        file.listener = std::make_unique<PgConnection>(file.path);
        PQclear(
            file.listener->checked(PQexec(file.listener->handle(),
                                          ("LISTEN " + file.listener->commitChannel()).constData()),
                                   "LISTEN"));
      } catch (const Error&) {
        file.listener.reset();
        file.late.start(kLate);
        return;
      }
      file.readable = std::make_unique<QSocketNotifier>(PQsocket(file.listener->handle()),
                                                        QSocketNotifier::Read);
      QObject::connect(file.readable.get(), &QSocketNotifier::activated, [this, &file] {
        PGconn* connection = file.listener->handle();
        if (!PQconsumeInput(connection)) {
          file.readable->setEnabled(false);
          file.late.start(kLate);
          m_lookout.tell(file.path);
          return;
        }
        bool told = false;
        News news = QList<Change>{};
        while (PGnotify* notice = PQnotifies(connection)) {
          told = true;
          if (news) {
            if (const News named = changesIn(QByteArray(notice->extra)))
              *news += *named;
            else
              news.reset();
          }
          PQfreemem(notice);
        }
        if (told) m_lookout.tell(file.path, news);
      });
      m_lookout.tell(file.path);
    }

    // A log that is removed (the last connection to the file closed) stops being watched; the
    // counter is read often until it is back.
    void watch(File& file) {
      if (!m_qtPolls && !watched(file) && QFileInfo::exists(file.log) && m_logs.addPath(file.log) &&
          qtPolls()) {
        // Qt found no file-system watch to take and polls in its place, once a second and blind
        // to a log written in place: the look-out reads the counters itself.
        m_qtPolls = true;
        m_logs.removePaths(m_logs.files());
      }
      retime();
    }

    bool qtPolls() const {
      for (const QObject* engine : m_logs.children()) {
        if (engine->inherits("QPollingFileSystemWatcherEngine")) return true;
      }
      return false;
    }

    void retime() {
      bool unwatched = false;
      for (const auto& [path, file] : m_files) unwatched = unwatched || !watched(*file);
      if (!unwatched) {
        m_poll.stop();
      } else if (!m_poll.isActive()) {
        m_poll.start(kUnwatchedPoll);
      }
      const bool files = std::any_of(m_files.begin(), m_files.end(),
                                     [](const auto& entry) { return !entry.second->onPostgres; });
      if (!files) {
        m_safety.stop();
      } else if (!m_safety.isActive()) {
        m_safety.start(kSafetyPoll);
      }
    }

    void lookAll(bool onlyUnwatched) {
      for (const auto& [path, file] : m_files) {
        if (file->onPostgres || (onlyUnwatched && watched(*file))) continue;
        watch(*file);
        look(*file);
      }
    }

    void look(File& file) {
      const std::optional<qint64> counter = commitCounter(file);
      // Without the counter the look-out cannot tell: each watch looks for itself.
      if (counter && counter == file.counter) return;
      file.counter = counter;
      m_lookout.tell(file.path);
    }

    static std::optional<qint64> commitCounter(File& file) {
      try {
        if (!file.db) {
          if (!QFileInfo::exists(file.path)) return std::nullopt;
          file.db = std::make_unique<SqliteFile>(file.path);
        }
        auto version = file.db->prepare("PRAGMA data_version");
        return version.step() ? version.integer(0) : 0;
      } catch (const Error&) {
        file.db.reset();
        return std::nullopt;
      }
    }

    Lookout& m_lookout;
    std::map<QString, std::unique_ptr<File>> m_files;
    QHash<QString, File*> m_byLog;
    QFileSystemWatcher m_logs;
    bool m_qtPolls = false;
    QTimer m_poll;
    QTimer m_safety;
  };

  bool follows(const QString& file) {
    const std::lock_guard lock(m_mutex);
    return m_receivers.contains(file);
  }

  void tell(const QString& file, const News& news = std::nullopt) {
    const std::lock_guard lock(m_mutex);
    for (Receiver* receiver : m_receivers.value(file)) receiver->tell(news);
  }

  std::mutex m_mutex;
  QHash<QString, QList<Receiver*>> m_receivers;  // by the file's absolute path
  std::unique_ptr<Eyes> m_eyes;                  // on m_thread
  WorkerThread m_thread;
};

namespace {
QString watchedLocation(const QString& databaseFile) {
  return PgConnection::isLocation(databaseFile) ? databaseFile
                                                : QFileInfo(databaseFile).absoluteFilePath();
}
}  // namespace

CommitWatch::CommitWatch(const QString& databaseFile, std::function<void()> onCommit)
    : m_lookout(Lookout::get()),
      m_file(watchedLocation(databaseFile)),
      m_receiver(std::make_unique<Receiver>(
          [onCommit = std::move(onCommit)](const News&) { onCommit(); }, false, false)) {
  m_lookout->add(m_file, m_receiver.get());
}

CommitWatch::CommitWatch(const QString& databaseFile, std::function<void(News)> onNews)
    : m_lookout(Lookout::get()),
      m_file(watchedLocation(databaseFile)),
      m_receiver(std::make_unique<Receiver>(std::move(onNews), true,
                                            PgConnection::isLocation(databaseFile))) {
  m_lookout->add(m_file, m_receiver.get());
}

CommitWatch::~CommitWatch() {
  m_lookout->remove(m_file, m_receiver.get());
  m_receiver.reset();  // with the call it may have waiting
  m_lookout.reset();
}

}  // namespace mrv::backend
