#include "platform/remote/remote_store.h"

#include <QHash>
#include <QJsonArray>

#include "engine/error.h"
#include "platform/remote/remote_connection.h"
#include "platform/remote/wire.h"

namespace mrv::platform::remote {

using namespace store;

namespace {

bool sameDocument(const DocumentData& a, const DocumentData& b) {
  return a.path == b.path && a.exists == b.exists && a.version == b.version && a.data == b.data;
}

// Runs `onError` for a listenError event and tells whether the event was one.
bool endedWithError(const QJsonObject& event, const StoreBackend::ErrorCallback& onError) {
  if (event.value(QStringLiteral("event")).toString() != QLatin1String("listenError")) return false;
  if (onError) onError(decodeError(event.value(QStringLiteral("error"))));
  return true;
}

}  // namespace

RemoteStoreBackend::RemoteStoreBackend(std::shared_ptr<RemoteConnection> connection)
    : m_connection(std::move(connection)) {}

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
  QCoro::Task<QJsonValue> reply =
      m_connection->request({{QStringLiteral("op"), QStringLiteral("commit")},
                             {QStringLiteral("commitId"), RemoteConnection::newCommitId()},
                             {QStringLiteral("writes"), encodeWrites(writes)}},
                            RemoteConnection::Kind::Commit);
  co_await std::move(reply);
}

Subscription RemoteStoreBackend::listenDocument(QString path, DocumentCallback onData,
                                                ErrorCallback onError) {
  auto last = std::make_shared<std::optional<DocumentData>>();
  return m_connection->listen(
      {{QStringLiteral("path"), path}},
      [last, onData = std::move(onData), onError = std::move(onError)](const QJsonObject& event) {
        if (endedWithError(event, onError)) return;
        DocumentData document;
        try {
          document = decodeDocument(event.value(QStringLiteral("doc")));
        } catch (const Error& e) {
          if (onError) onError(e);
          return;
        }
        // A resumed listen begins with the state it last told: not a change.
        if (*last && sameDocument(**last, document)) return;
        *last = document;
        onData(document);
      });
}

Subscription RemoteStoreBackend::listenQuery(QueryShape query, QueryCallback onData,
                                             ErrorCallback onError) {
  struct State {
    explicit State(QueryShape shape) : view(std::move(shape)) {}
    QueryView view;
    QHash<QString, DocumentData> byPath;
  };
  auto state = std::make_shared<State>(query);
  return m_connection->listen(
      {{QStringLiteral("query"), encodeQuery(query)}},
      [state, onData = std::move(onData), onError = std::move(onError)](const QJsonObject& event) {
        if (endedWithError(event, onError)) return;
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
          if (onError) onError(e);
          return;
        }
        if (auto update = state->view.reset(std::move(result))) onData(*update);
      });
}

}  // namespace mrv::platform::remote
