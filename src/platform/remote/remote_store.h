#pragma once

#include <memory>

#include "platform/store/store_backend.h"

namespace mrv::platform::remote {

class RemoteConnection;

// The document store of a network server, behind the interface the embedded file serves: reads,
// counts and commits travel as requests; live queries and documents as listens the connection
// asks for again after a reconnect. A resumed listen tells only what changed since its last
// callback (the server sends the current state; the difference is made here), so no change is
// told twice and none is missed.
//
// A client sees its own writes in its live queries and documents at once, as the embedded file
// shows them: a commit not answered yet is laid over what the server last told (its server
// values estimated from this process's clock) and taken off when the answer comes, so a screen
// never reads back the state before a write it has just made.
class RemoteStoreBackend final : public store::StoreBackend {
 public:
  explicit RemoteStoreBackend(std::shared_ptr<RemoteConnection> connection);
  ~RemoteStoreBackend() override;

  QCoro::Task<store::DocumentData> getDocument(QString path, store::Source source) override;
  QCoro::Task<QList<store::DocumentData>> runQuery(store::QueryShape query,
                                                   store::Source source) override;
  QCoro::Task<qint64> runCount(store::QueryShape query) override;
  QCoro::Task<> commit(QList<store::Write> writes) override;
  Subscription listenDocument(QString path, DocumentCallback onData,
                              ErrorCallback onError) override;
  Subscription listenQuery(store::QueryShape query, QueryCallback onData,
                           ErrorCallback onError) override;

 private:
  class Local;
  std::shared_ptr<RemoteConnection> m_connection;
  std::shared_ptr<Local> m_local;
};

}  // namespace mrv::platform::remote
