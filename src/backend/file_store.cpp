/*
 * Stores uploaded objects as a table row per path plus a separately named blob, which is a file
 * beside the backend file or, on PostgreSQL, a row in storage_blobs. FileStore's requests run as
 * jobs on one worker, where the storage rules are checked before a row is read or changed. An
 * upload stores its blob first, then points the row at it in a transaction, and only then drops a
 * replaced file, so the row does not name contents that are still being written. Downloads take
 * another path: Core::fetch looks up the row on a connection of its own, guarded by a mutex, and
 * compares the URL's token with the stored one. Core is shared by the store, its jobs and whoever
 * holds the download server.
 */
#include "backend/file_store.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QUrlQuery>

#include "backend/accounts.h"
#include "backend/database.h"
#include "backend/password_hash.h"
#include "backend/serial_worker.h"
#include "backend/sqlite_file.h"
#include "backend/storage_rules.h"
#include "engine/clock.h"
#include "engine/error.h"
#include "platform/files/file_storage.h"
#include "platform/owner_only_files.h"

namespace mrv::backend {

using platform::Caller;
using platform::files::DownloadServer;
using platform::files::ObjectMetadata;
using platform::files::SettableMetadata;

namespace {

// Uploads are written in pieces of this size, each told to the uploader.
constexpr qint64 kUploadPiece = 256 * 1024;
using PieceTold = std::function<void(qint64 sent, qint64 total)>;

// Tells the running total after each piece. 600 KiB gives 0, 256, 512 and 600 KiB. Empty contents
// are told once as 0 of 0 and count as written.
bool writeInPieces(const QByteArray& bytes, QFile& out, const PieceTold& told) {
  const qint64 total = bytes.size();
  told(0, total);
  for (qint64 at = 0; at < total; at += kUploadPiece) {
    // The last piece is whatever remains: 88 KiB for 600 KiB of contents.
    const qint64 piece = qMin(kUploadPiece, total - at);
    if (out.write(bytes.constData() + at, piece) != piece) return false;
    told(at + piece, total);
  }
  return true;
}

// Holds one piece in memory at a time, so a large source file is not loaded whole. The total is
// the size when the copy starts, while sent counts the bytes really read.
bool copyInPieces(QFile& source, QFile& out, const PieceTold& told) {
  const qint64 total = source.size();
  qint64 sent = 0;
  told(0, total);
  while (!source.atEnd()) {
    const QByteArray piece = source.read(kUploadPiece);
    // An empty read before the end of the file means that reading failed. Without this check the
    // loop could go round forever without moving on.
    if (piece.isEmpty() || out.write(piece) != piece.size()) return false;
    sent += piece.size();
    told(sent, total);
  }
  return true;
}

constexpr auto kDefaultContentType = "application/octet-stream";

// Runs for the worker's connection and again for the one fetch opens. IF NOT EXISTS makes the
// repeat leave existing tables alone.
void setUpSchema(SqliteFile& db) {
  Accounts::setUpSchema(db);  // callers are verified on this connection
  db.exec(
      "CREATE TABLE IF NOT EXISTS storage_objects("
      " path TEXT PRIMARY KEY, blob TEXT NOT NULL, size INTEGER NOT NULL, content_type TEXT NOT "
      "NULL,"
      " cache_control TEXT NOT NULL, custom_metadata TEXT NOT NULL, created_us INTEGER NOT NULL,"
      " updated_us INTEGER NOT NULL, generation INTEGER NOT NULL, token TEXT NOT NULL)");
  // On PostgreSQL the contents live in the database too: every server process of the community
  // reads what another one stored, and none depends on a folder of its own machine.
  if (db.postgres())
    db.exec("CREATE TABLE IF NOT EXISTS storage_blobs(blob TEXT PRIMARY KEY, data BLOB NOT NULL)");
}

// The stored contents of `blob` on PostgreSQL; nothing when there are none.
std::optional<QByteArray> databaseBlob(SqliteFile& db, const QString& blob) {
  auto q = db.prepare("SELECT data FROM storage_blobs WHERE blob = ?1");
  q.bind(1, blob);
  // No row is told apart from a row with empty contents: the first gives nullopt, the second an
  // empty array.
  if (!q.step()) return std::nullopt;
  return q.blob(0);
}

void removeDatabaseBlob(SqliteFile& db, const QString& blob) {
  db.prepare("DELETE FROM storage_blobs WHERE blob = ?1").bind(1, blob).run();
}

// An empty map becomes "{}", which decodeCustom turns back into an empty map.
QString encodeCustom(const QMap<QString, QString>& custom) {
  QJsonObject o;
  for (auto it = custom.cbegin(); it != custom.cend(); ++it) o.insert(it.key(), it.value());
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Text that does not parse as a JSON object gives an empty map, and a value that is not a string
// becomes an empty string. Neither raises an error.
QMap<QString, QString> decodeCustom(const QString& text) {
  QMap<QString, QString> custom;
  const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
  for (auto it = o.begin(); it != o.end(); ++it) custom.insert(it.key(), it.value().toString());
  return custom;
}

Error notFound(const QString& path) {
  return Error(errc::kObjectNotFound, QStringLiteral("no object at \"%1\"").arg(path));
}

// A busy backend file (other writers kept it locked past the wait) is what a hosted storage reports
// as having given up retrying.
template <class F>
auto busyAsRetryLimit(F&& body) {
  try {
    return body();
  } catch (const Error& e) {
    if (e.code() == QLatin1String(errc::kUnavailable))
      throw Error(errc::kRetryLimitExceeded, e.message());
    // Rethrows the same error, so refusals by the rules and missing objects keep their own codes.
    throw;
  }
}

// What one storage_objects row holds. Only the metadata is returned to callers as it is; the blob
// name stays inside, and the token leaves as part of a download URL.
struct Row {
  ObjectMetadata metadata;
  QString blob;
  QString token;
};

std::optional<Row> readRow(SqliteFile& db, const QString& path) {
  auto q = db.prepare(
      "SELECT blob, size, content_type, cache_control, custom_metadata, created_us, updated_us, "
      "generation, token"
      " FROM storage_objects WHERE path = ?1");
  q.bind(1, path);
  if (!q.step()) return std::nullopt;
  Row row;
  row.blob = q.text(0);
  row.metadata.fullPath = path;
  // The part after the last slash: "rooms/a/photo.png" gives "photo.png". Without a slash
  // lastIndexOf returns -1, so mid starts at 0 and the name is the whole path.
  row.metadata.name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  row.metadata.size = q.integer(1);
  row.metadata.contentType = q.text(2);
  row.metadata.cacheControl = q.text(3);
  row.metadata.customMetadata = decodeCustom(q.text(4));
  row.metadata.timeCreatedMicros = q.integer(5);
  row.metadata.updatedMicros = q.integer(6);
  row.metadata.generation = q.integer(7);
  row.token = q.text(8);
  return row;
}

// Gathers the differences of all byte pairs before answering, so the time taken does not tell
// where the first mismatch is. Returning from inside the loop would undo that. Texts of different
// length are refused at once.
bool sameSecret(const QString& a, const QString& b) {
  const QByteArray x = a.toLatin1();
  const QByteArray y = b.toLatin1();
  if (x.size() != y.size()) return false;
  char diff = 0;
  for (qsizetype i = 0; i < x.size(); ++i) diff |= static_cast<char>(x[i] ^ y[i]);
  return diff == 0;
}

}  // namespace

// The state that must outlive single calls. Jobs and download servers hold it by shared pointer,
// so it stays while either is in use, even once the FileStore is gone. Two threads' worth of state
// live here: the documents' connection belongs to the worker, and the serving connection to
// whoever holds the mutex.
class FileStore::Core : public DownloadServer {
 public:
  // m_root is computed from m_file, not from the moved parameter, so m_file has to stay declared
  // before it. A backend file /data/main.db gives /data/main.db.files, with the blobs in
  // /data/main.db.files/blobs.
  Core(QString backendFile, Rights rights)
      : m_rights(rights),
        m_file(std::move(backendFile)),
        m_root(QFileInfo(m_file).absoluteFilePath() + QStringLiteral(".files")) {}

