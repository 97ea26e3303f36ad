#include "backend/sqlite_backend.h"

#include <QHash>
#include <QSet>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "backend/access_rules.h"
#include "backend/accounts.h"
#include "backend/commit_watch.h"
#include "backend/database.h"
#include "backend/worker_thread.h"
#include "engine/clock.h"
#include "engine/completer.h"
#include "engine/error.h"
#include "platform/caller_identity.h"

namespace mrv::backend {

using platform::store::DocumentData;
using platform::store::MapValue;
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
  // A listener's callbacks, and the copy of one that a delivery calls, may hold the last
  // reference to the backend (a snapshot's references do): they are dropped last, outside this
  // side's own data, and the backend may end with them; nothing of it is used after.
  [[nodiscard]] Callbacks take(quint64 id) { return m_listeners.take(id); }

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
    if (!m_listeners.contains(id)) return;
    const Callbacks ended = m_listeners.take(id);  // a stream ends with its error
    if (ended.onError) ended.onError(error);
  }
  // Expires with this side: a batch of deliveries stops once a callback has ended the backend.
  std::weak_ptr<const bool> aliveToken() const { return m_alive; }

 private:
  std::shared_ptr<const bool> m_alive = std::make_shared<bool>(true);
  QHash<quint64, Callbacks> m_listeners;
  quint64 m_nextId = 1;
};

// The worker thread's half: the file, and what each live listener last had.
class SqliteBackend::Worker {
 public:
  Worker(QString file, MainSide* main, WorkerThread& thread,
         std::shared_ptr<const AccessRules> rules)
      : m_file(std::move(file)),
        m_main(main),
        m_mainAlive(main->aliveToken()),
        m_thread(thread),
        m_rules(std::move(rules)) {}

  // A file that could not be opened is tried again at the next use, so the store recovers once
  // its folder is there.
  Database& db() {
    if (!m_db) open();
    if (!m_db) throw *m_openError;
    return *m_db;
  }

  // The uid an ID token proves (empty: no token, signed out).
  QString verify(const QString& idToken) {
    if (idToken.isEmpty()) return {};
    if (!m_accounts) m_accounts = std::make_unique<Accounts>(m_file, Accounts::Options{});
    return m_accounts->callerUid(platform::Caller{QString(), idToken}, clock().nowMicros());
  }

  // `uid`: the caller of a member's connection; nothing for the backend's rights.
  // The rules' reads for a member's read see one moment of the file.
  DocumentData get(const QString& path, const std::optional<QString>& uid) {
    startListeners();
    if (!uid) return db().get(path);
    DocumentData document;
    db().readTogether([&] {
      Lookup& lookup = rulesLookup(*uid);
      document = db().get(path);
      checkRead(*uid, document, lookup);
      shapeRead(*uid, document, lookup);
    });
    return document;
  }
  // A member's query is judged before it runs, by its filters: what it would find is never asked.
  // What it finds reaches the member as each document's read does.
  QList<DocumentData> query(const QueryShape& shape, const std::optional<QString>& uid) {
    startListeners();
    if (!uid) return db().query(shape);
    checkQuery(*uid, shape);
    makeIndexFor(shape);
    QList<DocumentData> found;
    db().readTogether([&] { found = queryAs(*uid, shape, rulesLookup(*uid)); });
    return found;
  }
  qint64 count(const QueryShape& shape, const std::optional<QString>& uid) {
    startListeners();
    if (!uid) return db().count(shape);
    checkQuery(*uid, shape);
    // What is withheld from the member is not counted either: a count must not tell of it.
    if (!m_rules->shapesReads(shape.collectionPath + QStringLiteral("/_")))
      return db().count(shape);
    makeIndexFor(shape);
    qint64 counted = 0;
    db().readTogether([&] { counted = queryAs(*uid, shape, rulesLookup(*uid)).size(); });
    return counted;
  }
  Database::CommitResult commit(const QList<Write>& writes, const Timestamp& now,
                                const std::optional<QString>& uid, const QString& commitId) {
    startListeners();
    std::optional<Database::CommitId> once;
    if (!commitId.isEmpty()) once = Database::CommitId{uid.value_or(QString()), commitId};
    if (!uid) return db().commit(writes, now, {}, once);
    Lookup lookup(db());
    return db().commit(
        stampCaller(writes, *uid), now,
        [&](const QString& path, const MapValue* before, const MapValue* after) {
          AccessRequest request;
          request.access = !before ? Access::Create : after ? Access::Update : Access::Delete;
          request.path = path;
          request.callerUid = *uid;
          request.stored = before;
          request.incoming = after;
          request.nowMicros = now.toMicros();
          const QString why = m_rules->refusal(request, lookup);
          if (!why.isEmpty()) throw Error(errc::kPermissionDenied, why);
        },
        once);
  }

