#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <memory>

#include "backend/sqlite_file.h"
#include "platform/store/query_shape.h"
#include "platform/store/write.h"

struct sqlite3_stmt;

namespace mrv::backend {

// The backend file, used from one thread at a time: documents, the indexes that queries need
// (made on first use of a query shape and kept up to date by every writer, in any process) and
// the log of changes that lets other processes see commits. Every method is synchronous and
// throws mrv::Error with the store's codes.
class Database {
 public:
  // Opens or creates the file (and its folder) as SqliteFile does. Throws "unavailable" when it
  // cannot.
  explicit Database(const QString& file, SqliteFile::Access access = SqliteFile::Access::ReadWrite);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const QString& file() const { return m_connection.file(); }

  platform::store::DocumentData get(const QString& documentPath);
  // Several documents as of one moment (missing ones with exists == false), in the given order.
  QList<platform::store::DocumentData> getAll(const QStringList& documentPaths);
  // `query` must be valid (QueryShape::validate()).
  QList<platform::store::DocumentData> query(const platform::store::QueryShape& query);
  qint64 count(const platform::store::QueryShape& query);

  struct CommitResult {
    QStringList changedPaths;     // every document the commit wrote or deleted
    qint64 lastSequence = 0;      // the log entry of the last change (0: nothing changed)
    qint64 previousSequence = 0;  // the newest log entry before this commit
  };
  CommitResult commit(const QList<platform::store::Write>& writes,
                      const platform::store::Timestamp& commitTime);

  // Whether any other connection committed since the last call (cheap: no file read).
  bool changedElsewhere();
  // Paths changed after `sequence`, oldest first. `complete` is false when the log no longer
  // reaches back that far (the caller then treats everything as changed).
  QStringList changesSince(qint64 sequence, qint64* newest, bool* complete);
  qint64 newestSequence();

  // For tools: every collection path holding documents, and the documents of one of them.
  QStringList collectionPaths();
  QList<platform::store::DocumentData> documentsOf(const QString& collectionPath);

 public:
  // An index: a list of fields, each ascending, descending, or by array element.
  struct IndexComponent;
  struct IndexDef;

 private:
  class Statement;
  class TransactionScope;

  sqlite3_stmt* prepare(const char* sql);
  [[noreturn]] void fail(const QString& what, int rc) const;

  // Grows whenever any process adds an index.
  qint64 indexGeneration();
  void loadIndexes();
  const IndexDef& indexFor(const QString& group, const QList<IndexComponent>& components);
  QList<QByteArray> indexKeys(const IndexDef& index, const QString& parent, const QString& id,
                              const platform::store::MapValue& data) const;
  QList<platform::store::DocumentData> runQuery(const platform::store::QueryShape& query);
  QList<platform::store::DocumentData> scanCollection(const platform::store::QueryShape& query,
                                                      bool descending);

  SqliteFile m_connection;
  QHash<QByteArray, sqlite3_stmt*> m_statements;
  qint64 m_indexGeneration = -1;
  QHash<QString, QList<std::shared_ptr<IndexDef>>> m_indexesByGroup;
  qint64 m_dataVersion = -1;
  int m_commitsSincePrune = 0;
};

}  // namespace mrv::backend