  const QString& file() const { return m_file; }
  QString blobFolder() const { return m_root + QStringLiteral("/blobs"); }

  // The blob's file, only when it lies inside the folder once links are resolved.
  std::optional<QString> blobFile(const QString& blob) const {
    // canonicalFilePath is empty for something that does not exist, so a missing folder or blob
    // also gives nothing.
    const QString folder = QFileInfo(blobFolder()).canonicalFilePath();
    const QString canonical = QFileInfo(blobFolder() + QLatin1Char('/') + blob).canonicalFilePath();
    // The slash added to the folder matters: without it a sibling such as "blobs-old" would match
    // the prefix "blobs".
    if (folder.isEmpty() || canonical.isEmpty() || !canonical.startsWith(folder + QLatin1Char('/')))
      return std::nullopt;
    return canonical;
  }

  QString urlOf(const QString& path, const QString& token) const {
    return platform::files::downloadUrlOf(path, token);
  }

  std::optional<QString> pathOf(const QUrl& url) const {
    return platform::files::objectPathOfDownloadUrl(url);
  }

  // Worker thread: refuses the request unless the caller's ID token proves someone the rules let
  // do it. `size`: the new object's, for a write.
  void authorize(SqliteFile& db, StorageAccess access, const QString& path, const Caller& caller,
                 qint64 nowMicros, qint64 size = 0) {
    // With the backend's rights no token is looked at and the uid stays empty; the request's last
    // field tells the rules so.
    const bool backend = m_rights == Rights::Backend;
    StorageRequest request{
        access, path, backend ? QString() : Accounts(db, {}).callerUid(caller, nowMicros),
        false,  size, backend};
    // Looked up for writes alone, so for reads and deletes objectExists stays false whether or not
    // there is an object.
    if (access == StorageAccess::Write) request.objectExists = readRow(db, path).has_value();
    // Passed as a function, so the room is read only if the rules ask for its participants.
    checkStorageRequest(request, [this](const QString& roomId) { return participantsOf(roomId); });
  }

