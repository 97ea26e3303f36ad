#pragma once

#include <QString>
#include <chrono>
#include <memory>

#include "platform/store/store_backend.h"

namespace mrv::backend {

// The embedded backend: documents in one SQLite file that several processes may share. All file
// work runs on a worker thread of its own; results and listener events come back on the thread
// that made the backend (the main thread). Listeners see commits of this process at once and
// those of other processes within a poll interval, by the file's change log.
class SqliteBackend final : public platform::store::StoreBackend {
 public:
  struct Options {
    // How often the worker looks for commits of other processes while anything listens.
    std::chrono::milliseconds pollInterval{10};
  };

  // Returns at once; the file is opened on the worker. A file that cannot be opened makes every
  // operation fail with "unavailable".
  explicit SqliteBackend(QString file);
  SqliteBackend(QString file, Options options);
  ~SqliteBackend() override;

  const QString& file() const { return m_file; }

  QCoro::Task<platform::store::DocumentData> getDocument(QString path,
                                                         platform::store::Source source) override;
  QCoro::Task<QList<platform::store::DocumentData>> runQuery(
      platform::store::QueryShape query, platform::store::Source source) override;
  QCoro::Task<qint64> runCount(platform::store::QueryShape query) override;
  QCoro::Task<> commit(QList<platform::store::Write> writes) override;
  Subscription listenDocument(QString path, DocumentCallback onData,
                              ErrorCallback onError) override;
  Subscription listenQuery(platform::store::QueryShape query, QueryCallback onData,
                           ErrorCallback onError) override;

 private:
  class Worker;
  class MainSide;
  // A listener's callbacks: the one of its kind (document or query) and the error one.
  struct Callbacks {
    DocumentCallback onDocument;
    QueryCallback onQuery;
    ErrorCallback onError;
  };

  // `path`: the document's, or the query's collection.
  Subscription listen(bool isQuery, QString path, platform::store::QueryShape query,
                      Callbacks callbacks);

  QString m_file;
  std::unique_ptr<MainSide> m_main;
  std::shared_ptr<Worker> m_worker;
};

}  // namespace mrv::backend
