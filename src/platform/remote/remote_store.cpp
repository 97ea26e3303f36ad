#include "platform/remote/remote_store.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <map>

#include "engine/clock.h"
#include "engine/error.h"
#include "platform/remote/remote_connection.h"
#include "platform/remote/wire.h"

namespace mrv::platform::remote {

using namespace store;

namespace {

// Whether `now` tells nothing new after `told`. A state told from a pending write carries no
// version of the server's: the server's state that confirms it is not a change.
bool sameDocument(const DocumentData& told, const DocumentData& now) {
  return told.path == now.path && told.exists == now.exists &&
         (told.version == now.version || told.version < 0) && told.data == now.data;
}

// Runs `onError` for a listenError event and tells whether the event was one.
bool endedWithError(const QJsonObject& event, const StoreBackend::ErrorCallback& onError) {
  if (event.value(QStringLiteral("event")).toString() != QLatin1String("listenError")) return false;
  if (onError) onError(decodeError(event.value(QStringLiteral("error"))));
  return true;
}

QString parentOf(const QString& documentPath) {
  return documentPath.left(documentPath.lastIndexOf(QLatin1Char('/')));
}

// The document as `write` leaves it, where the write would apply: one whose precondition fails
// leaves it as it is (its commit fails and is taken off). A document changed here gets a version
// of its own below zero, which no state of the server's has, so a view tells it as modified.
void applyLocally(DocumentData& document, const Write& write, const Timestamp& at,
                  qint64 pendingId) {
  if (write.kind == Write::Kind::Verify) return;
  if (write.precondition.kind == Precondition::Kind::Exists && !document.exists) return;
  if (write.precondition.kind == Precondition::Kind::NotExists && document.exists) return;
  const auto after = applyWrite(
      document.exists ? std::optional<MapValue>(document.data) : std::nullopt, write, at);
  document.exists = after.has_value();
  document.data = after.value_or(MapValue());
  document.version = -pendingId;
}

}  // namespace

// The commits of this client that the server has not shown yet, and the live views they are
// laid over. Views are told on the next turn of the event loop, so a server event and the answer
// of the commit it reflects, read together, are told as one state.
//
// An event and a commit's answer may also come in separate reads. Each view knows which of this
// client's commits its server state already shows, so a commit is laid over a view until then
// and never again: the server names in each event the newest commit of this connection that the
// event shows, and any event after a commit's answer shows that commit. An increment is thus seen
// once, whichever of the two arrives first.
class RemoteStoreBackend::Local : public std::enable_shared_from_this<Local> {
 public:
  qint64 add(QString commitId, QList<Write> writes) {
    const qint64 id = m_nextId++;
    touched(writes);
    m_pending.append(
        {id, std::move(commitId), std::move(writes), Timestamp::fromMicros(clock().nowMicros())});
    return id;
  }
  // The server refused the commit: it is taken off every view.
  void remove(qint64 id) {
    for (const Pending& p : std::as_const(m_pending))
      if (p.id == id) touched(p.writes);
    m_pending.removeIf([id](const Pending& p) { return p.id == id; });
  }
  // The server applied the commit: it stays over the views whose server state does not show it
  // yet, until their next event.
  void answered(qint64 id) {
    for (Pending& p : m_pending)
      if (p.id == id) p.answered = true;
    prune();
  }

  // `key`: the document's path, or the query's collection.
  qint64 addView(QString key, std::function<void(qint64 view)> tell) {
    const qint64 id = m_nextId++;
    m_views.emplace(id, View{std::move(key), std::move(tell)});
    return id;
  }
  void removeView(qint64 id) {
    m_views.erase(id);
    prune();
  }

  // The server told the view something new; `event` names the newest of this connection's commits
  // that it shows, if any.
  void changed(qint64 view, const QJsonObject& event) {
    const auto it = m_views.find(view);
    if (it == m_views.end()) return;
    qint64& shown = it->second.shown;
    const QString commitId = event.value(QStringLiteral("commit")).toString();
    for (const Pending& p : std::as_const(m_pending))
      if (p.answered || (!commitId.isEmpty() && p.commitId == commitId))
        shown = std::max(shown, p.id);
    changed(view);
    prune();
  }

  DocumentData overlaid(qint64 view, DocumentData document) const {
    const qint64 shown = shownBy(view);
    for (const Pending& p : m_pending)
      if (p.id > shown)
        for (const Write& w : p.writes)
          if (w.path == document.path) applyLocally(document, w, p.at, p.id);
    return document;
  }

