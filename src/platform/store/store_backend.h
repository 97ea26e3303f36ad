#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>

#include "engine/subscription.h"
#include "platform/store/query_view.h"
#include "platform/store/write.h"

namespace mrv {
class Error;
}

namespace mrv::platform::store {

// Where a one-time read may be answered from: the backend and the local cache (default), the
// backend only, or the local cache only.
enum class Source { Default, Server, Cache };

// What the client API needs of a place that keeps documents: the embedded SQLite file, or later a
// hosted service. Everything is asynchronous and completes on the thread that called; listeners
// are called there too. Errors are mrv::Error with the store's codes.
class StoreBackend {
 public:
  using DocumentCallback = std::function<void(const DocumentData&)>;
  using QueryCallback = std::function<void(const QueryUpdate&)>;
  using ErrorCallback = std::function<void(const Error&)>;

  virtual ~StoreBackend() = default;

  // A missing document completes with exists == false.
  virtual QCoro::Task<DocumentData> getDocument(QString path, Source source) = 0;
  // The result in query order, limit applied. The query was validated by the caller.
  virtual QCoro::Task<QList<DocumentData>> runQuery(QueryShape query, Source source) = 0;
  virtual QCoro::Task<qint64> runCount(QueryShape query) = 0;
  // All writes or none, in order. A failed precondition fails the commit: Exists with
  // "not-found", NotExists with "already-exists", Version with "aborted".
  virtual QCoro::Task<> commit(QList<Write> writes) = 0;

  // The first callback comes with the current state, then one per change of it (a change this
  // process made included); a query's with its document changes (QueryView keeps them), and none
  // when no document of its result changed. After an error callback the stream has ended.
  virtual Subscription listenDocument(QString path, DocumentCallback onData,
                                      ErrorCallback onError) = 0;
  virtual Subscription listenQuery(QueryShape query, QueryCallback onData,
                                   ErrorCallback onError) = 0;
};

}  // namespace mrv::platform::store
