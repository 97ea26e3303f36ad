#pragma once

#include <QString>
#include <memory>

#include "engine/completer.h"
#include "platform/store/store_backend.h"

namespace mrv::platform {
class CallerIdentity;
}

namespace mrv::backend {

class AccessRules;
class WorkerThread;

// The embedded backend: documents in one SQLite file that several processes may share. All file
// work runs on a worker thread of its own; results and listener events come back on the thread
// that made the backend (the main thread). Listeners see commits of this process at once and
// those of other processes as soon as the file system tells of them (CommitWatch), by the file's
// change log (on PostgreSQL, by what the commits' notices name). A live query is kept on the worker
// and patched from the documents that changed; only its changes travel to the main thread.
class SqliteBackend final : public platform::store::StoreBackend {
 public:
  // Returns at once; the file is opened on the worker. A file that cannot be opened makes every
  // operation fail with "unavailable". Writes posted before the backend is destroyed are still
  // made. This backend has the backend's own rights: server-side steps, jobs and tools.
  explicit SqliteBackend(QString file);
  // A member's connection, as a client reaches a hosted database: every operation carries the
  // caller's ID token, which the backend verifies ("unauthenticated" when it cannot), and every
  // read and commit is checked against `rules` ("permission-denied", nothing written).
  SqliteBackend(QString file, std::shared_ptr<platform::CallerIdentity> caller,
                std::shared_ptr<const AccessRules> rules);
  // As above, doing its file work on `thread`, which other backends may share (a network server's
  // connections share a few): its operations still run in the order they were made, and nothing
  // reaches this backend's listeners after it is destroyed.
  SqliteBackend(QString file, std::shared_ptr<platform::CallerIdentity> caller,
                std::shared_ptr<const AccessRules> rules, std::shared_ptr<WorkerThread> thread);
  ~SqliteBackend() override;

  const QString& file() const { return m_file; }

  QCoro::Task<platform::store::DocumentData> getDocument(QString path,
                                                         platform::store::Source source) override;
  QCoro::Task<QList<platform::store::DocumentData>> runQuery(
      platform::store::QueryShape query, platform::store::Source source) override;
  QCoro::Task<qint64> runCount(platform::store::QueryShape query) override;
  QCoro::Task<> commit(QList<platform::store::Write> writes) override;
  // A commit applied at most once under its client's id, per caller (Database::CommitId): sent
  // again under an id already applied, it completes without applying anything. An empty id is a
  // plain commit.
  QCoro::Task<> commitOnce(QString commitId, QList<platform::store::Write> writes);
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
  // Runs `work` on the worker as the caller: with nothing for the backend's rights, else with the
  // verified uid (empty: signed out). Operations reach the worker in the order they were made,
  // also while a caller's token is being fetched.
  template <class T>
  QCoro::Task<T> run(std::function<T(Worker&, const std::optional<QString>&)> work);
  template <class T>
  QCoro::Task<T> runAsMember(std::function<T(Worker&, const std::optional<QString>&)> work);

  QString m_file;
  std::shared_ptr<platform::CallerIdentity> m_caller;  // none: the backend's rights
  Completer<> m_lastPosted;  // the last operation of a member's connection is on the worker
  std::unique_ptr<MainSide> m_main;
  std::shared_ptr<Worker> m_worker;  // used on the worker thread only
  std::shared_ptr<WorkerThread> m_thread;
};

}  // namespace mrv::backend
