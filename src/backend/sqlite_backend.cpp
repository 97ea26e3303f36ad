#include "backend/sqlite_backend.h"

#include <QHash>
#include <QSet>
#include <mutex>
#include <optional>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "backend/commit_watch.h"
#include "backend/database.h"
#include "backend/worker_thread.h"
#include "engine/clock.h"
#include "engine/completer.h"
#include "engine/error.h"

namespace mrv::backend {

using platform::store::DocumentData;
using platform::store::QueryShape;
using platform::store::QueryUpdate;
using platform::store::QueryView;
using platform::store::Source;
using platform::store::Timestamp;
using platform::store::Write;

// The main thread's half: the callbacks of live listeners, by id.
class SqliteBackend::MainSide {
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
  void deliverQuery(quint64 id, const QueryUpdate& update) {
    const auto it = m_listeners.constFind(id);
    if (it == m_listeners.constEnd()) return;
    const auto callback = it->onQuery;
    if (callback) callback(update);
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

// The worker thread's half: the file, and what each live listener last had.
class SqliteBackend::Worker {
 public:
  Worker(QString file, MainSide* main, WorkerThread& thread)
      : m_file(std::move(file)), m_main(main), m_thread(thread) {}

  // A file that could not be opened is tried again at the next use, so the store recovers once
  // its folder is there.
  Database& db() {
    if (!m_db) open();
    if (!m_db) throw *m_openError;
    return *m_db;
  }

  void addListener(quint64 id, bool isQuery, QString path, QueryShape shape) {
    if (m_listeners.empty()) {
      if (m_db) {
        try {
          watchFromNow();
        } catch (const Error&) {
        }
      }
      m_watch = std::make_unique<CommitWatch>(m_file, [this] {
        poll();
        refresh();
      });
    }
    Listener listener{id, isQuery, std::move(path), QueryView(std::move(shape))};
    m_listeners.push_back(std::move(listener));
    refresh();
  }
  void removeListener(quint64 id) {
    std::erase_if(m_listeners, [id](const Listener& l) { return l.id == id; });
    // Later, not from inside the watch's own signal (a stream that ends on an error it found).
    if (m_listeners.empty()) {
      m_thread.post([this] {
        if (m_listeners.empty()) m_watch.reset();
      });
    }
  }

  void committed(const Database::CommitResult& result) {
    if (result.lastSequence == 0) return;
    if (result.previousSequence == m_lastSequence) m_lastSequence = result.lastSequence;
    markChanged(result.changedPaths);
    refresh();
  }

  // Closes the file on this thread, after every job posted before.
  void close() {
    m_watch.reset();
    m_listeners.clear();
    m_db.reset();
  }

 private:
  struct Listener {
    quint64 id = 0;
    bool isQuery = false;
    QString path;                         // the document's, or the query's collection
    QueryView query;                      // a query's last result
    QSet<QString> changed;                // documents of a query's collection changed since
    bool dirty = true;                    // to be read again whole
    std::pair<QString, qint64> document;  // what a document listener delivered last
    bool delivered = false;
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

  template <class F>
  void toMain(F&& f) {
    m_thread.toOwner(std::forward<F>(f));
  }

  void poll() {
    if (!m_db || m_listeners.empty()) return;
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
    for (const QString& path : paths) {
      const QString collection = path.left(path.lastIndexOf(QLatin1Char('/')));
      for (Listener& l : m_listeners) {
        if (l.isQuery ? collection == l.path : path == l.path) {
          if (l.isQuery)
            l.changed.insert(path);
          else
            l.dirty = true;
        }
      }
    }
  }

  void refresh() {
    // The changed documents, each read once for all the queries that need it.
    QHash<QString, DocumentData> read;
    QList<quint64> failed;
    for (Listener& l : m_listeners) {
      if (!l.dirty && l.changed.isEmpty()) continue;
      try {
        if (l.isQuery) {
          refreshQuery(l, read);
        } else {
          l.dirty = false;
          DocumentData doc = db().get(l.path);
          std::pair<QString, qint64> signature{doc.exists ? doc.path : QString(), doc.version};
          if (l.delivered && signature == l.document) continue;
          l.document = std::move(signature);
          l.delivered = true;
          toMain(
              [main = m_main, id = l.id, doc = std::move(doc)] { main->deliverDocument(id, doc); });
        }
      } catch (...) {
        const Error error = asError(std::current_exception());
        const bool running = l.isQuery ? l.query.hasResult() : l.delivered;
        if (running && error.code() == QLatin1String(errc::kUnavailable)) {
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

  void refreshQuery(Listener& l, QHash<QString, DocumentData>& read) {
    std::optional<QueryUpdate> update;
    bool patched = false;
    if (!l.dirty && l.query.hasResult()) {
      QStringList unread;
      for (const QString& path : std::as_const(l.changed)) {
        if (!read.contains(path)) unread.append(path);
      }
      if (!unread.isEmpty()) {
        for (DocumentData& d : db().getAll(unread)) read.insert(d.path, std::move(d));
      }
      QList<DocumentData> changed;
      changed.reserve(l.changed.size());
      for (const QString& path : std::as_const(l.changed)) changed.append(read.value(path));
      patched = l.query.patch(changed, &update);
    }
    if (!patched) update = l.query.reset(db().query(l.query.shape()));
    l.dirty = false;
    l.changed.clear();
    if (update) {
      toMain([main = m_main, id = l.id, update = std::move(*update)] {
        main->deliverQuery(id, update);
      });
    }
  }

  static Error asError(const std::exception_ptr& caught) {
    try {
      std::rethrow_exception(caught);
    } catch (const Error& e) {
      return e;
    } catch (...) {
    }
    return Error(errc::kUnavailable, describeException(caught));
  }

  const QString m_file;
  MainSide* const m_main;
  WorkerThread& m_thread;
  std::unique_ptr<Database> m_db;
  std::optional<Error> m_openError;
  std::vector<Listener> m_listeners;
  std::unique_ptr<CommitWatch> m_watch;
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

SqliteBackend::SqliteBackend(QString file)
    : m_file(std::move(file)),
      m_main(std::make_unique<MainSide>()),
      m_thread(std::make_unique<WorkerThread>()) {
  keepFreedMemoryForTheNextResult();
  m_worker = std::make_shared<Worker>(m_file, m_main.get(), *m_thread);
}

SqliteBackend::~SqliteBackend() {
  m_thread->post([worker = m_worker] { worker->close(); });
  m_thread.reset();  // runs what was posted before; no event reaches the main side after this
}

QCoro::Task<DocumentData> SqliteBackend::getDocument(QString path, Source) {
  return m_thread->call<DocumentData>([w = m_worker, path] { return w->db().get(path); });
}

QCoro::Task<QList<DocumentData>> SqliteBackend::runQuery(QueryShape query, Source) {
  return m_thread->call<QList<DocumentData>>(
      [w = m_worker, query] { return w->db().query(query); });
}

QCoro::Task<qint64> SqliteBackend::runCount(QueryShape query) {
  return m_thread->call<qint64>([w = m_worker, query] { return w->db().count(query); });
}

QCoro::Task<> SqliteBackend::commit(QList<Write> writes) {
  // The commit's time is taken here, from the process clock, so tests can fix it.
  const Timestamp now = Timestamp::fromMicros(clock().nowMicros());
  return m_thread->call<void>([w = m_worker, writes = std::move(writes), now] {
    const auto result = w->db().commit(writes, now);
    // Listeners hear of the change before the writer's await returns.
    w->committed(result);
  });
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
  m_thread->post([w = m_worker, id, isQuery, path = std::move(path), query = std::move(query)] {
    w->addListener(id, isQuery, path, query);
  });
  // A subscription may outlive the backend: then there is nothing left to cancel.
  return Subscription(
      [alive = std::weak_ptr<Worker>(m_worker), main = m_main.get(), thread = m_thread.get(), id] {
        auto w = alive.lock();
        if (!w) return;
        main->remove(id);
        thread->post([w, id] { w->removeListener(id); });
      });
}

}  // namespace mrv::backend