  void addListener(quint64 id, bool isQuery, QString path, QueryShape shape,
                   std::optional<QString> uid) {
    if (m_cancelledEarly.remove(id)) return;
    if (uid && isQuery) {
      try {
        checkQuery(*uid, shape);
      } catch (const Error& e) {
        toMain([main = m_main, id, e] { main->deliverError(id, e); });
        return;
      }
    }
    if (m_listeners.empty()) {
      if (m_db) {
        try {
          watchFromNow();
        } catch (const Error&) {
        }
      }
      m_watch = std::make_unique<CommitWatch>(m_file, [this](CommitWatch::News news) {
        poll(news);
        refresh();
      });
    }
    if (isQuery) makeIndexFor(shape);  // its first result is read among others
    Listener listener{id, isQuery, std::move(path), QueryView(std::move(shape))};
    listener.checkEach = uid.has_value();
    listener.uid = uid.value_or(QString());
    m_listeners.emplace(id, std::move(listener));
    // The listeners asked for together (a screen that opens one per row) start together: one read
    // of the file and one hand-off for all of them, before the next other operation runs (whose
    // answer comes after their first results, as it would have one by one).
    m_starting.append(id);
    if (m_starting.size() == 1) m_thread.post([this] { startListeners(); });
  }

  // Only the new listeners have anything to deliver: the others were brought up to date at the
  // last change, so a screen that opens thousands of listeners pays for each once.
  void startListeners() {
    if (m_starting.isEmpty()) return;
    const QList<quint64> ids = std::exchange(m_starting, {});
    if (m_listeners.empty()) return;
    batched([&] {
      QHash<QString, DocumentData> read;
      QList<quint64> failed;
      const auto start = [&] {
        for (const quint64 id : ids) {
          const auto it = m_listeners.find(id);
          if (it != m_listeners.end() && !refreshListener(it->second, read)) failed.append(id);
        }
      };
      try {
        db().readTogether(start);
      } catch (const Error&) {
        start();  // each listener reads (or fails) on its own; those that started are not dirty
      }
      for (const quint64 id : failed) removeListener(id);
    });
  }
  void removeListener(quint64 id) {
    // A member's listener is added once its caller is verified: it may be cancelled before.
    if (m_listeners.erase(id) == 0) {
      m_cancelledEarly.insert(id);
    }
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
    m_rulesLookup.reset();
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
    bool checkEach = false;     // a member's listener, judged again at each change
    QString uid;                // that member
    bool shapedExists = false;  // a document listener whose reads are shaped: what it delivered
    MapValue shapedData;
  };

  // Other documents as the rules read them, each read once per request.
  class Lookup final : public RuleLookup {
   public:
    explicit Lookup(Database& db) : m_db(db) {}
    std::optional<MapValue> document(const QString& path) override {
      auto it = m_read.find(path);
      if (it == m_read.end()) {
        DocumentData d = m_db.get(path);
        it = m_read.insert(path,
                           d.exists ? std::optional<MapValue>(std::move(d.data)) : std::nullopt);
      }
      return *it;
    }
    qint64 count(const QueryShape& query) override { return m_db.count(query); }
    QList<MapValue> documents(const QueryShape& query) override {
      auto it = m_found.find(query);
      if (it == m_found.end()) {
        QList<MapValue> found;
        for (DocumentData& d : m_db.query(query)) found.append(std::move(d.data));
        it = m_found.insert(query, std::move(found));
      }
      return *it;
    }

    // How many documents and query results it holds.
    qsizetype held() const { return m_read.size() + m_found.size(); }

