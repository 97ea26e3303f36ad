#pragma once

#include <QTimer>
#include <memory>

#include "engine/error.h"

#include "platform/store/store_backend.h"

namespace mrv::test {

// Hands every call on to another backend: a test's double derives from it and overrides only the
// calls it holds back, refuses or answers otherwise.
class ForwardingStoreBackend : public platform::store::StoreBackend {
 public:
  explicit ForwardingStoreBackend(std::shared_ptr<platform::store::StoreBackend> inner)
      : m_inner(std::move(inner)) {}

  QCoro::Task<platform::store::DocumentData> getDocument(QString path,
                                                         platform::store::Source source) override {
    return m_inner->getDocument(std::move(path), source);
  }
  QCoro::Task<QList<platform::store::DocumentData>> runQuery(
      platform::store::QueryShape query, platform::store::Source source) override {
    return m_inner->runQuery(std::move(query), source);
  }
  QCoro::Task<qint64> runCount(platform::store::QueryShape query) override {
    return m_inner->runCount(std::move(query));
  }
  QCoro::Task<> commit(QList<platform::store::Write> writes) override {
    return m_inner->commit(std::move(writes));
  }
  Subscription listenDocument(QString path, DocumentCallback onData,
                              ErrorCallback onError) override {
    return m_inner->listenDocument(std::move(path), std::move(onData), std::move(onError));
  }
  Subscription listenQuery(platform::store::QueryShape query, QueryCallback onData,
                           ErrorCallback onError) override {
    return m_inner->listenQuery(std::move(query), std::move(onData), std::move(onError));
  }

 protected:
  std::shared_ptr<platform::store::StoreBackend> m_inner;
};

// A connection on which live reads of one document fail, after a turn of the event loop, as an
// unreachable server fails them; everything else goes through.
class UnreadableDocument : public ForwardingStoreBackend {
 public:
  UnreadableDocument(std::shared_ptr<platform::store::StoreBackend> inner, QString path)
      : ForwardingStoreBackend(std::move(inner)), m_path(std::move(path)) {}
  Subscription listenDocument(QString path, DocumentCallback onData,
                              ErrorCallback onError) override {
    if (path != m_path)
      return m_inner->listenDocument(std::move(path), std::move(onData), std::move(onError));
    // A listener cancelled before the failure comes hears nothing.
    auto live = std::make_shared<bool>(true);
    QTimer::singleShot(0, [live, onError] {
      if (*live) onError(Error(errc::kUnavailable, QStringLiteral("The server did not answer")));
    });
    return Subscription([live] { *live = false; });
  }

 private:
  QString m_path;
};

}  // namespace mrv::test