  bool handles(const QUrl& url) const override { return platform::files::isDownloadUrl(url); }

  // Answers with a status instead of throwing an Error: 404 when the path or its contents cannot
  // be found, 403 for a missing or different token, 503 when the database raises an Error, and 200
  // with an open device to read from.
  Download fetch(const QUrl& url) const override {
    const auto path = pathOf(url);
    if (!path) return {404, {}, {}, {}};
    const QString token = QUrlQuery(url).queryItemValue(QStringLiteral("token"));
    if (token.isEmpty()) return {403, {}, {}, {}};
    try {
      // Held while the serving connection is opened or used, since fetches share it. The first
      // fetch opens it and later ones reuse it.
      QMutexLocker lock(&m_serveMutex);
      if (!m_serveDb) {
        m_serveDb = std::make_unique<SqliteFile>(m_file);
        setUpSchema(*m_serveDb);
      }
      const auto row = readRow(*m_serveDb, *path);
      if (!row) return {404, {}, {}, {}};
      if (!sameSecret(row->token, token)) return {403, {}, {}, {}};
      if (m_serveDb->postgres()) {
        auto bytes = databaseBlob(*m_serveDb, row->blob);
        // The contents are already in memory, so other fetches need not wait while this reply is
        // put together.
        lock.unlock();
        if (!bytes) return {404, {}, {}, {}};
        auto buffer = std::make_shared<QBuffer>();
        buffer->setData(std::move(*bytes));
        buffer->open(QIODevice::ReadOnly);
        // Released from the thread that ran the fetch, like the file below, so the reply can use
        // it on its own thread.
        buffer->moveToThread(nullptr);
        return {200, std::move(buffer), row->metadata.contentType, row->metadata.cacheControl};
      }
      // The row is a copy, so the connection is no longer needed while the file is found and
      // opened.
      lock.unlock();
      const auto blob = blobFile(row->blob);
      auto file = std::make_shared<QFile>(blob.value_or(QString()));
      // The blob is tested first, so the QFile made with an empty name is never opened.
      if (!blob || !file->open(QIODevice::ReadOnly)) return {404, {}, {}, {}};
      // Read on the reply's thread; a file raises no events, so it belongs to no thread. An upload
      // that replaces the object meanwhile leaves these bytes readable until the file is closed.
      file->moveToThread(nullptr);
      return {200, std::move(file), row->metadata.contentType, row->metadata.cacheControl};
    } catch (const Error&) {
      return {503, {}, {}, {}};
    }
  }