   private:
    Database& m_db;
    QHash<QString, std::optional<MapValue>> m_read;
    // A query's results are checked one by one, often against the same query (whose friends).
    QHash<QueryShape, QList<MapValue>> m_found;
  };

  // The writes with the caller's uid under the key that the rules have the backend stamp on
  // each written document: it is the backend's record of the writer, whatever the data said.
  QList<Write> stampCaller(const QList<Write>& writes, const QString& uid) const {
    QList<Write> stamped = writes;
    for (Write& write : stamped) {
      if (write.kind != Write::Kind::Set && write.kind != Write::Kind::Patch) continue;
      const QString key = m_rules->callerStamp(write.path);
      if (key.isEmpty()) continue;
      write.data.insert(key,
                        uid.isEmpty() ? platform::store::Value() : platform::store::Value(uid));
      const platform::store::FieldPath field(QStringList{key});
      if (write.kind == Write::Kind::Patch && !write.mask.contains(field)) write.mask.append(field);
      write.transforms.removeIf(
          [&](const platform::store::FieldTransform& t) { return t.path == field; });
    }
    return stamped;
  }

  // Reads made together make no index: the one a query needs is made before they begin. Where
  // that cannot be done now (a busy file), the query reads its collection instead.
  void makeIndexFor(const QueryShape& shape) {
    try {
      db().makeIndexFor(shape);
    } catch (const Error&) {
    }
  }

  // The documents the rules read for `uid`'s reads, and what the checks derived from them (the
  // members' friends), kept from one read to the next while the file holds the same documents:
  // a screen's queries are judged one after another against mostly the same members (the
  // caller's friends, a page's hosts), and each judgement then reads only what is new to it.
  // Every write, of this connection or another, adds to the change log, so its newest entry
  // read in the same snapshot as the rules' reads tells whether what is kept still stands.
  // Only inside reads made together.
  Lookup& rulesLookup(const QString& uid) {
    constexpr qsizetype kMostHeld = 5'000;
    const qint64 newest = db().newestSequence();
    if (!m_rulesLookup || m_rulesLookupUid != uid || m_rulesLookupSequence != newest ||
        m_rulesLookup->held() > kMostHeld) {
      m_rulesLookup = std::make_unique<Lookup>(db());
      m_rulesLookupUid = uid;
      m_rulesLookupSequence = newest;
    }
    return *m_rulesLookup;
  }

  void checkQuery(const QString& uid, const QueryShape& shape) {
    QString why;
    db().readTogether(
        [&] { why = m_rules->queryRefusal(shape, uid, clock().nowMicros(), rulesLookup(uid)); });
    if (!why.isEmpty()) throw Error(errc::kPermissionDenied, why);
  }

  void checkRead(const QString& uid, const DocumentData& document, Lookup& lookup) const {
    AccessRequest request;
    request.access = Access::Read;
    request.path = document.path;
    request.callerUid = uid;
    request.stored = document.exists ? &document.data : nullptr;
    request.nowMicros = clock().nowMicros();
    const QString why = m_rules->refusal(request, lookup);
    if (!why.isEmpty()) throw Error(errc::kPermissionDenied, why);
  }

  // The document as the member may have it (AccessRules::shapeRead); a withheld one reads as
  // missing. False when the rules do not shape reads of its path.
  bool shapeRead(const QString& uid, DocumentData& document, Lookup& lookup) const {
    if (!m_rules->shapesReads(document.path)) return false;
    if (document.exists &&
        !m_rules->shapeRead(document.path, uid, document.data, clock().nowMicros(), lookup)) {
      document.exists = false;
      document.data = {};
      document.version = 0;
    }
    return true;
  }
  // A member's query result: each document as the member may have it, the withheld ones left
  // out. A limit counts what the member gets, as though the withheld documents were not stored:
  // a shorter page than asked still means the end of the collection.
  QList<DocumentData> queryAs(const QString& uid, const QueryShape& shape, Lookup& lookup) {
    QueryShape wider = shape;
    for (;;) {
      QList<DocumentData> found = db().query(wider);
      const qsizetype read = found.size();
      for (DocumentData& d : found) shapeRead(uid, d, lookup);
      found.removeIf([](const DocumentData& d) { return !d.exists; });
      if (shape.limit < 0 || read < wider.limit || found.size() >= shape.limit) {
        const qsizetype extra = shape.limit < 0 ? 0 : found.size() - shape.limit;
        if (extra > 0) found.remove(shape.limitToLast ? 0 : shape.limit, extra);
        return found;
      }
      wider.limit += shape.limit - found.size();
    }
  }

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

