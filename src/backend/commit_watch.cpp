#include "backend/commit_watch.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QList>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <mutex>
#include <optional>

#include "backend/sqlite_file.h"
#include "engine/error.h"

namespace mrv::backend {

// Lives on the thread of its watch: the look-out's word reaches it as a queued call, at most one
// waiting at a time however often it is told.
class CommitWatch::Receiver : public QObject {
 public:
  explicit Receiver(std::function<void()> onCommit) : m_onCommit(std::move(onCommit)) {}

  // Any thread.
  void tell() {
    if (m_queued.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
          m_queued = false;
          m_onCommit();
        },
        Qt::QueuedConnection);
  }

 private:
  const std::function<void()> m_onCommit;
  std::atomic<bool> m_queued{false};
};

// One per backend file in this process, shared by its watches.
class CommitWatch::Lookout {
 public:
  explicit Lookout(QString file) : m_thread(std::move(file), *this) { m_thread.start(); }
  ~Lookout() {
    m_thread.quit();
    m_thread.wait();
  }
  Lookout(const Lookout&) = delete;
  Lookout& operator=(const Lookout&) = delete;

  static std::shared_ptr<Lookout> of(const QString& databaseFile) {
    static std::mutex mutex;
    static QHash<QString, std::weak_ptr<Lookout>> lookouts;
    const QString file = QFileInfo(databaseFile).absoluteFilePath();
    const std::lock_guard lock(mutex);
    lookouts.removeIf([](const auto& entry) { return entry.value().expired(); });
    if (auto running = lookouts.value(file).lock()) return running;
    auto made = std::make_shared<Lookout>(file);
    lookouts.insert(file, made);
    return made;
  }

  // A new watch looks once at once: what was committed before the look-out saw the file is news
  // to it too.
  void add(Receiver* receiver) {
    const std::lock_guard lock(m_mutex);
    m_receivers.append(receiver);
    receiver->tell();
  }
  // Not told after this returns.
  void remove(Receiver* receiver) {
    const std::lock_guard lock(m_mutex);
    m_receivers.removeOne(receiver);
  }

 private:
  // On the look-out's thread: the watch on the log, and the file's commit counter as a connection
  // of its own sees it (which moves with every commit of every other connection).
  class Eyes {
   public:
    Eyes(QString file, Lookout& lookout)
        : m_file(std::move(file)), m_log(m_file + QStringLiteral("-wal")), m_lookout(lookout) {
      m_settle.setSingleShot(true);
      m_late.setSingleShot(true);
      QObject::connect(&m_files, &QFileSystemWatcher::fileChanged, [this] {
        watch();
        look();
        m_settle.start(kSettle);
        m_late.start(kLate);
      });
      QObject::connect(&m_settle, &QTimer::timeout, [this] { look(); });
      QObject::connect(&m_late, &QTimer::timeout, [this] {
        watch();
        look();
      });
      QObject::connect(&m_poll, &QTimer::timeout, [this] {
        watch();
        look();
      });
      look();
      watch();
    }

   private:
    // A log that is removed (the last connection to the file closed) stops being watched; the
    // counter is read often until it is back.
    void watch() {
      if (m_files.files().isEmpty() && QFileInfo::exists(m_log)) m_files.addPath(m_log);
      if (!m_files.files().isEmpty()) {
        m_poll.stop();
      } else if (!m_poll.isActive()) {
        m_poll.start(kUnwatchedPoll);
      }
    }

    void look() {
      const std::optional<qint64> counter = commitCounter();
      // Without the counter the look-out cannot tell: each watch looks for itself.
      if (counter && counter == m_counter) return;
      m_counter = counter;
      m_lookout.tellAll();
    }

    std::optional<qint64> commitCounter() {
      try {
        if (!m_db) {
          if (!QFileInfo::exists(m_file)) return std::nullopt;
          m_db = std::make_unique<SqliteFile>(m_file);
        }
        auto version = m_db->prepare("PRAGMA data_version");
        return version.step() ? version.integer(0) : 0;
      } catch (const Error&) {
        m_db.reset();
        return std::nullopt;
      }
    }

    const QString m_file;
    const QString m_log;
    Lookout& m_lookout;
    std::unique_ptr<SqliteFile> m_db;
    std::optional<qint64> m_counter;
    QFileSystemWatcher m_files;
    QTimer m_poll;
    QTimer m_settle;
    QTimer m_late;
  };

  class Thread : public QThread {
   public:
    Thread(QString file, Lookout& lookout) : m_file(std::move(file)), m_lookout(lookout) {}

   protected:
    void run() override {
      Eyes eyes(m_file, m_lookout);
      exec();
    }

   private:
    const QString m_file;
    Lookout& m_lookout;
  };

  void tellAll() {
    const std::lock_guard lock(m_mutex);
    for (Receiver* receiver : std::as_const(m_receivers)) receiver->tell();
  }

  std::mutex m_mutex;
  QList<Receiver*> m_receivers;
  Thread m_thread;
};

CommitWatch::CommitWatch(const QString& databaseFile, std::function<void()> onCommit)
    : m_lookout(Lookout::of(databaseFile)),
      m_receiver(std::make_unique<Receiver>(std::move(onCommit))) {
  m_lookout->add(m_receiver.get());
}

CommitWatch::~CommitWatch() {
  m_lookout->remove(m_receiver.get());
  m_receiver.reset();  // with the call it may have waiting
  m_lookout.reset();
}

}  // namespace mrv::backend