 private:
  // Worker thread: read with the backend's own rights, as the rules need. Every write checks its
  // request once before its transaction, so the documents' connection is opened there: opening it
  // inside would wait on that transaction's own write lock.
  QStringList participantsOf(const QString& roomId) {
    // No declared indexes: the store's own connections build those.
    if (!m_documents)
      m_documents = std::make_unique<Database>(m_file, SqliteFile::Access::ReadWrite,
                                               QByteArrayLiteral("{}"));
    // Entries that are not strings are passed over, and a participants field that is not an array
    // gives an empty list, so the rules then see nobody in the room.
    QStringList uids;
    const auto room = m_documents->get(QStringLiteral("rooms/") + roomId);
    for (const auto& participant : room.data.value(QStringLiteral("participants")).toArray()) {
      if (participant.isString()) uids.append(participant.toString());
    }
    return uids;
  }

  const Rights m_rights;
  const QString m_file;
  const QString m_root;
  std::unique_ptr<Database> m_documents;  // worker thread only
  // Guards m_serveDb. Both are mutable because fetch is const and still opens and uses the
  // connection.
  mutable QMutex m_serveMutex;
  // Separate from the worker's connection, so a download does not queue behind an upload on the
  // worker.
  mutable std::unique_ptr<SqliteFile> m_serveDb;
};

// The worker's initializer reads m_core->file(), so m_core must be declared before m_worker in the
// class.
FileStore::FileStore(QString backendFile, Rights rights)
    : m_core(std::make_shared<Core>(std::move(backendFile), rights)),
      m_worker(std::make_unique<SerialWorker>(m_core->file(),
                                              [](SqliteFile& db) { setUpSchema(db); })) {}

FileStore::~FileStore() = default;

// Where blobs are kept as files. The folder is made by the first upload that needs it, and uploads
// on PostgreSQL do not use it.
QString FileStore::folder() const {
  return m_core->blobFolder();
}

// An upload with an empty progress function, for which nothing is posted to the interface thread.
QCoro::Task<ObjectMetadata> FileStore::put(Caller caller, QString path,
                                           std::optional<QByteArray> bytes, QString sourceFile,
                                           SettableMetadata metadata) {
  return putWithProgress(std::move(caller), std::move(path), std::move(bytes),
                         std::move(sourceFile), std::move(metadata), {});
}

// Takes the contents from bytes when it holds a value, even an empty one, and otherwise from
// sourceFile. The job checks the rules, stores a new blob, then switches the row to it. The
// coroutine waits for that and settles the progress reports.
QCoro::Task<ObjectMetadata> FileStore::putWithProgress(Caller caller, QString path,
                                                       std::optional<QByteArray> bytes,
                                                       QString sourceFile,
                                                       SettableMetadata metadata,
                                                       platform::files::UploadProgress progress) {
  // Checked before a job is queued, so a bad path costs the worker nothing. The exception is
  // raised inside the coroutine and reaches the caller when the task is awaited.
  platform::files::checkObjectPath(path);
  const qint64 now = clock().nowMicros();
  auto core = m_core;
  // The pieces are told on the interface thread, and none once the put has ended; only the
  // interface thread reads or writes what has been told.
  struct Told {
    bool ended = false;
    qint64 sent = -1;
  };
  const auto told = std::make_shared<Told>();
  // Called on the worker thread. It only posts the numbers, so progress itself runs on the
  // application object's thread and a slow one does not hold up the writing.
  const auto tell = [progress, told](qint64 sent, qint64 total) {
    if (!progress) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [progress, told, sent, total] {
          // Calls may still be queued when the put ends; this drops them, so progress is not
          // called after the caller has its result.
          if (told->ended) return;
          told->sent = sent;
          progress(sent, total);
        },
        Qt::QueuedConnection);
  };
  auto job = m_worker->run<ObjectMetadata>([=](SqliteFile& db) {
    // Checked before the bytes are stored, so a refused upload copies nothing; checked again with
    // the stored size in the transaction that writes the row, which is what decides.
    busyAsRetryLimit([&] {
      // For a source file this is its size right now, which may still change, and 0 if it does not
      // exist. The later check uses the size really stored.
      core->authorize(db, StorageAccess::Write, path, caller, now,
                      bytes ? bytes->size() : QFileInfo(sourceFile).size());
    });
    // A new name for each upload, so the present object's contents are left untouched until the
    // row points elsewhere, and a failed upload leaves the old object whole.
    const QString blob = randomHex(16);
    const bool inDatabase = db.postgres() != nullptr;
    QString target;
    qint64 size = 0;
    // On PostgreSQL the contents are held in memory whole and inserted in one statement, so
    // progress is told once, at the end.
    if (inDatabase) {
      QByteArray data;
      if (bytes) {
        data = *bytes;
      } else {
        QFile source(sourceFile);
        if (!source.open(QIODevice::ReadOnly))
          throw Error(errc::kUnknown, QStringLiteral("cannot read the bytes of \"%1\"").arg(path));
        data = source.readAll();
      }
      size = data.size();
      busyAsRetryLimit([&] {
        db.transaction([&] {
          db.prepare("INSERT INTO storage_blobs(blob, data) VALUES(?1, ?2)")
              .bind(1, blob)
              .bind(2, data)
              .run();
        });
      });
      tell(size, size);
    } else {
      platform::makeOwnerOnlyFolder(core->blobFolder());
      target = core->blobFolder() + QLatin1Char('/') + blob;
      // Written under another name and renamed when complete, so a blob under its final name is
      // never half written.
      const QString partial = target + QStringLiteral(".partial");
      QFile out(partial);
      // Access is narrowed to the owner while the file is still empty, before contents go in. From
      // here on the first failure makes written false and skips the remaining steps.
      bool written = out.open(QIODevice::WriteOnly) && platform::makeOwnerOnly(out);
      if (bytes) {
        written = written && writeInPieces(*bytes, out, tell);
      } else {
        QFile source(sourceFile);
        written = written && source.open(QIODevice::ReadOnly) && copyInPieces(source, out, tell);
      }
      // Pushes out what QFile still buffers, so a write error shows here, before the rename.
      written = written && out.flush();
      out.close();
      if (!written || !QFile::rename(partial, target)) {
        QFile::remove(partial);
        throw Error(errc::kUnknown, QStringLiteral("cannot store the bytes of \"%1\"").arg(path));
      }
      // Measured on the stored file, because the source may have changed since the first check.
      // The rules and the row both use this number.
      size = QFileInfo(target).size();
    }
    // Filled in the transaction but used after it: a rollback could not bring back a deleted file.
    QString oldBlob;
    ObjectMetadata stored;
    try {
      busyAsRetryLimit([&] {
        db.transaction([&] {
          stored.size = size;
          core->authorize(db, StorageAccess::Write, path, caller, now, stored.size);
          const auto old = readRow(db, path);
          stored.fullPath = path;
          stored.name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
          stored.contentType = metadata.contentType.isEmpty()
                                   ? QString::fromLatin1(kDefaultContentType)
                                   : metadata.contentType;
          stored.cacheControl = metadata.cacheControl;
          stored.customMetadata = metadata.customMetadata;
          // A replacement keeps the creation time and counts the generation up. A first upload at
          // time 100 gives created 100, updated 100, generation 1; another at 250 gives created
          // 100, updated 250, generation 2.
          stored.timeCreatedMicros = old ? old->metadata.timeCreatedMicros : now;
          stored.updatedMicros = now;
          stored.generation = old ? old->metadata.generation + 1 : 1;
          // The download token survives a new upload, so URLs handed out stay usable.
          const QString token = old ? old->token : randomHex(24);
          if (old) oldBlob = old->blob;
          // One statement both creates and replaces. The update list leaves out created_us and
          // token, so an existing row keeps its own. A new column has to be added to the list too
          // if uploads should change it.
          db.prepare(
                "INSERT INTO storage_objects(path, blob, size, content_type, cache_control, "
                "custom_metadata,"
                " created_us, updated_us, generation, token) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                "?8, ?9, ?10)"
                " ON CONFLICT(path) DO UPDATE SET blob = excluded.blob, size = excluded.size,"
                " content_type = excluded.content_type, cache_control = excluded.cache_control,"
                " custom_metadata = excluded.custom_metadata, updated_us = excluded.updated_us,"
                " generation = excluded.generation")
              .bind(1, path)
              .bind(2, blob)
              .bind(3, stored.size)
              .bind(4, stored.contentType)
              .bind(5, stored.cacheControl)
              .bind(6, encodeCustom(stored.customMetadata))
              .bind(7, stored.timeCreatedMicros)
              .bind(8, stored.updatedMicros)
              .bind(9, stored.generation)
              .bind(10, token)
              .run();
          // In the same transaction as the row, so the old contents go only if the row's change is
          // committed.
          if (inDatabase && !oldBlob.isEmpty()) removeDatabaseBlob(db, oldBlob);
        });
      });
    } catch (...) {
      // The row was not switched, so nothing refers to the new blob and it would stay behind
      // unused. The first error is then passed on.
      if (inDatabase) {
        removeDatabaseBlob(db, blob);
      } else {
        QFile::remove(target);
      }
      throw;
    }
    // The row now names the new blob, so the old file can go. blobFile gives nothing if it is
    // already missing, and the put still succeeds.
    if (!inDatabase && !oldBlob.isEmpty()) {
      if (const auto file = core->blobFile(oldBlob)) QFile::remove(*file);
    }
    return stored;
  });
  std::optional<ObjectMetadata> stored;
  // The exception is kept rather than passed straight on, because ended has to be set after a
  // failure as well as a success.
  std::exception_ptr failed;
  try {
    stored = co_await job;
  } catch (...) {
    failed = std::current_exception();
  }
  told->ended = true;
  if (failed) std::rethrow_exception(failed);
  // The whole is told even when the end came before the last piece's word.
  if (progress && told->sent < stored->size) progress(stored->size, stored->size);
  co_return *stored;
}