  // Deliveries made inside `work` reach the main thread together, in order, as one event.
  void batched(const std::function<void()>& work) {
    if (m_batch) return work();
    std::vector<std::function<void()>> batch;
    m_batch = &batch;
    try {
      work();
    } catch (...) {
      m_batch = nullptr;
      throw;
    }
    m_batch = nullptr;
    if (batch.empty()) return;
    m_thread.toOwner([alive = m_mainAlive, batch = std::move(batch)] {
      for (const auto& deliver : batch) {
        if (alive.expired()) return;
        deliver();
      }
    });
  }

  template <class F>
  void toMain(F&& f) {
    if (m_batch) {
      m_batch->emplace_back(std::forward<F>(f));
    } else {
      // A shared thread outlives the backend: its main side may be gone by the time this runs.
      m_thread.toOwner([alive = m_mainAlive, f = std::forward<F>(f)] {
        if (!alive.expired()) f();
      });
    }
  }

  // What other connections committed, as their notices named it or else from the change log.
  void poll(const CommitWatch::News& news) {
    if (!m_db || m_listeners.empty()) return;
    if (news) {
      // This backend's own commits (and those a listener's first read saw) are marked already.
      QStringList paths;
      for (const CommitWatch::Change& change : *news) {
        if (change.sequence <= m_lastSequence) continue;
        paths.append(change.path);
        m_lastSequence = change.sequence;
      }
      markChanged(paths);
      return;
    }
    try {
      if (!m_db->changedElsewhere()) return;
      bool complete = true;
      qint64 newest = m_lastSequence;
      const QStringList paths = m_db->changesSince(m_lastSequence, &newest, &complete);
      m_lastSequence = newest;
      if (complete) {
        markChanged(paths);
      } else {
        for (auto& [id, l] : m_listeners) l.dirty = true;
      }
    } catch (const Error&) {
      // The next poll tries again; a broken file shows in the listeners' own reads.
    }
  }

  void markChanged(const QStringList& paths) {
    for (const QString& path : paths) {
      markChanged(path, false);
      // What a member reads of a document may hang on documents under it (a member's hidden
      // last-online time on its "store_list" entries): those are read again too.
      if (!m_rules) continue;
      const QStringList segments = path.split(QLatin1Char('/'));
      for (qsizetype n = segments.size() - 2; n >= 2; n -= 2) {
        const QString parent = segments.mid(0, n).join(QLatin1Char('/'));
        if (m_rules->shapesReads(parent)) markChanged(parent, true);
      }
    }
  }
  void markChanged(const QString& path, bool shapedOnly) {
    const QString collection = path.left(path.lastIndexOf(QLatin1Char('/')));
    for (auto& [id, l] : m_listeners) {
      if (shapedOnly && !l.checkEach) continue;
      if (l.isQuery ? collection == l.path : path == l.path) {
        if (l.isQuery)
          l.changed.insert(path);
        else
          l.dirty = true;
      }
    }
  }

  void refresh() {
    batched([&] {
      // The changed documents, each read once for all the queries that need it.
      QHash<QString, DocumentData> read;
      QList<quint64> failed;
      for (auto& [id, l] : m_listeners) {
        if (!refreshListener(l, read)) failed.append(id);
      }
      for (quint64 id : failed) removeListener(id);
    });
  }

