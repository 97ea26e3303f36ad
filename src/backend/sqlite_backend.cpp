#include "backend/sqlite_backend.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "backend/database.h"
#include "engine/clock.h"
#include "engine/completer.h"
#include "engine/error.h"

namespace mrv::backend {

using platform::store::DocumentData;
using platform::store::QueryShape;
using platform::store::Source;
using platform::store::Timestamp;
using platform::store::Write;

// The main thread's half: the callbacks of live listeners, by id. Events from the worker are
// queued to this object, so none arrives after it is gone.
class SqliteBackend::MainSide : public QObject {
 public:
  quint64 add(Callbacks listener) {
    const quint64 id = m_nextId++;
    m_listeners.emplace(id, std::move(listener));
    return id;
  }
  void remove(quint64 id) { m_listeners.remove(id); }

  void deliverDocument(quint64 id, const DocumentData& document) {
    const auto it = m_listeners.constFind(id);
    if (it == m_listeners.constEnd()) return;
    const auto callback = it->onDocument;  // the callback may cancel its own listener
    if (callback) callback(document);
  }
  void deliverQuery(quint64 id, const QList<DocumentData>& documents) {
    const auto it = m_listeners.constFind(id);
    if (it == m_listeners.constEnd()) return;
    const auto callback = it->onQuery;
    if (callback) callback(documents);
  }
  void deliverError(quint64 id, const Error& error) {
    const auto it = m_listeners.constFind(id);
    if (it == m_listeners.constEnd()) return;
    const auto callback = it->onError;
    m_listeners.remove(id);  // a stream ends with its error
    if (callback) callback(error);
  }

 private:
  QHash<quint64, Callbacks> m_listeners;
  quint64 m_nextId = 1;
};

class SqliteBackend::Worker {
 public:
  using Job = std::function<void(Worker&)>;

  Worker(QString file, Options options, MainSide* main)
      : m_file(std::move(file)), m_options(options), m_main(main) {
    m_thread = std::thread([this] { run(); });
  }
  ~Worker() { stop(); }

  void post(Job job) {
    {
      std::lock_guard lock(m_mutex);
      m_queue.push_back(std::move(job));
    }
    m_wake.notify_one();
  }