QCoro::Task<ObjectMetadata> FileStore::metadata(Caller caller, QString path) {
  platform::files::checkObjectPath(path);
  const qint64 now = clock().nowMicros();
  auto core = m_core;
  auto job = m_worker->run<ObjectMetadata>([=](SqliteFile& db) {
    return busyAsRetryLimit([&] {
      // The rules come before the lookup, so a caller they refuse gets the refusal and does not
      // learn whether the object exists.
      core->authorize(db, StorageAccess::Read, path, caller, now);
      const auto row = readRow(db, path);
      if (!row) throw notFound(path);
      return row->metadata;
    });
  });
  co_return co_await job;
}

QCoro::Task<QString> FileStore::downloadUrl(Caller caller, QString path) {
  platform::files::checkObjectPath(path);
  const qint64 now = clock().nowMicros();
  auto core = m_core;
  auto job = m_worker->run<QString>([=](SqliteFile& db) {
    return busyAsRetryLimit([&] {
      core->authorize(db, StorageAccess::Read, path, caller, now);
      const auto row = readRow(db, path);
      if (!row) throw notFound(path);
      // The token is the row's own, so asking again gives the same URL, also after a new upload to
      // the path. Deleting the object ends it: a later upload there draws a new token.
      return core->urlOf(path, row->token);
    });
  });
  co_return co_await job;
}