  // Delivers what changed for one listener; false when it ended with an error.
  bool refreshListener(Listener& l, QHash<QString, DocumentData>& read) {
    if (!l.dirty && l.changed.isEmpty()) return true;
    try {
      if (l.isQuery) {
        refreshQuery(l, read);
      } else {
        l.dirty = false;
        DocumentData doc;
        bool shaped = false;
        db().readTogether([&] {
          doc = db().get(l.path);
          if (!l.checkEach) return;
          Lookup& lookup = rulesLookup(l.uid);
          checkRead(l.uid, doc, lookup);
          shaped = shapeRead(l.uid, doc, lookup);
        });
        std::pair<QString, qint64> signature{doc.exists ? doc.path : QString(), doc.version};
        if (shaped) {
          // What the member gets may stay the same while the stored document changes (a field
          // kept from it): only a change of what it gets is delivered, so that the timing of
          // hidden writes tells nothing either.
          if (l.delivered && doc.exists == l.shapedExists && doc.data == l.shapedData) return true;
          l.shapedExists = doc.exists;
          l.shapedData = doc.data;
        } else if (l.delivered && signature == l.document) {
          return true;
        }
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
        return true;
      }
      toMain([main = m_main, id = l.id, error] { main->deliverError(id, error); });
      return false;
    }
    return true;
  }

  void refreshQuery(Listener& l, QHash<QString, DocumentData>& read) {
    // The documents its rule reads (a room's members) may have changed since.
    if (l.checkEach) checkQuery(l.uid, l.query.shape());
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
      if (l.checkEach) {
        Lookup lookup(db());
        for (DocumentData& d : changed) shapeRead(l.uid, d, lookup);  // withheld: gone
      }
      patched = l.query.patch(changed, &update);
    }
    if (!patched) {
      QList<DocumentData> result;
      if (l.checkEach) {
        Lookup lookup(db());
        result = queryAs(l.uid, l.query.shape(), lookup);
      } else {
        result = db().query(l.query.shape());
      }
      update = l.query.reset(std::move(result));
    }
    l.dirty = false;
    l.changed.clear();
    if (update) {
      toMain([main = m_main, id = l.id, update = std::move(*update)] {
        main->deliverQuery(id, update);
      });
    }
  }

 public:
  static Error asError(const std::exception_ptr& caught) {
    try {
      std::rethrow_exception(caught);
    } catch (const Error& e) {
      return e;
    } catch (...) {
    }
    return Error(errc::kUnavailable, describeException(caught));
  }

 private:
  const QString m_file;
  MainSide* const m_main;
  const std::weak_ptr<const bool> m_mainAlive;
  WorkerThread& m_thread;
  std::unique_ptr<Database> m_db;
  std::optional<Error> m_openError;
  std::map<quint64, Listener> m_listeners;  // by id: the order they were asked for
  std::unique_ptr<CommitWatch> m_watch;
  qint64 m_lastSequence = 0;
  const std::shared_ptr<const AccessRules> m_rules;  // a member's connection only
  std::unique_ptr<Accounts> m_accounts;              // made at the first token to verify
  QSet<quint64> m_cancelledEarly;
  std::unique_ptr<Lookup> m_rulesLookup;  // see rulesLookup()
  QString m_rulesLookupUid;
  qint64 m_rulesLookupSequence = 0;
  QList<quint64> m_starting;                              // added, to deliver their first result
  std::vector<std::function<void()>>* m_batch = nullptr;  // deliveries being gathered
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

SqliteBackend::SqliteBackend(QString file) : SqliteBackend(std::move(file), nullptr, nullptr) {}

SqliteBackend::SqliteBackend(QString file, std::shared_ptr<platform::CallerIdentity> caller,
                             std::shared_ptr<const AccessRules> rules)
    : SqliteBackend(std::move(file), std::move(caller), std::move(rules),
                    std::make_shared<WorkerThread>()) {}

SqliteBackend::SqliteBackend(QString file, std::shared_ptr<platform::CallerIdentity> caller,
                             std::shared_ptr<const AccessRules> rules,
                             std::shared_ptr<WorkerThread> thread)
    : m_file(std::move(file)),
      m_caller(std::move(caller)),
      m_main(std::make_unique<MainSide>()),
      m_thread(std::move(thread)) {
  keepFreedMemoryForTheNextResult();
  m_lastPosted.complete();
  if (m_caller && !rules) rules = AccessRules::builtIn();
  m_worker = std::make_shared<Worker>(m_file, m_main.get(), *m_thread, std::move(rules));
}

SqliteBackend::~SqliteBackend() {
  m_thread->post([worker = m_worker] { worker->close(); });
  // A thread of its own runs what was posted before and ends; a shared one goes on, and what it
  // still delivers finds the main side gone.
  m_thread.reset();
}