  // The server's result with the pending writes to documents of its collection: a document they
  // touch takes its place by the query's order, or leaves when it no longer matches. A document
  // the result does not hold is known only from a whole set. Past the edge of a full limited
  // result lie documents this client does not hold, so a document written to a place past that
  // edge is not shown until the server tells where it belongs.
  QList<DocumentData> overlaid(qint64 view, const QueryShape& shape,
                               const QList<DocumentData>& server) const {
    const qint64 shown = shownBy(view);
    QHash<QString, DocumentData> touched;
    for (const Pending& p : m_pending) {
      if (p.id <= shown) continue;
      for (const Write& w : p.writes) {
        if (parentOf(w.path) != shape.collectionPath) continue;
        auto it = touched.find(w.path);
        if (it == touched.end()) {
          const auto known = std::find_if(server.begin(), server.end(),
                                          [&](const DocumentData& d) { return d.path == w.path; });
          if (known == server.end() && w.kind != Write::Kind::Set) continue;
          it = touched.insert(w.path, known != server.end() ? *known : DocumentData{w.path});
        }
        applyLocally(*it, w, p.at, p.id);
      }
    }
    if (touched.isEmpty()) return server;
    QList<DocumentData> result;
    for (const DocumentData& d : server)
      if (!touched.contains(d.path)) result.append(d);
    const QList<OrderBy> order = shape.normalizedOrder();
    const bool full = shape.limit >= 0 && server.size() >= shape.limit && !server.isEmpty();
    const auto pastTheEdge = [&](const DocumentData& d) {
      if (!full) return false;
      return shape.limitToLast ? shape.lessThan(d, server.first(), order)
                               : shape.lessThan(server.last(), d, order);
    };
    for (const DocumentData& d : std::as_const(touched))
      if (d.exists && shape.matches(d) && !pastTheEdge(d)) result.append(d);
    std::stable_sort(
        result.begin(), result.end(),
        [&](const DocumentData& a, const DocumentData& b) { return shape.lessThan(a, b, order); });
    if (shape.limit >= 0 && result.size() > shape.limit)
      result =
          shape.limitToLast ? result.mid(result.size() - shape.limit) : result.first(shape.limit);
    return result;
  }

 private:
  struct Pending {
    qint64 id;
    QString commitId;
    QList<Write> writes;
    Timestamp at;  // the estimate of the server's time
    bool answered = false;
  };

  struct View {
    QString key;
    std::function<void(qint64 view)> tell;
    qint64 shown = 0;  // the newest pending commit its server state shows
  };

  static bool touches(const View& view, const Write& write) {
    return view.key == write.path || view.key == parentOf(write.path);
  }

  qint64 shownBy(qint64 view) const {
    const auto it = m_views.find(view);
    return it == m_views.end() ? 0 : it->second.shown;
  }

  // An answered commit is dropped once every view it touches shows it.
  void prune() {
    m_pending.removeIf([this](const Pending& p) {
      if (!p.answered) return false;
      for (const auto& [id, view] : m_views)
        if (view.shown < p.id && std::any_of(p.writes.begin(), p.writes.end(),
                                             [&view](const Write& w) { return touches(view, w); }))
          return false;
      return true;
    });
  }

  void touched(const QList<Write>& writes) {
    for (const Write& w : writes)
      for (const auto& [id, view] : m_views)
        if (touches(view, w)) changed(id);
  }

  void changed(qint64 view) {
    m_dirty.insert(view);
    if (m_flushQueued) return;
    m_flushQueued = true;
    QTimer::singleShot(0, [weak = weak_from_this()] {
      if (const auto self = weak.lock()) self->flush();
    });
  }

  void flush() {
    m_flushQueued = false;
    const QSet<qint64> dirty = std::exchange(m_dirty, {});
    // A view may end any view, its own too.
    for (const qint64 id : dirty)
      if (const auto it = m_views.find(id); it != m_views.end()) {
        const auto tell = it->second.tell;
        tell(id);
      }
  }