// Deletes the row first and its contents after. An object that is not there is an error, not a
// silent success.
QCoro::Task<> FileStore::remove(Caller caller, QString path) {
  platform::files::checkObjectPath(path);
  const qint64 now = clock().nowMicros();
  auto core = m_core;
  auto job = m_worker->run<void>([=](SqliteFile& db) {
    QString blob;
    busyAsRetryLimit([&] {
      // Refuses early and opens the documents' connection if the rules need it, before the
      // transaction takes its lock. The check inside the transaction is the one that decides.
      core->authorize(db, StorageAccess::Delete, path, caller, now);
      db.transaction([&] {
        core->authorize(db, StorageAccess::Delete, path, caller, now);
        const auto row = readRow(db, path);
        if (!row) throw notFound(path);
        // Carried out of the transaction, since the row that named the file is gone by the time
        // the file is removed.
        blob = row->blob;
        db.prepare("DELETE FROM storage_objects WHERE path = ?1").bind(1, path).run();
        if (db.postgres()) removeDatabaseBlob(db, blob);
      });
    });
    // On PostgreSQL the contents went together with the row. A file is removed only here, after
    // the commit, so a rollback never leaves a row without its contents.
    if (db.postgres()) return;
    if (const auto file = core->blobFile(blob)) QFile::remove(*file);
  });
  co_await job;
}

std::optional<QString> FileStore::pathOfUrl(const QUrl& url) const {
  return m_core->pathOf(url);
}

// Shares ownership of Core, so a server handed out goes on working after this FileStore is
// destroyed.
std::shared_ptr<DownloadServer> FileStore::downloadServer() const {
  return m_core;
}

// Goes through fetch, so the URL needs its token just as a download does. Any answer but 200 gives
// nothing, while an empty object gives an empty array. The contents are read into memory whole.
std::optional<QByteArray> FileStore::storedBytes(const QString& url) const {
  const auto server = downloadServer();
  if (!server || !server->handles(QUrl(url))) return std::nullopt;
  const auto download = server->fetch(QUrl(url));
  if (download.status != 200 || !download.body) return std::nullopt;
  return download.body->readAll();
}

}  // namespace mrv::backend