  void stop() {
    {
      std::lock_guard lock(m_mutex);
      if (m_stopping) return;
      m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
  }

  // ---- worker thread only ----

  // A file that could not be opened is tried again at the next use, so the store recovers once
  // its folder is there.
  Database& db() {
    if (!m_db) open();
    if (!m_db) throw *m_openError;
    return *m_db;
  }

  template <class F>
  void toMain(F&& f) {
    MainSide* main = m_main;
    QMetaObject::invokeMethod(main, std::forward<F>(f), Qt::QueuedConnection);
  }

  // Runs `work` and completes `done` on the main thread with its result or its error.
  template <class T, class F>
  void answer(Completer<T> done, F&& work) {
    try {
      if constexpr (std::is_void_v<T>) {
        work();
        toMain([done]() mutable { done.complete(); });
      } else {
        T value = work();
        toMain([done, value = std::move(value)]() mutable { done.complete(std::move(value)); });
      }
    } catch (...) {
      toMain([done, error = std::current_exception()]() mutable { done.fail(error); });
    }
  }

  void addListener(quint64 id, bool isQuery, QString path, QueryShape shape) {
    Listener listener;
    listener.id = id;
    listener.isQuery = isQuery;
    listener.path = std::move(path);
    listener.shape = std::move(shape);
    m_listeners.push_back(std::move(listener));
    if (m_listeners.size() == 1 && m_db) {
      try {
        watchFromNow();
      } catch (const Error&) {
      }
    }
  }
  void removeListener(quint64 id) {
    std::erase_if(m_listeners, [id](const Listener& l) { return l.id == id; });
  }

  void committed(const Database::CommitResult& result) {
    if (result.lastSequence == 0) return;
    if (result.previousSequence == m_lastSequence) m_lastSequence = result.lastSequence;
    markChanged(result.changedPaths);
    refresh();
  }

 private:
  struct Listener {
    quint64 id = 0;
    bool isQuery = false;
    QString path;  // the document's, or the query's collection
    QueryShape shape;
    QList<std::pair<QString, qint64>> last;  // what was delivered last: paths and versions
    bool delivered = false;
    bool dirty = true;
  };

  // What happened before is in a listener's first result anyway.
  void watchFromNow() {
    m_db->changedElsewhere();
    m_lastSequence = m_db->newestSequence();
  }

  void open() {
    try {
      m_db = std::make_unique<Database>(m_file);
      watchFromNow();
      m_openError.reset();
    } catch (const Error& e) {
      m_openError = e;
    }
  }

  void run() {
    open();
    auto lastPoll = std::chrono::steady_clock::now();
    for (;;) {
      std::deque<Job> jobs;
      {
        std::unique_lock lock(m_mutex);
        auto ready = [this] { return m_stopping || !m_queue.empty(); };
        if (m_listeners.empty()) {
          m_wake.wait(lock, ready);
        } else {
          m_wake.wait_until(lock, lastPoll + m_options.pollInterval, ready);
        }
        if (m_stopping) break;
        jobs.swap(m_queue);
      }
      for (Job& job : jobs) job(*this);
      if (!m_listeners.empty() &&
          std::chrono::steady_clock::now() - lastPoll >= m_options.pollInterval) {
        lastPoll = std::chrono::steady_clock::now();
        poll();
      }
      refresh();
    }
    m_listeners.clear();
    m_db.reset();
  }

  void poll() {
    if (!m_db) return;
    try {
      if (!m_db->changedElsewhere()) return;
      bool complete = true;
      qint64 newest = m_lastSequence;
      const QStringList paths = m_db->changesSince(m_lastSequence, &newest, &complete);
      m_lastSequence = newest;
      if (complete) {
        markChanged(paths);
      } else {
        for (Listener& l : m_listeners) l.dirty = true;
      }
    } catch (const Error&) {
      // The next poll tries again; a broken file shows in the listeners' own reads.
    }
  }

  void markChanged(const QStringList& paths) {
    if (paths.isEmpty()) return;
    QSet<QString> documents;
    QSet<QString> collections;
    for (const QString& path : paths) {
      documents.insert(path);
      collections.insert(path.left(path.lastIndexOf(QLatin1Char('/'))));
    }
    for (Listener& l : m_listeners) {
      if (l.isQuery ? collections.contains(l.path) : documents.contains(l.path)) l.dirty = true;
    }
  }

  void refresh() {
    QList<quint64> failed;
    for (Listener& l : m_listeners) {
      if (!l.dirty) continue;
      l.dirty = false;
      try {
        QList<std::pair<QString, qint64>> signature;
        if (l.isQuery) {
          QList<DocumentData> docs = db().query(l.shape);
          signature.reserve(docs.size());
          for (const DocumentData& d : docs) signature.append({d.path, d.version});
          if (l.delivered && signature == l.last) continue;
          toMain(
              [main = m_main, id = l.id, docs = std::move(docs)] { main->deliverQuery(id, docs); });
        } else {
          DocumentData doc = db().get(l.path);
          signature.append({doc.exists ? doc.path : QString(), doc.version});
          if (l.delivered && signature == l.last) continue;
          toMain(
              [main = m_main, id = l.id, doc = std::move(doc)] { main->deliverDocument(id, doc); });
        }
        l.last = std::move(signature);
        l.delivered = true;
      } catch (...) {
        const std::exception_ptr caught = std::current_exception();
        Error error(errc::kUnavailable, describeException(caught));
        try {
          std::rethrow_exception(caught);
        } catch (const Error& e) {
          error = e;
        } catch (...) {
        }
        if (l.delivered && error.code() == QLatin1String(errc::kUnavailable)) {
          // A stream that is running outlives a busy file: it tries again at the next poll.
          l.dirty = true;
          continue;
        }
        toMain([main = m_main, id = l.id, error] { main->deliverError(id, error); });
        failed.append(l.id);
      }
    }
    for (quint64 id : failed) removeListener(id);
  }

  const QString m_file;
  const Options m_options;
  MainSide* const m_main;
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Job> m_queue;
  bool m_stopping = false;

  std::unique_ptr<Database> m_db;
  std::optional<Error> m_openError;
  std::vector<Listener> m_listeners;
  qint64 m_lastSequence = 0;
};

namespace {

// Results are built on the worker and freed on the main thread. glibc gives the worker an arena
// of its own and, by default, hands that arena's free memory back to the system as soon as a
// large result is freed, so the next large result faults every page in again (several times
// slower under load). Keeping a few tens of megabytes makes big results cost what their work
// costs.
void keepFreedMemoryForTheNextResult() {
#ifdef __GLIBC__
  static std::once_flag once;
  std::call_once(once, [] {
    constexpr int kTrimThreshold = 64 * 1024 * 1024;
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
  });
#endif
}

}  // namespace

SqliteBackend::SqliteBackend(QString file) : SqliteBackend(std::move(file), Options{}) {}

SqliteBackend::SqliteBackend(QString file, Options options)
    : m_file(std::move(file)),
      m_main(std::make_unique<MainSide>()),
      m_worker(std::make_shared<Worker>(m_file, options, m_main.get())) {
  keepFreedMemoryForTheNextResult();
}

SqliteBackend::~SqliteBackend() {
  m_worker->stop();  // no event is queued to the main side after this
}

QCoro::Task<DocumentData> SqliteBackend::getDocument(QString path, Source) {
  Completer<DocumentData> done;
  m_worker->post([done, path](Worker& w) { w.answer(done, [&] { return w.db().get(path); }); });
  co_return co_await done;
}

QCoro::Task<QList<DocumentData>> SqliteBackend::runQuery(QueryShape query, Source) {
  Completer<QList<DocumentData>> done;
  m_worker->post([done, query](Worker& w) { w.answer(done, [&] { return w.db().query(query); }); });
  co_return co_await done;
}

QCoro::Task<qint64> SqliteBackend::runCount(QueryShape query) {
  Completer<qint64> done;
  m_worker->post([done, query](Worker& w) { w.answer(done, [&] { return w.db().count(query); }); });
  co_return co_await done;
}

QCoro::Task<> SqliteBackend::commit(QList<Write> writes) {
  Completer<> done;
  // The commit's time is taken here, from the process clock, so tests can fix it.
  const Timestamp now = Timestamp::fromMicros(clock().nowMicros());
  m_worker->post([done, writes = std::move(writes), now](Worker& w) {
    w.answer(done, [&] {
      const auto result = w.db().commit(writes, now);
      // Listeners hear of the change before the writer's await returns.
      w.committed(result);
    });
  });
  co_await done;
}

Subscription SqliteBackend::listenDocument(QString path, DocumentCallback onData,
                                           ErrorCallback onError) {
  return listen(false, std::move(path), {}, {std::move(onData), {}, std::move(onError)});
}

Subscription SqliteBackend::listenQuery(QueryShape query, QueryCallback onData,
                                        ErrorCallback onError) {
  QString collection = query.collectionPath;
  return listen(true, std::move(collection), std::move(query),
                {{}, std::move(onData), std::move(onError)});
}

Subscription SqliteBackend::listen(bool isQuery, QString path, QueryShape query,
                                   Callbacks callbacks) {
  const quint64 id = m_main->add(std::move(callbacks));
  m_worker->post([id, isQuery, path = std::move(path), query = std::move(query)](Worker& w) {
    w.addListener(id, isQuery, path, query);
  });
  return Subscription([main = QPointer<QObject>(m_main.get()), mainSide = m_main.get(),
                       worker = std::weak_ptr<Worker>(m_worker), id] {
    if (main) mainSide->remove(id);
    if (auto w = worker.lock()) w->post([id](Worker& self) { self.removeListener(id); });
  });
}

}  // namespace mrv::backend