template <class T>
QCoro::Task<T> SqliteBackend::run(std::function<T(Worker&, const std::optional<QString>&)> work) {
  if (m_caller) return runAsMember<T>(std::move(work));
  return m_thread->call<T>([w = m_worker, work = std::move(work)] { return work(*w, {}); });
}

template <class T>
QCoro::Task<T> SqliteBackend::runAsMember(
    std::function<T(Worker&, const std::optional<QString>&)> work) {
  const Completer<> previous = m_lastPosted;
  Completer<> posted;
  m_lastPosted = posted;
  // The backend itself, not its worker: a shared thread may hold the worker after the backend.
  const std::weak_ptr<const bool> alive = m_main->aliveToken();
  std::exception_ptr failed;
  QString token;
  try {
    QCoro::Task<platform::Caller> caller = m_caller->currentCaller();
    const platform::Caller who = co_await std::move(caller);
    token = who.idToken;
  } catch (...) {
    failed = std::current_exception();
  }
  co_await previous;
  if (!failed && alive.expired()) {
    failed = std::make_exception_ptr(
        Error(errc::kUnavailable, QStringLiteral("the document store has been closed")));
  }
  if (failed) {
    posted.complete();
    std::rethrow_exception(failed);
  }
  auto task = m_thread->call<T>([w = m_worker, work = std::move(work), token] {
    return work(*w, std::optional<QString>(w->verify(token)));
  });
  posted.complete();
  co_return co_await std::move(task);
}

QCoro::Task<DocumentData> SqliteBackend::getDocument(QString path, Source) {
  return run<DocumentData>(
      [path](Worker& w, const std::optional<QString>& uid) { return w.get(path, uid); });
}

QCoro::Task<QList<DocumentData>> SqliteBackend::runQuery(QueryShape query, Source) {
  return run<QList<DocumentData>>(
      [query](Worker& w, const std::optional<QString>& uid) { return w.query(query, uid); });
}

QCoro::Task<qint64> SqliteBackend::runCount(QueryShape query) {
  return run<qint64>(
      [query](Worker& w, const std::optional<QString>& uid) { return w.count(query, uid); });
}

QCoro::Task<> SqliteBackend::commit(QList<Write> writes) {
  return commitOnce(QString(), std::move(writes));
}

QCoro::Task<> SqliteBackend::commitOnce(QString commitId, QList<Write> writes) {
  // The commit's time is taken here, from the process clock, so tests can fix it.
  const Timestamp now = Timestamp::fromMicros(clock().nowMicros());
  return run<void>(
      [writes = std::move(writes), now, commitId](Worker& w, const std::optional<QString>& uid) {
        const auto result = w.commit(writes, now, uid, commitId);
        // Listeners hear of the change before the writer's await returns.
        w.committed(result);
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
  if (!m_caller) {
    m_thread->post([w = m_worker, id, isQuery, path = std::move(path), query = std::move(query)] {
      w->addListener(id, isQuery, path, query, std::nullopt);
    });
  } else {
    // The listener starts once the caller is known; one cancelled before that never starts.
    auto start = run<void>([id, isQuery, path = std::move(path), query = std::move(query)](
                               Worker& w, const std::optional<QString>& uid) {
      w.addListener(id, isQuery, path, query, uid);
    });
    // A listener that could not start (a token that proves nobody) ends with its error.
    [](QCoro::Task<> starting, MainSide* main, std::weak_ptr<const bool> alive,
       quint64 listener) -> QCoro::Task<> {
      try {
        co_await std::move(starting);
      } catch (...) {
        if (!alive.expired()) {
          main->deliverError(listener, Worker::asError(std::current_exception()));
        }
      }
    }(std::move(start), m_main.get(), m_main->aliveToken(), id);
  }
  // A subscription may outlive the backend: then there is nothing left to cancel. Its callbacks
  // are dropped last (MainSide::take).
  return Subscription([alive = std::weak_ptr<Worker>(m_worker), mainAlive = m_main->aliveToken(),
                       main = m_main.get(), thread = m_thread.get(), id] {
    const auto w = alive.lock();
    if (!w || mainAlive.expired()) return;
    thread->post([w, id] { w->removeListener(id); });
    const Callbacks dropped = main->take(id);
  });
}

}  // namespace mrv::backend
