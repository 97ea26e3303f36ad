#include "backend/database_internal.h"

#include <QHash>

#include "backend/commit_watch.h"
#include "backend/value_codec.h"
#include "engine/error.h"

namespace mrv::backend {
using database_detail::groupOf;
using database_detail::splitPath;
using database_detail::storedDocument;
using platform::store::MapValue;
using platform::store::Precondition;
using platform::store::Timestamp;
using platform::store::Write;

namespace {

// Other processes read the change log to find what changed; it keeps this many recent entries.
constexpr qint64 kChangeLogLength = 20000;
constexpr int kPruneEvery = 256;

// Other processes that watch a database learn of a commit with it, and of what it changed.
void announceChanges(SqliteFile& connection, const Database::CommitResult& result) {
  if (result.lastSequence == 0 || !connection.postgres()) return;
  connection.announce(CommitWatch::noticeOf(result.previousSequence, result.changedPaths));
}

}  // namespace

// ---- writes ----

// A document through the writes of one commit: as stored before, and as the writes so far left
// it.
struct Database::PendingDocument {
  qint64 rid = 0;
  std::optional<MapValue> before;
  std::optional<MapValue> after;
  qint64 version = 0;
  bool touched = false;
};

namespace {

void checkPrecondition(const Write& write, const std::optional<MapValue>& current, qint64 version) {
  const bool exists = current.has_value();
  switch (write.precondition.kind) {
    case Precondition::Kind::None:
      break;
    case Precondition::Kind::Exists:
      if (!exists)
        throw Error(errc::kNotFound, QStringLiteral("no document to update: %1").arg(write.path));
      break;
    case Precondition::Kind::NotExists:
      if (exists)
        throw Error(errc::kAlreadyExists,
                    QStringLiteral("the document already exists: %1").arg(write.path));
      break;
    case Precondition::Kind::Version:
      if ((exists ? version : 0) != write.precondition.version)
        throw Error(errc::kAborted, QStringLiteral("%1 changed since it was read").arg(write.path));
      break;
  }
}

}  // namespace

Database::CommitResult Database::commit(const QList<Write>& writes, const Timestamp& commitTime,
                                        const CommitCheck& check,
                                        const std::optional<CommitId>& once) {
  CommitResult result;
  SqliteFile::Transaction scope(m_connection, SqliteFile::Transaction::kWrite);
  if (once) {
    // Made by the first commit that needs it (a network server's), so a file that only the app
    // writes keeps the layout it had.
    if (!m_commitIdsReady) {
      m_connection.exec(
          "CREATE TABLE IF NOT EXISTS commit_ids(member TEXT NOT NULL, id TEXT NOT NULL, at_us "
          "INTEGER NOT NULL, PRIMARY KEY(member, id)) WITHOUT ROWID;"
          "CREATE INDEX IF NOT EXISTS commit_ids_by_time ON commit_ids(at_us);");
    }
    auto seen = m_connection.prepare("SELECT 1 FROM commit_ids WHERE member = ?1 AND id = ?2");
    seen.bind(1, once->member).bind(2, once->id);
    if (seen.step()) {
      m_commitIdsReady = true;
      result.repeated = true;
      return result;
    }
  }
  // A process that made an index since this one last looked: learn of it before writing.
  if (indexGeneration() != m_indexGeneration) loadIndexes();

  // Each write applies to the document as the writes before it in the commit left it.
  QHash<QString, PendingDocument> pending;
  QStringList order;
  for (const Write& write : writes) {
    auto found = pending.find(write.path);
    if (found == pending.end()) {
      found = pending.insert(write.path, readForWrite(write.path));
      order.append(write.path);
    }
    checkPrecondition(write, found->after, found->version);
    if (write.kind == Write::Kind::Verify) continue;
    found->after = platform::store::applyWrite(found->after, write, commitTime);
    found->touched = true;
  }

  if (check) {
    for (const QString& path : std::as_const(order)) {
      const PendingDocument& document = pending[path];
      if (!document.touched || (!document.before && !document.after)) continue;
      check(path, document.before ? &*document.before : nullptr,
            document.after ? &*document.after : nullptr);
    }
  }

  const qint64 nowMicros = commitTime.toMicros();
  for (const QString& path : std::as_const(order)) {
    const PendingDocument& document = pending[path];
    if (!document.touched || (!document.before && !document.after)) continue;
    const qint64 sequence = store(path, document, nowMicros);
    // A log entry is numbered one past the newest there is (SQLite's next row id; the log is
    // never emptied): the one before this commit's first is the newest before it, with no read.
    if (result.lastSequence == 0) result.previousSequence = sequence - 1;
    result.lastSequence = sequence;
    result.changedPaths.append(path);
  }
  announceChanges(m_connection, result);
  if (once) {
    m_connection.prepare("INSERT INTO commit_ids(member, id, at_us) VALUES(?1, ?2, ?3)")
        .bind(1, once->member)
        .bind(2, once->id)
        .bind(3, nowMicros)
        .run();
  }
  if (++m_commitsSincePrune >= kPruneEvery) {
    m_commitsSincePrune = 0;
    auto prune = m_connection.prepare(
        "DELETE FROM changes WHERE seq <= (SELECT max(seq) FROM changes) - ?1");
    prune.bind(1, kChangeLogLength).run();
    if (m_commitIdsReady)
      m_connection.prepare("DELETE FROM commit_ids WHERE at_us < ?1")
          .bind(1, nowMicros - kCommitIdsKeptMicros)
          .run();
  }
  scope.commit();
  // Only now: a rolled-back commit took the table it made with it.
  if (once) m_commitIdsReady = true;
  return result;
}

Database::PendingDocument Database::readForWrite(const QString& path) {
  const auto [parent, id] = splitPath(path);
  PendingDocument document;
  auto read = m_connection.prepare(
      "SELECT rid, data, version FROM documents WHERE parent = ?1 AND id = ?2");
  read.bind(1, parent).bind(2, id);
  if (read.step()) {
    document.rid = read.integer(0);
    document.version = read.integer(2);
    document.before = storedDocument(m_connection, path, document.version, read.blobView(1));
  }
  document.after = document.before;
  return document;
}

qint64 Database::store(const QString& path, const PendingDocument& document, qint64 nowMicros) {
  const auto [parent, id] = splitPath(path);
  auto log = m_connection.prepare("INSERT INTO changes(path) VALUES(?1)");
  log.bind(1, path).run();
  const qint64 seq = m_connection.lastInsertId();

  qint64 rid = document.rid;
  if (document.after) {
    const QByteArray data = encodeStoredDocument(path, seq, *document.after);
    if (document.before) {
      auto update = m_connection.prepare(
          "UPDATE documents SET data = ?1, version = ?2, update_time = ?3 WHERE rid = ?4");
      update.bind(1, data).bind(2, seq).bind(3, nowMicros).bind(4, rid).run();
    } else {
      auto insert = m_connection.prepare(
          "INSERT INTO documents(parent, grp, id, data, version, create_time, update_time) "
          "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?6)");
      insert.bind(1, parent)
          .bind(2, groupOf(parent))
          .bind(3, id)
          .bind(4, data)
          .bind(5, seq)
          .bind(6, nowMicros)
          .run();
      rid = m_connection.lastInsertId();
    }
  } else {
    auto remove = m_connection.prepare("DELETE FROM documents WHERE rid = ?1");
    remove.bind(1, rid).run();
  }
  updateIndexEntries(parent, id, rid, document);
  return seq;
}

void Database::updateIndexEntries(const QString& parent, const QString& id, qint64 rid,
                                  const PendingDocument& document) {
  for (const auto& index : m_indexesByGroup.value(groupOf(parent))) {
    const QList<QByteArray> oldKeys =
        document.before ? indexKeys(*index, parent, id, *document.before) : QList<QByteArray>();
    const QList<QByteArray> newKeys =
        document.after ? indexKeys(*index, parent, id, *document.after) : QList<QByteArray>();
    for (const QByteArray& key : oldKeys) {
      if (newKeys.contains(key)) continue;
      auto drop = m_connection.prepare(
          "DELETE FROM index_entries WHERE iid = ?1 AND key = ?2 AND rid = ?3");
      drop.bind(1, index->id).bind(2, key).bind(3, rid).run();
    }
    for (const QByteArray& key : newKeys) {
      if (oldKeys.contains(key)) continue;
      auto add = m_connection.prepare(
          "INSERT OR IGNORE INTO index_entries(iid, key, rid, sum) VALUES(?1, ?2, ?3, ?4)");
      add.bind(1, index->id)
          .bind(2, key)
          .bind(3, rid)
          .bind(4, database_detail::entrySum(index->id, key, rid))
          .run();
    }
  }
}

}  // namespace mrv::backend
