/*
 * Opens a backend file, brings its tables up to date, and reads documents and the change log from
 * it. The constructor runs the schema statements, loads the index definitions and then builds the
 * declared indexes that are lacking; on a file that is read-only or marked damaged it just loads.
 * Reads by path decode the stored row and check it, and queries go on to runQuery. The change log
 * gives a caller the paths changed after a sequence number it remembers, and says whether the log
 * still reaches back that far.
 */
#include "backend/database.h"

#include "backend/database_internal.h"
#include "backend/value_codec.h"
#include "engine/error.h"

namespace mrv::backend {

using database_detail::splitPath;
using database_detail::storedDocument;
using platform::store::DocumentData;
using platform::store::MapValue;
using platform::store::OrderBy;
using platform::store::QueryShape;

namespace {

// Run in this order at each open that may write, so each statement has to be harmless on a file
// that already has its result. The primary key of index_entries is the order of the table itself:
// the entries of one index lie together, sorted by key.
const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS documents("
    " rid INTEGER PRIMARY KEY, parent TEXT NOT NULL, grp TEXT NOT NULL, id TEXT NOT NULL,"
    " data BLOB NOT NULL, version INTEGER NOT NULL, create_time INTEGER NOT NULL, update_time "
    "INTEGER NOT NULL)",
    "CREATE UNIQUE INDEX IF NOT EXISTS documents_by_path ON documents(parent, id)",
    // Documents by group were indexed once; only an index's first build reads them so, and it reads
    // them in row order anyway. The index cost every new document a page to write.
    "DROP INDEX IF EXISTS documents_by_group",
    "CREATE TABLE IF NOT EXISTS index_defs(iid INTEGER PRIMARY KEY, grp TEXT NOT NULL, shape TEXT "
    "NOT NULL, UNIQUE(grp, shape))",
    "CREATE TABLE IF NOT EXISTS index_entries(iid INTEGER NOT NULL, key BLOB NOT NULL, rid INTEGER "
    "NOT NULL,"
    " PRIMARY KEY(iid, key, rid)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS changes(seq INTEGER PRIMARY KEY, path TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL)",
};

}  // namespace

namespace database_detail {

// "rooms/a/messages" gives "messages". A path without a slash is its own group, since lastIndexOf
// then gives -1 and the cut starts at 0.
QString groupOf(const QString& collectionPath) {
  return collectionPath.mid(collectionPath.lastIndexOf(QLatin1Char('/')) + 1);
}

// "rooms/a" gives "rooms" and "a". Callers pass a path that has a slash: without one, both halves
// are the whole text.
std::pair<QString, QString> splitPath(const QString& documentPath) {
  const qsizetype slash = documentPath.lastIndexOf(QLatin1Char('/'));
  return {documentPath.left(slash), documentPath.mid(slash + 1)};
}

// The file is marked before the throw, so that even if the error is swallowed, a Database opened
// on it later sees the mark and makes no writes.
[[noreturn]] void damaged(SqliteFile& connection, const QString& what) {
  SqliteFile::markDamaged(connection.file());
  throw Error(errc::kDataLoss,
              QStringLiteral("the backend file %1 is damaged: %2").arg(connection.file(), what));
}

// Covers the index id and the row id as well as the key, so an entry that turns up under another
// index or row no longer matches its sum. The sums are stored in the file: changing this
// calculation would make existing entries look damaged. The result is cast to signed because
// SQLite integers are signed.
qint64 entrySum(qint64 indexId, QByteArrayView key, qint64 rid) {
  quint64 hash = 14695981039346656037ULL;
  const auto mix = [&hash](const char* bytes, qsizetype size) {
    for (qsizetype i = 0; i < size; ++i) {
      hash ^= static_cast<unsigned char>(bytes[i]);
      hash *= 1099511628211ULL;
    }
  };
  const quint64 id = quint64(indexId);
  const quint64 row = quint64(rid);
  mix(reinterpret_cast<const char*>(&id), sizeof id);
  mix(key.data(), key.size());
  mix(reinterpret_cast<const char*>(&row), sizeof row);
  return qint64(hash);
}

// The data of a stored document, its checksum checked.
MapValue storedDocument(SqliteFile& connection, const QString& path, qint64 version,
                        QByteArrayView stored) {
  try {
    return decodeStoredDocument(path, version, stored);
  } catch (const Error& e) {
    // A decoding failure of any kind raised as Error becomes data loss here, with the decoder's
    // message kept in the text.
    damaged(connection, e.message());
  }
}

}  // namespace database_detail

Database::Database(const QString& file, SqliteFile::Access access,
                   const QByteArray& declaredIndexes)
    : m_connection(file, access) {
  // Parsed before anything is written, so a declaration that cannot be read throws with the tables
  // untouched.
  const QList<DeclaredIndex> declared = parseDeclaredIndexes(declaredIndexes);
  // A file found damaged is only read (what of it is sound): it takes no writes.
  const bool writes = !m_connection.isReadOnly() && !SqliteFile::isMarkedDamaged(file);
  const auto entrySums = [this] {
    auto columns = m_connection.prepare("PRAGMA table_info(index_entries)");
    // Column 1 of a table_info row is the column's name.
    while (columns.step())
      if (columns.text(1) == QLatin1String("sum")) return true;
    return false;
  };
  if (writes) {
    m_connection.transaction([&] {
      for (const char* sql : kSchema) m_connection.exec(sql);
      // Entries that files made before kept have no checksum (and are not checked).
      if (!entrySums()) m_connection.exec("ALTER TABLE index_entries ADD COLUMN sum INTEGER");
    });
  }
  // Asked again, since the column may just have been added, and a file that takes no writes may
  // still lack it.
  m_entrySums = entrySums();
  loadIndexes();
  if (writes) {
    // Comes after loadIndexes, because the build first looks among the loaded definitions for the
    // index.
    for (const DeclaredIndex& index : declared) buildDeclaredIndex(index);
  }
}

Database::~Database() = default;

// ---- reads ----

DocumentData Database::get(const QString& documentPath) {
  return get(m_connection, documentPath);
}

// A missing document is no error: the result carries its path and leaves exists as it was made.
DocumentData Database::get(SqliteFile& connection, const QString& documentPath) {
  const auto [parent, id] = splitPath(documentPath);
  DocumentData document;
  document.path = documentPath;
  auto read =
      connection.prepare("SELECT data, version FROM documents WHERE parent = ?1 AND id = ?2");
  read.bind(1, parent).bind(2, id);
  if (read.step()) {
    document.exists = true;
    document.version = read.integer(1);
    document.data = storedDocument(connection, documentPath, document.version, read.blobView(0));
  }
  return document;
}

QList<DocumentData> Database::query(const QueryShape& shape) {
  if (shape.limit == 0) return {};
  if (!shape.limitToLast) return runQuery(shape);
  // The last n in order are the first n in the opposite order.
  QueryShape flipped = shape;
  flipped.limitToLast = false;
  // With values 1 to 4 ascending and the last 2 wanted, the flipped query gives 4, 3, and the
  // reversal below gives 3, 4.
  for (OrderBy& o : flipped.orderBy) o.descending = !o.descending;
  QList<DocumentData> result = runQuery(flipped);
  std::reverse(result.begin(), result.end());
  return result;
}

void Database::readTogether(const std::function<void()>& reads) {
  // A call made from inside `reads` joins the transaction that is already open, and leaves the
  // flag and the commit to the outer call.
  if (m_readingTogether) return reads();
  SqliteFile::Transaction scope(m_connection, SqliteFile::Transaction::kRead);
  m_readingTogether = true;
  try {
    reads();
  } catch (...) {
    // Without this, a later call would take itself for a nested one and run its reads with no
    // transaction around them.
    m_readingTogether = false;
    throw;
  }
  m_readingTogether = false;
  scope.commit();
}

// Costs as much as the query itself, as the documents are read to be counted, and a limit in the
// shape caps the count.
qint64 Database::count(const QueryShape& shape) {
  return query(shape).size();
}

QList<DocumentData> Database::getAll(const QStringList& documentPaths) {
  QList<DocumentData> documents;
  documents.reserve(documentPaths.size());
  SqliteFile::Transaction scope(m_connection, SqliteFile::Transaction::kRead);
  for (const QString& path : documentPaths) documents.append(get(path));
  scope.commit();
  return documents;
}

// ---- change log ----

bool Database::changedElsewhere() {
  auto version = m_connection.prepare("PRAGMA data_version");
  const qint64 now = version.step() ? version.integer(0) : 0;
  // The first call has nothing to compare with (the field starts at -1), so it reports no change
  // and just remembers the number. SQLite leaves this number alone for the connection's own
  // commits.
  const bool changed = m_dataVersion >= 0 && now != m_dataVersion;
  m_dataVersion = now;
  return changed;
}

qint64 Database::newestSequence() {
  auto newest = m_connection.prepare("SELECT max(seq) FROM changes");
  return newest.step() ? newest.integer(0) : 0;
}

// Both reads share one transaction, so the paths returned and `newest` belong to the same state of
// the log.
QStringList Database::changesSince(qint64 sequence, qint64* newest, bool* complete) {
  QStringList paths;
  SqliteFile::Transaction scope(m_connection, SqliteFile::Transaction::kRead);
  {
    auto range = m_connection.prepare("SELECT min(seq), max(seq) FROM changes");
    *complete = true;
    *newest = sequence;
    // With entries 10 to 20 in the log, a caller at 9 has missed nothing (9 >= 9), while one at 8
    // has lost entry 9 and gets `complete` false. An empty log leaves `complete` true and `newest`
    // at the caller's own number.
    if (range.step() && !range.isNull(0)) {
      *complete = sequence >= range.integer(0) - 1;
      *newest = std::max(sequence, range.integer(1));
    }
  }
  auto read = m_connection.prepare("SELECT path FROM changes WHERE seq > ?1 ORDER BY seq");
  read.bind(1, sequence);
  while (read.step()) paths.append(read.text(0));
  scope.commit();
  return paths;
}

// ---- tools ----

QStringList Database::collectionPaths() {
  QStringList paths;
  // Read from the documents themselves, so a collection is listed as long as one document is in
  // it.
  auto read = m_connection.prepare("SELECT DISTINCT parent FROM documents ORDER BY parent");
  while (read.step()) paths.append(read.text(0));
  return paths;
}

QList<DocumentData> Database::documentsOf(const QString& collectionPath) {
  QueryShape all;
  all.collectionPath = collectionPath;
  return scanCollection(all, false);
}

}  // namespace mrv::backend
