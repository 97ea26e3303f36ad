#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "backend/sqlite_file.h"
#include "platform/store/query_shape.h"
#include "platform/store/write.h"

namespace mrv::backend {

// The backend file, used from one thread at a time: documents, the indexes that queries need
// (declared in src/backend/indexes.json and built at open, or made on first use of a shape not
// declared; kept up to date by every writer, in any process) and the log of changes that lets
// other processes see commits. Every method is synchronous and throws mrv::Error with the store's
// codes.
class Database {
 public:
  // Opens or creates the file (and its folder) as SqliteFile does, read-only when this process
  // may not write it. Throws as SqliteFile does when it cannot. Builds the indexes that
  // `declaredIndexes` (JSON, as src/backend/indexes.json) names and the file lacks, a batch of
  // documents per write transaction, so that no query of a declared shape makes its index while
  // every writer waits; a query of another shape makes its own on first use.
  explicit Database(const QString& file, SqliteFile::Access access = SqliteFile::Access::ReadWrite,
                    const QByteArray& declaredIndexes = builtInIndexes());
  // The indexes the app's queries need, compiled in from src/backend/indexes.json.
  static QByteArray builtInIndexes();
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const QString& file() const { return m_connection.file(); }

  platform::store::DocumentData get(const QString& documentPath);
  // One document read on another connection of a backend file (the file's other services, which
  // check a document inside their own transactions).
  static platform::store::DocumentData get(SqliteFile& connection, const QString& documentPath);
  // Several documents as of one moment (missing ones with exists == false), in the given order.
  QList<platform::store::DocumentData> getAll(const QStringList& documentPaths);
  // `query` must be valid (QueryShape::validate()).
  QList<platform::store::DocumentData> query(const platform::store::QueryShape& query);
  // Runs `reads` (calls of the methods above) in one read transaction: they see the file as of
  // one moment, and a run of small reads does not begin and end a transaction each. A query among
  // them makes no index it lacks (that would write): it reads its whole collection instead.
  void readTogether(const std::function<void()>& reads);
  // Makes the index `query` reads where the file lacks it (and this connection may write), so that
  // the query reads it when it runs among reads made together.
  void makeIndexFor(const platform::store::QueryShape& query);
  // The documents and index entries queries have read on this connection: how far a query reads,
  // whatever it keeps.
  qint64 rowsRead() const { return m_rowsRead; }
  qint64 count(const platform::store::QueryShape& query);

  // A commit that is applied at most once: its client's id for it, and the member who sent it
  // (ids of different members never meet).
  struct CommitId {
    QString member;
    QString id;
  };
  // How long a commit's id is kept: a client sends a commit again when it comes back online,
  // which may be days later, but not weeks.
  static constexpr qint64 kCommitIdsKeptMicros = 7LL * 24 * 3600 * 1'000'000;

  struct CommitResult {
    bool repeated = false;        // its id was applied before: nothing was done now
    QStringList changedPaths;     // every document the commit wrote or deleted
    qint64 lastSequence = 0;      // the log entry of the last change (0: nothing changed)
    qint64 previousSequence = 0;  // the newest log entry before this commit
  };
  // Called for each document the commit changes, once every write is applied and before anything
  // is stored (`before` or `after` null: the document is missing); it refuses the whole commit by
  // throwing. Reads it makes see the file as it was before the commit.
  using CommitCheck =
      std::function<void(const QString& path, const platform::store::MapValue* before,
                         const platform::store::MapValue* after)>;
  // With `once`, the id is recorded in the commit's own transaction, and a commit under an id
  // already recorded is not applied (`repeated`). A commit that fails records nothing.
  CommitResult commit(const QList<platform::store::Write>& writes,
                      const platform::store::Timestamp& commitTime, const CommitCheck& check = {},
                      const std::optional<CommitId>& once = std::nullopt);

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
  struct DeclaredIndex;
  struct PendingDocument;

  // Grows whenever any process adds an index or finishes building one.
  qint64 indexGeneration();
  void bumpIndexGeneration();
  static QList<DeclaredIndex> parseDeclaredIndexes(const QByteArray& json);
  void buildDeclaredIndex(const DeclaredIndex& declared);
  // Adds the entries of every document of its group, in the caller's write transaction.
  void fillIndex(const IndexDef& index);
  // Whether each entry of the index still carries its checksum; checked once per process and
  // index (an entry moved by damage is found by no query that should find it, so reads alone
  // cannot tell).
  bool indexLooksSound(const IndexDef& index);
  // Made again from the documents, which carry checksums of their own.
  void rebuildIndex(qint64 indexId);
  void loadIndexes();
  const IndexDef* knownIndex(const QString& group, const QList<IndexComponent>& components) const;
  const IndexDef& indexFor(const QString& group, const QList<IndexComponent>& components);
  const IndexDef* indexById(qint64 id) const;
  QList<QByteArray> indexKeys(const IndexDef& index, const QString& parent, const QString& id,
                              const platform::store::MapValue& data) const;
  QList<platform::store::DocumentData> runQuery(const platform::store::QueryShape& query);
  QList<platform::store::DocumentData> readDocuments(const platform::store::QueryShape& query,
                                                     const QStringList& ids);
  QList<platform::store::DocumentData> readIndex(const platform::store::QueryShape& query,
                                                 qint64 indexId, const QList<QByteArray>& prefixes,
                                                 const platform::store::OrderBy& first);
  PendingDocument readForWrite(const QString& path);
  // Writes the document's new state, its log entry and its index entries; returns the log entry.
  qint64 store(const QString& path, const PendingDocument& document, qint64 nowMicros);
  void updateIndexEntries(const QString& parent, const QString& id, qint64 rid,
                          const PendingDocument& document);
  QList<platform::store::DocumentData> scanCollection(const platform::store::QueryShape& query,
                                                      bool descending);

  SqliteFile m_connection;
  qint64 m_indexGeneration = -1;
  QHash<QString, QList<std::shared_ptr<IndexDef>>> m_indexesByGroup;
  qint64 m_dataVersion = -1;
  bool m_readingTogether = false;
  qint64 m_rowsRead = 0;
  int m_commitsSincePrune = 0;
  bool m_commitIdsReady = false;  // the table of commit ids is made
  bool m_entrySums = false;       // index entries carry checksums (files made before do not)
};

}  // namespace mrv::backend
