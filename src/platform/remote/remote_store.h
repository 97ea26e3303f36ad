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
class RemoteStoreBackend final : public store::StoreBackend {
 public:
  explicit RemoteStoreBackend(std::shared_ptr<RemoteConnection> connection);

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
  std::shared_ptr<RemoteConnection> m_connection;
};

}  // namespace mrv::platform::remote