  QList<Pending> m_pending;
  std::map<qint64, View> m_views;
  QSet<qint64> m_dirty;
  qint64 m_nextId = 1;
  bool m_flushQueued = false;
};

RemoteStoreBackend::RemoteStoreBackend(std::shared_ptr<RemoteConnection> connection)
    : m_connection(std::move(connection)), m_local(std::make_shared<Local>()) {}

RemoteStoreBackend::~RemoteStoreBackend() = default;

QCoro::Task<DocumentData> RemoteStoreBackend::getDocument(QString path, Source) {
  QCoro::Task<QJsonValue> reply = m_connection->request(
      {{QStringLiteral("op"), QStringLiteral("get")}, {QStringLiteral("path"), path}},
      RemoteConnection::Kind::Read);
  co_return decodeDocument(co_await std::move(reply));
}

QCoro::Task<QList<DocumentData>> RemoteStoreBackend::runQuery(QueryShape query, Source) {
  QCoro::Task<QJsonValue> reply =
      m_connection->request({{QStringLiteral("op"), QStringLiteral("query")},
                             {QStringLiteral("query"), encodeQuery(query)}},
                            RemoteConnection::Kind::Read);
  co_return decodeDocuments(co_await std::move(reply));
}

QCoro::Task<qint64> RemoteStoreBackend::runCount(QueryShape query) {
  QCoro::Task<QJsonValue> reply =
      m_connection->request({{QStringLiteral("op"), QStringLiteral("count")},
                             {QStringLiteral("query"), encodeQuery(query)}},
                            RemoteConnection::Kind::Read);
  const QJsonValue count = co_await std::move(reply);
  co_return count.toString().toLongLong();
}

QCoro::Task<> RemoteStoreBackend::commit(QList<Write> writes) {
  const auto local = m_local;
  const QString commitId = RemoteConnection::newCommitId();
  const qint64 pending = local->add(commitId, writes);
  QCoro::Task<QJsonValue> reply =
      m_connection->request({{QStringLiteral("op"), QStringLiteral("commit")},
                             {QStringLiteral("commitId"), commitId},
                             {QStringLiteral("writes"), encodeWrites(writes)}},
                            RemoteConnection::Kind::Commit);
  try {
    co_await std::move(reply);
  } catch (...) {
    local->remove(pending);
    throw;
  }
  local->answered(pending);
}

Subscription RemoteStoreBackend::listenDocument(QString path, DocumentCallback onData,
                                                ErrorCallback onError) {
  struct State {
    std::optional<DocumentData> server;
    std::optional<DocumentData> told;
    bool ended = false;  // after an error, nothing more is told
  };
  auto state = std::make_shared<State>();
  const std::weak_ptr<Local> local = m_local;
  const qint64 view =
      m_local->addView(path, [state, local, onData = std::move(onData)](qint64 self) {
        const auto overlay = local.lock();
        if (!state->server || state->ended || !overlay) return;
        DocumentData document = overlay->overlaid(self, *state->server);
        // A resumed listen begins with the state it last told: not a change.
        if (state->told && sameDocument(*state->told, document)) return;
        state->told = document;
        onData(document);
      });
  Subscription stream = m_connection->listen(
      {{QStringLiteral("path"), path}},
      [state, local, view, onError = std::move(onError)](const QJsonObject& event) {
        if (state->ended) return;
        if (endedWithError(event, onError)) {
          state->ended = true;
          return;
        }
        try {
          state->server = decodeDocument(event.value(QStringLiteral("doc")));
        } catch (const Error& e) {
          state->ended = true;
          if (onError) onError(e);
          return;
        }
        if (const auto overlay = local.lock()) overlay->changed(view, event);
      });
  return Subscription([local, view, stream = std::make_shared<Subscription>(std::move(stream))] {
    stream->cancel();
    if (const auto overlay = local.lock()) overlay->removeView(view);
  });
}

Subscription RemoteStoreBackend::listenQuery(QueryShape query, QueryCallback onData,
                                             ErrorCallback onError) {
  struct State {
    explicit State(QueryShape shape) : view(std::move(shape)) {}
    QueryView view;
    std::optional<QList<DocumentData>> server;  // in order
    QHash<QString, DocumentData> byPath;
    bool ended = false;
  };
  auto state = std::make_shared<State>(query);
  const std::weak_ptr<Local> local = m_local;
  const qint64 view = m_local->addView(
      query.collectionPath, [state, local, onData = std::move(onData)](qint64 self) {
        const auto overlay = local.lock();
        if (!state->server || state->ended || !overlay) return;
        if (auto update =
                state->view.reset(overlay->overlaid(self, state->view.shape(), *state->server)))
          onData(*update);
      });
  Subscription stream = m_connection->listen(
      {{QStringLiteral("query"), encodeQuery(query)}},
      [state, local, view, onError = std::move(onError)](const QJsonObject& event) {
        if (state->ended) return;
        if (endedWithError(event, onError)) {
          state->ended = true;
          return;
        }
        QList<DocumentData> result;
        try {
          for (const DocumentData& d : decodeDocuments(event.value(QStringLiteral("docs"))))
            state->byPath.insert(d.path, d);
          QHash<QString, DocumentData> kept;
          for (const auto& p : event.value(QStringLiteral("paths")).toArray()) {
            const auto it = state->byPath.constFind(p.toString());
            if (it == state->byPath.constEnd())
              throw Error(QLatin1String(errc::kDataLoss),
                          QStringLiteral("the server named a document it did not send"));
            result.append(*it);
            kept.insert(it.key(), *it);
          }
          state->byPath = std::move(kept);
        } catch (const Error& e) {
          state->ended = true;
          if (onError) onError(e);
          return;
        }
        state->server = std::move(result);
        if (const auto overlay = local.lock()) overlay->changed(view, event);
      });
  return Subscription([local, view, stream = std::make_shared<Subscription>(std::move(stream))] {
    stream->cancel();
    if (const auto overlay = local.lock()) overlay->removeView(view);
  });
}

}  // namespace mrv::platform::remote
