/*
 * Serves one client over a WebSocket: it takes JSON requests, runs them against the embedded
 * store, accounts, functions, files and push queue, and answers each under the id it came with. A
 * text frame passes the rate limits in onText, then handle applies what changes the connection's
 * state at once, and answer runs the rest as a coroutine that may finish after later messages or
 * after the connection itself. The requests share the connection's token, which the store reads
 * through the identity object. Live query events go through sendEvent, which holds them back while
 * a commit of this connection is being applied, so that they can be stamped with the newest
 * applied commit and leave before that commit's answer. Uploads live on disk as a pair of files
 * instead of in the connection, so they can go on over another one.
 */
#include "server/server_connection.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>
#include <QWebSocket>

#include "backend/access_rules.h"
#include "backend/config_table.h"
#include "backend/embedded_auth.h"
#include "backend/file_store.h"
#include "backend/function_host.h"
#include "backend/password_hash.h"
#include "backend/push_queue.h"
#include "backend/sqlite_backend.h"
#include "backend/storage_rules.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/off_thread.h"
#include "platform/caller_identity.h"
#include "platform/files/file_storage.h"
#include "platform/owner_only_files.h"
#include "platform/remote/wire.h"
#include "platform/store/document_limits.h"
#include "server/server.h"
#include "server/server_core.h"

namespace mrv::server {

using namespace platform::remote;
using platform::store::Write;

namespace {

// WebSocket close codes (RFC 6455).
constexpr int kClosePolicy = 1008;
constexpr int kCloseUnsupported = 1003;
constexpr int kCloseGoingAway = 1001;

// A connection the server closes that does not finish the closing handshake in this time (its
// client does not read) is dropped, and what waits to be sent to it with it.
constexpr Millis kCloseHandshakeWait{10'000};

// A commit's id is kept with it; the client's are 36 characters long.
constexpr qsizetype kMaxCommitIdLength = 128;

// The largest piece of a file one download request answers with.
constexpr qint64 kMaxDownloadPiece = 4 * 1024 * 1024;

// Being noreturn, it can end a coroutine such as run or runFiles where no request matched, with no
// co_return after it. The error travels to handle or answer, which encode it as the reply.
[[noreturn]] void refuse(const char* code, const QString& message) {
  throw Error(QLatin1String(code), message);
}

// A piece of an upload, in bytes: what fits a message of the connection's limit once in base64,
// with room for the rest of the message.
qint64 uploadPiece(qint64 maxMessageBytes) {
  // For a limit of 1,048,576 bytes: 1,048,576 - 4,096 = 1,044,480, and three quarters of that is
  // 783,360 bytes, which base64 turns back into 1,044,480 characters. Dividing by 4 before
  // multiplying by 3 keeps the piece a multiple of 3, so its base64 has no padding. The clamp
  // bounds the result to between 1,024 bytes and 1 MiB, whatever the limit.
  constexpr qint64 kMost = 1024 * 1024;
  constexpr qint64 kRoom = 4096;
  return std::clamp<qint64>((maxMessageBytes - kRoom) / 4 * 3, 1024, kMost);
}

// An upload under way: who started it, for which object, and how large it will be.
struct Upload {
  QString part;  // the bytes so far
  QString info;  // this, as JSON
  QString uid;
  QString path;
  // The whole object's size as declared at the start. writePiece refuses bytes beyond it and
  // "finish" wants exactly this many.
  qint64 size = 0;
  QJsonObject metadata;
};

// Reads an upload back from its JSON file on each request, so nothing about it is kept in memory.
// `caller` must be a verified, non-empty uid: a JSON file that does not parse yields an empty uid,
// which then matches nobody. A malformed id, an unknown one and another member's all get the same
// answer, so the reply does not tell which ids exist.
Upload uploadOf(const QString& folder, const QJsonObject& message, const QString& caller) {
  const QString id = textField(message, "upload");
  static const QRegularExpression kId(QStringLiteral("^[0-9a-f]{32}$"));
  Upload upload{folder + QLatin1Char('/') + id + QStringLiteral(".part"),
                folder + QLatin1Char('/') + id + QStringLiteral(".json")};
  QFile in(upload.info);
  // The pattern is tested before the open, and the || stops there: an id such as "../x" does not
  // reach the file system, though the paths above were already built from it.
  if (!kId.match(id).hasMatch() || !in.open(QIODevice::ReadOnly))
    refuse(errc::kNotFound, QStringLiteral("no such upload"));
  const QJsonObject info = QJsonDocument::fromJson(in.readAll()).object();
  upload.uid = info.value(QStringLiteral("uid")).toString();
  upload.path = info.value(QStringLiteral("path")).toString();
  // Kept as text, as keepUpload's info has it. Text that is no number gives 0, and writePiece then
  // takes no bytes for the upload.
  upload.size = info.value(QStringLiteral("size")).toString().toLongLong();
  upload.metadata = info.value(QStringLiteral("metadata")).toObject();
  // Another member's upload is as good as none.
  if (upload.uid != caller) refuse(errc::kNotFound, QStringLiteral("no such upload"));
  return upload;
}

// Creates the pair of files an upload consists of: the JSON that describes it and an empty part
// file for the bytes. The empty file matters, since its size is what writePiece takes as the next
// offset, and its time is what the removal of idle uploads looks at.
void keepUpload(const QString& folder, const QString& id, const QJsonObject& info) {
  platform::makeOwnerOnlyFolder(folder);
  QFile out(folder + QLatin1Char('/') + id + QStringLiteral(".json"));
  QFile part(folder + QLatin1Char('/') + id + QStringLiteral(".part"));
  // The order counts: the JSON file is made owner-only before the uid, path and metadata are
  // written to it. Any step that fails ends the chain and the start is refused.
  if (!out.open(QIODevice::WriteOnly) || !platform::makeOwnerOnly(out) ||
      out.write(QJsonDocument(info).toJson(QJsonDocument::Compact)) < 0 ||
      !part.open(QIODevice::WriteOnly) || !platform::makeOwnerOnly(part))
    refuse(errc::kUnavailable, QStringLiteral("the upload cannot be kept"));
  part.close();
  markUploadActive(part.fileName());
}

// Adds what of `bytes` (at `offset`) the upload does not hold yet; what it holds now.
qint64 writePiece(const Upload& upload, qint64 offset, const QByteArray& bytes) {
  // The file's size is the only record of progress. With 100 bytes held, a piece of 100 bytes at
  // offset 60 skips its first 40, appends 60 and returns 160. A piece at offset 0 with 50 bytes
  // leaves nothing to add and returns 100, so a resend succeeds. A caller must keep other writers
  // of the same upload out between the size being read and the write.
  QFile part(upload.part);
  if (!part.open(QIODevice::ReadWrite)) refuse(errc::kNotFound, QStringLiteral("no such upload"));
  const qint64 held = part.size();
  // A piece sent again (its answer was lost) is not written twice; one past what is held would
  // leave a gap.
  if (offset > held)
    refuse(errc::kFailedPrecondition,
           QStringLiteral("the upload holds %1 bytes; a piece at %2 leaves a gap")
               .arg(held)
               .arg(offset));
  const QByteArray rest = bytes.mid(held - offset);
  // Checked before anything is written, so a refused piece leaves the file as it was and the
  // client can still send a right one.
  if (held + rest.size() > upload.size)
    refuse(errc::kInvalidArgument, QStringLiteral("the upload outgrows its size"));
  // Flushed here so that a write the disk refuses is reported to the client instead of being
  // counted as held.
  if (!rest.isEmpty() && (!part.seek(held) || part.write(rest) != rest.size() || !part.flush()))
    refuse(errc::kUnavailable, QStringLiteral("the upload cannot be kept"));
  // Closed before the time is set, so that no write through this handle comes after the stamp and
  // replaces it.
  part.close();
  markUploadActive(upload.part);
  return held + rest.size();
}

QString documentPath(const QJsonObject& message) {
  const QString path = textField(message, "path");
  if (!platform::store::isValidDocumentPath(path))
    refuse(errc::kInvalidArgument, QStringLiteral("not a document path: %1").arg(path));
  return path;
}

// Decoding gives the shape and validate() judges it; both run before the store sees the query, for
// single queries, counts and listens alike.
platform::store::QueryShape checkedQuery(const QJsonObject& message) {
  platform::store::QueryShape query = decodeQuery(message.value(QStringLiteral("query")));
  query.validate();
  return query;
}

// What the client API checks before a commit, checked again here: the client is not trusted.
QList<Write> checkedWrites(const QJsonObject& message) {
  QList<Write> writes = decodeWrites(message.value(QStringLiteral("writes")));
  if (writes.size() > platform::store::kMaxWritesPerCommit)
    refuse(errc::kInvalidArgument, QStringLiteral("too many writes in one commit"));
  // All writes are checked before any is handed on, so one bad write refuses the whole commit and
  // nothing of it is applied.
  for (const Write& w : writes) {
    if (!platform::store::isValidDocumentPath(w.path))
      refuse(errc::kInvalidArgument, QStringLiteral("not a document path: %1").arg(w.path));
    // The document id is refused in a mask because it is part of the document's path and not a
    // field that a write could change.
    for (const auto& field : w.mask)
      if (!field.isValid() || field.isDocumentId())
        refuse(errc::kInvalidArgument, QStringLiteral("bad field path in %1").arg(w.path));
    // The other kinds of write skip the document check; it looks at the path together with the
    // data that a Set or Patch brings.
    if (w.kind == Write::Kind::Set || w.kind == Write::Kind::Patch)
      platform::store::checkDocument(w.path, w.data);
  }
  return writes;
}

}  // namespace

// Sets the time from clock() and not from the file system, because removeAbandonedUploads compares
// it with a cut-off from that same clock. If the two came from different clocks, uploads could be
// removed too early or too late.
void markUploadActive(const QString& partFile) {
  QFile part(partFile);
  if (part.open(QIODevice::ReadWrite))
    part.setFileTime(QDateTime::fromMSecsSinceEpoch(clock().nowMillis(), Qt::UTC),
                     QFileDevice::FileModificationTime);
}

// Removes the uploads in `folder` that got no piece for longer than `maxIdle` and returns how many
// it went through with. With an idle limit of 1,000 ms and a clock at 5,000, the cut-off is 4,000:
// a last piece at 4,000 stays, one at 3,999 goes. A missing folder lists no files and gives 0.
int removeAbandonedUploads(const QString& folder, Millis maxIdle, QMutex& lock) {
  const qint64 cutOffMillis = clock().nowMillis() - maxIdle.count();
  int removed = 0;
  const QFileInfoList infos = QDir(folder).entryInfoList({QStringLiteral("*.json")}, QDir::Files);
  for (const QFileInfo& info : infos) {
    // Taken anew for each upload, so a piece that waits for the lock waits for one removal and not
    // for the whole sweep. The time is read under it, so a piece written just before is seen.
    const QMutexLocker locked(&lock);
    const QString part =
        info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".part");
    // The bytes' time is the last piece's; an upload whose bytes are gone counts from its start.
    const QFileInfo bytes(part);
    const QDateTime last = bytes.exists() ? bytes.lastModified() : info.lastModified();
    if (last.toMSecsSinceEpoch() >= cutOffMillis) continue;
    // The bytes go first: the sweep finds uploads by their JSON files, so if it stops between the
    // two removals, the next sweep still finds this one. A part file left without its JSON would
    // not be listed again.
    QFile::remove(part);
    QFile::remove(info.filePath());
    ++removed;
  }
  return removed;
}

// The member a connection's ID token proves, as the embedded services ask for it: each service
// verifies the token itself, so a token that proves nobody (or no longer does) is refused by the
// same code as in the app.
class ConnectionIdentity final : public platform::CallerIdentity {
 public:
  // Replaced by setToken when the client signs in, changes its token or signs out. The store
  // shares this object, so it sees the new token without being rebuilt. Empty means signed out.
  QString token;
  QCoro::Task<platform::Caller> currentCaller() override {
    // The uid is the services' to find from the token; a non-empty one only says "signed in".
    co_return platform::Caller{token.isEmpty() ? QString() : QStringLiteral("?"), token};
  }
  // The same answer as currentCaller without a coroutine, for the services that take the caller as
  // an argument. It is a copy, so a request keeps the token it was started with even if the
  // connection's changes.
  platform::Caller caller() const {
    return {token.isEmpty() ? QString() : QStringLiteral("?"), token};
  }
};

// The limits are read through m_core because `core` has been moved from by then, so m_core must
// stay declared before the two rates. The byte allowance is at least one message of the largest
// size: with 1,000 bytes a second over 10 seconds it would be 10,000, and a permitted message of
// 1,000,000 could otherwise not pass at all.
ServerConnection::ServerConnection(QWebSocket* socket, std::shared_ptr<ServerCore> core,
                                   QObject* parent)
    : QObject(parent),
      m_socket(socket),
      m_core(std::move(core)),
      m_identity(std::make_shared<ConnectionIdentity>()),
      m_rate(m_core->limits.messagesPerSecond, m_core->limits.messageBurst),
      m_byteRate(m_core->limits.bytesPerSecond,
                 std::max(m_core->limits.bytesPerSecond * m_core->limits.byteWindowSeconds,
                          double(m_core->limits.maxMessageBytes))) {
  // The connection owns the socket from here on, and the socket goes with it.
  socket->setParent(this);
  socket->setMaxAllowedIncomingMessageSize(quint64(m_core->limits.maxMessageBytes));
  socket->setMaxAllowedIncomingFrameSize(quint64(m_core->limits.maxMessageBytes));
  // Each message in one frame, as the client's: Qt's WebSockets refuse a message whose frames
  // split a character (1007), which a large event in CJK or emoji would otherwise do.
  socket->setOutgoingFrameSize(socket->maxOutgoingFrameSize());
  connect(socket, &QWebSocket::textMessageReceived, this, &ServerConnection::onText);
  // Counts what the network took (the TLS socket's own count of what waits says nothing of it).
  connect(socket, &QWebSocket::bytesWritten, this,
          [this](qint64 written) { m_queuedBytes = std::max<qint64>(0, m_queuedBytes - written); });
  connect(socket, &QWebSocket::binaryMessageReceived, this, [this] {
    close(kCloseUnsupported, QStringLiteral("binary frames are not part of the protocol"));
  });
  // Reached when the client leaves as well as after close or abort, so it repeats close's clean-up
  // for a connection that close did not end. m_closing is set first, so nothing that still runs
  // sends to the gone socket, and closed() comes last, when the listens and timers are already
  // dropped.
  connect(socket, &QWebSocket::disconnected, this, [this] {
    m_closing = true;
    m_listens.clear();
    m_receivers.clear();
    m_idle.cancel();
    m_dropAfterClose.cancel();
    emit closed();
  });
  restartIdleTimer();
}

// Requests still under way hold their own reference to this flag and look at it when they resume,
// before they touch the connection. Without it, a request that outlives its client would use a
// destroyed object.
ServerConnection::~ServerConnection() {
  *m_alive = false;
}

void ServerConnection::close(int code, const QString& why) {
  // The first reason to close wins; a later one is ignored, so the client gets one close code and
  // the handshake timer is not started over.
  if (m_closing || !m_socket) return;
  m_closing = true;
  m_listens.clear();
  m_receivers.clear();
  m_idle.cancel();
  m_socket->close(QWebSocketProtocol::CloseCode(code), why);
  // abort() ends the connection without the handshake. The disconnected handler cancels this timer
  // if the client answers in time.
  m_dropAfterClose = clock().singleShot(kCloseHandshakeWait, [this] {
    if (m_socket) m_socket->abort();
  });
}

// Called at the start and for each message that passes the rate limits; the new timer takes the
// place of the previous one. Events sent to the client do not extend the time, so a client that
// merely listens has to send something, such as "ping", to stay connected.
void ServerConnection::restartIdleTimer() {
  m_idle = clock().singleShot(m_core->limits.idleTimeout,
                              [this] { close(kCloseGoingAway, QStringLiteral("idle")); });
}

void ServerConnection::send(const QJsonObject& message) {
  if (!m_socket || m_closing || m_tooSlow) return;
  // One message goes however large it is; what comes while more than the bound waits is not
  // kept: the connection closes, on the next turn, out of the listen or step that sends.
  if (m_queuedBytes > m_core->limits.maxQueuedBytes) {
    // Set at once, because the close comes later: until then further sends are dropped here
    // without queuing a second close or logging again.
    m_tooSlow = true;
    qWarning().noquote() << "server: closing a connection that reads too slowly;" << m_queuedBytes
                         << "bytes wait to be sent to it";
    QMetaObject::invokeMethod(
        this,
        [this] {
          close(kCloseReadsTooSlowly,
                QStringLiteral("the client reads too slowly; reconnect to resume"));
        },
        Qt::QueuedConnection);
    return;
  }
  const QByteArray frame = toFrame(message);
  m_queuedBytes += frame.size();
  m_socket->sendTextMessage(QString::fromUtf8(frame));
}

// Sends an event of a live query or document now, or keeps it while a commit of this connection is
// applying, since it cannot yet be told which commit id the event belongs with. At most one event
// is held for each listen; a newer one replaces or absorbs it.
void ServerConnection::sendEvent(qint64 listenId, QJsonObject event) {
  if (m_commitsApplying == 0) {
    if (!m_lastCommitId.isEmpty()) event.insert(QStringLiteral("commit"), m_lastCommitId);
    send(event);
    return;
  }
  const auto held = m_held.find(listenId);
  // The order records where each listen first had something to say, and a later event for the same
  // listen keeps that place.
  if (held == m_held.end()) {
    m_heldOrder.push_back(listenId);
    m_held.emplace(listenId, std::move(event));
    return;
  }
  // A query's events merge: the newest result's paths, and every document that changed since the
  // last event sent (the client keeps only those the paths name).
  const QString docs = QStringLiteral("docs");
  // For example, held documents a1 and b1 with new ones b2 and c1 merge to a1, b2, c1. Dropping a1
  // would lose a change, since the client has not been sent it and the newer event does not repeat
  // it. An event without "docs", that of a single document, is complete in itself and simply
  // replaces the older one.
  if (event.contains(docs)) {
    QJsonArray merged;
    QSet<QString> newer;
    for (const auto& d : event.value(docs).toArray())
      newer.insert(d.toObject().value(QStringLiteral("path")).toString());
    for (const auto& d : held->second.value(docs).toArray())
      if (!newer.contains(d.toObject().value(QStringLiteral("path")).toString())) merged.append(d);
    for (const auto& d : event.value(docs).toArray()) merged.append(d);
    event.insert(docs, merged);
  }
  held->second = std::move(event);
}

void ServerConnection::sendHeld() {
  // The list is emptied before the loop. An id can be in it twice, when a listen was ended and its
  // id used again while commits were applying: the first turn sends the event and removes it, the
  // second finds none.
  for (const qint64 listenId : std::exchange(m_heldOrder, {})) {
    const auto held = m_held.find(listenId);
    if (held == m_held.end()) continue;  // the listen ended meanwhile (or was sent already)
    QJsonObject event = std::move(held->second);
    m_held.erase(held);
    // After a failed commit this is still the id of the last one that succeeded, which is right
    // for what the event shows.
    if (!m_lastCommitId.isEmpty()) event.insert(QStringLiteral("commit"), m_lastCommitId);
    send(event);
  }
}

void ServerConnection::onText(const QString& text) {
  if (m_closing) return;
  // Messages are counted before the text is converted, so a flood of small ones costs little, and
  // bytes after it, on the UTF-8 size. Neither refused message restarts the idle timer.
  if (!m_rate.take()) {
    close(kClosePolicy, QStringLiteral("too many messages"));
    return;
  }
  const QByteArray bytes = text.toUtf8();
  if (!m_byteRate.take(double(bytes.size()))) {
    close(kClosePolicy, QStringLiteral("too many bytes"));
    return;
  }
  restartIdleTimer();
  QJsonObject message;
  try {
    message = fromFrame(bytes);
    // Both fields are read here just for their checks. A message without a usable id cannot be
    // answered with an error, so the connection is closed instead, and handle can read the id
    // outside its try block.
    integerField(message, "id");
    textField(message, "op");
  } catch (const Error&) {
    close(kClosePolicy, QStringLiteral("malformed message"));
    return;
  }
  handle(message);
}

void ServerConnection::handle(const QJsonObject& message) {
  const qint64 id = integerField(message, "id");
  const QString op = message.value(QStringLiteral("op")).toString();
  // These change the connection's state and must take effect before the next message is read.
  try {
    // The token is in place before the next message is read, though its verification runs later,
    // in run. A client can therefore send "auth" and a request right after it without waiting for
    // the answer.
    if (op == QLatin1String("auth")) {
      setToken(message.value(QStringLiteral("idToken")).toString());
    } else if (op == QLatin1String("listen")) {
      listen(message);
    } else if (op == QLatin1String("unlisten")) {
      // Ending an unknown listen does nothing. The held event goes too, so that nothing is sent
      // for the listen after this; its id may stay in m_heldOrder, where sendHeld passes over it.
      m_listens.erase(integerField(message, "listen"));
      m_held.erase(integerField(message, "listen"));
    } else if (op == QLatin1String("push.receive")) {
      receivePushes(message);
    } else if (op == QLatin1String("push.stop")) {
      m_receivers.erase(integerField(message, "receiver"));
    }
  } catch (const Error& e) {
    // Answered and done: returning here keeps the request from also getting the success that
    // answer would send for these operations.
    send({{QStringLiteral("id"), QString::number(id)}, {QStringLiteral("error"), encodeError(e)}});
    return;
  }
  spawn(answer(id, message), QStringLiteral("server request"));
}

// Turns one request into one reply, a result or an error. The message is taken by value because
// the coroutine outlives the caller's copy, and the connection itself may be gone when the work
// ends; then the reply is dropped.
QCoro::Task<> ServerConnection::answer(qint64 id, QJsonObject message) {
  const auto alive = m_alive;
  QJsonObject reply;
  reply.insert(QStringLiteral("id"), QString::number(id));
  try {
    QCoro::Task<QJsonValue> work = run(message.value(QStringLiteral("op")).toString(), message);
    const QJsonValue result = co_await std::move(work);
    reply.insert(QStringLiteral("result"), result);
  } catch (const Error& e) {
    reply.insert(QStringLiteral("error"), encodeError(e));
  } catch (const std::exception&) {
    // Nothing of an unexpected failure's text reaches the client.
    reply.insert(QStringLiteral("error"),
                 encodeError(Error(QLatin1String(errc::kInternal), QStringLiteral("internal"))));
  }
  if (*alive) send(reply);
}

// The connection's own view of the backend, made on first use, so a client that touches no
// documents opens none. The connections take the store threads in turn: with three threads, the
// first four get 0, 1, 2 and 0.
backend::SqliteBackend& ServerConnection::store() {
  if (!m_store) {
    const auto& threads = m_core->storeThreads;
    m_store = std::make_shared<backend::SqliteBackend>(
        m_core->backendFile, m_identity, m_core->rules,
        threads[m_core->nextStoreThread++ % threads.size()]);
  }
  return *m_store;
}

void ServerConnection::setToken(const QString& token) {
  // The same token again leaves the listens running. A different one ends them even when it
  // belongs to the same member, and the client has to listen again.
  if (token == m_identity->token) return;
  // The listens and push receivers were the previous member's: none outlives its member.
  m_listens.clear();
  m_held.clear();
  m_receivers.clear();
  m_identity->token = token;
}

// Dispatches one operation. Tasks are put in a named variable before they are awaited, here and in
// the methods below; keep to that form when adding one.
QCoro::Task<QJsonValue> ServerConnection::run(QString op, QJsonObject message) {
  const auto alive = m_alive;
  // handle has already done the work of these, or had nothing to do, so what remains is to confirm
  // it.
  if (op == QLatin1String("ping") || op == QLatin1String("listen") ||
      op == QLatin1String("unlisten") || op == QLatin1String("push.receive") ||
      op == QLatin1String("push.stop"))
    co_return QJsonValue::Null;
  if (op == QLatin1String("auth")) {
    QString uid;
    // Signed out is a valid state, answered with an empty uid. With a token, the accounts service
    // has to verify it, and a token it refuses gives an error here although setToken has stored
    // it.
    if (!m_identity->token.isEmpty()) {
      QCoro::Task<QString> verify = m_core->accounts->callerUid(m_identity->caller());
      uid = co_await std::move(verify);
    }
    QJsonObject out;
    out.insert(QStringLiteral("uid"), uid);
    co_return out;
  }
  if (op == QLatin1String("get")) {
    QCoro::Task<platform::store::DocumentData> get =
        store().getDocument(documentPath(message), platform::store::Source::Server);
    co_return encodeDocument(co_await std::move(get));
  }
  if (op == QLatin1String("query")) {
    QCoro::Task<QList<platform::store::DocumentData>> query =
        store().runQuery(checkedQuery(message), platform::store::Source::Server);
    co_return encodeDocuments(co_await std::move(query));
  }
  if (op == QLatin1String("count")) {
    QCoro::Task<qint64> count = store().runCount(checkedQuery(message));
    // Sent as text, like the other 64-bit values: a reader that keeps JSON numbers as doubles
    // would turn 9007199254740993 into 9007199254740992.
    co_return QString::number(co_await std::move(count));
  }
  if (op == QLatin1String("commit")) {
    QCoro::Task<QJsonValue> commit = runCommit(message);
    co_return co_await std::move(commit);
  }
  if (op == QLatin1String("call")) {
    const QString name = textField(message, "name");
    const QByteArray payload = textField(message, "payload").toUtf8();
    QCoro::Task<QByteArray> call = m_core->functions->invoke(m_identity->caller(), name, payload);
    co_return QString::fromUtf8(co_await std::move(call));
  }
  if (op == QLatin1String("config.fetch")) {
    QCoro::Task<QMap<QString, QString>> fetch = m_core->config->fetchPublished();
    const QMap<QString, QString> values = co_await std::move(fetch);
    QJsonObject out;
    for (auto it = values.begin(); it != values.end(); ++it) out.insert(it.key(), it.value());
    co_return out;
  }
  if (op.startsWith(QLatin1String("auth."))) {
    const QJsonObject args = objectField(message, "args");
    QCoro::Task<QJsonValue> call = runAuth(op.mid(5), args);
    co_return co_await std::move(call);
  }
  if (op.startsWith(QLatin1String("files."))) {
    QCoro::Task<QJsonValue> call = runFiles(op.mid(6), message);
    co_return co_await std::move(call);
  }
  if (op.startsWith(QLatin1String("push."))) {
    const platform::Caller caller = m_identity->caller();
    const auto device =
        decodeRecord<platform::messaging::DeviceToken>(message.value(QStringLiteral("device")));
    const QString topic = message.value(QStringLiteral("topic")).toString();
    auto& push = *m_core->push;
    // Stays empty for a push operation that is none of these, which then falls through to the
    // refusal at the end.
    std::optional<QCoro::Task<>> work;
    if (op == QLatin1String("push.register")) work.emplace(push.registerToken(caller, device));
    if (op == QLatin1String("push.unregister")) work.emplace(push.unregisterToken(caller, device));
    if (op == QLatin1String("push.subscribe")) work.emplace(push.subscribe(caller, device, topic));
    if (op == QLatin1String("push.unsubscribe"))
      work.emplace(push.unsubscribe(caller, device, topic));
    if (op == QLatin1String("push.ack"))
      work.emplace(push.acknowledge(caller, device, integerField(message, "seq")));
    if (work) {
      co_await std::move(*work);
      co_return QJsonValue::Null;
    }
  }
  refuse(errc::kInvalidArgument, QStringLiteral("no such request: %1").arg(op));
}

// Applies a commit and lets the listens' events out in the right order: those held while it ran,
// then its own answer, which answer sends once this returns.
QCoro::Task<QJsonValue> ServerConnection::runCommit(QJsonObject message) {
  const QList<Write> writes = checkedWrites(message);
  const QString commitId = message.value(QStringLiteral("commitId")).toString();
  if (commitId.isEmpty() || commitId.size() > kMaxCommitIdLength)
    refuse(
        errc::kInvalidArgument,
        QStringLiteral("a commit needs its id, of at most %1 characters").arg(kMaxCommitIdLength));
  // Recorded with the commit in one transaction: a server that died after applying it and before
  // answering does not apply the client's resend again.
  const auto alive = m_alive;
  // Raised after the checks above, which may throw, so a refused commit does not leave the count
  // up. A count left too high would hold back the events of this connection until another commit
  // ended.
  ++m_commitsApplying;
  std::exception_ptr failed;
  try {
    QCoro::Task<> commit = store().commitOnce(commitId, writes);
    co_await std::move(commit);
  } catch (...) {
    // Kept and thrown again below, so that the count goes down and the held events go out after a
    // failure too.
    failed = std::current_exception();
  }
  if (*alive) {
    // The store applies this connection's commits in the order they came, one at a time: this one
    // is the newest applied. What the listens were told meanwhile goes out before its answer.
    --m_commitsApplying;
    if (!failed) m_lastCommitId = commitId;
    // Sends what is held even when further commits are still applying; events that come after this
    // are held again for those.
    sendHeld();
  }
  if (failed) std::rethrow_exception(failed);
  co_return QJsonValue::Null;
}

// Maps an account request onto the accounts service. The small lambdas turn the service's
// different task types into one that gives JSON. Those that are coroutines capture nothing and
// take the task by value, so they do not depend on the lambda object still being there when they
// resume.
QCoro::Task<QJsonValue> ServerConnection::runAuth(QString method, QJsonObject args) {
  auto& a = *m_core->accounts;
  // Refuses through textField when the argument is not usable, whereas `optional` gives an empty
  // string for one that is missing.
  const auto text = [&args](const char* key) { return textField(args, key); };
  const auto optional = [&args](const char* key) {
    return args.value(QLatin1String(key)).toString();
  };
  const auto credential = [&args] {
    return decodeRecord<platform::auth::AuthCredential>(args.value(QStringLiteral("credential")));
  };
  const auto session = [](QCoro::Task<platform::auth::Session> t) -> QCoro::Task<QJsonValue> {
    co_return encodeRecord(co_await std::move(t));
  };
  const auto user = [](QCoro::Task<platform::auth::User> t) -> QCoro::Task<QJsonValue> {
    co_return encodeRecord(co_await std::move(t));
  };
  const auto none = [](QCoro::Task<> t) -> QCoro::Task<QJsonValue> {
    co_await std::move(t);
    co_return QJsonValue::Null;
  };
  // Not a coroutine itself but a plain function called on the spot, so its references to this
  // frame are valid, and a missing argument or unknown method throws straight out of runAuth.
  QCoro::Task<QJsonValue> work = [&]() -> QCoro::Task<QJsonValue> {
    if (method == QLatin1String("createUserWithEmail"))
      return session(a.createUserWithEmail(text("email"), text("password")));
    if (method == QLatin1String("signIn")) return session(a.signIn(credential()));
    if (method == QLatin1String("signOut")) return none(a.signOut(text("session")));
    if (method == QLatin1String("reload")) return user(a.reload(text("session")));
    if (method == QLatin1String("reauthenticate"))
      return user(a.reauthenticate(text("session"), credential()));
    if (method == QLatin1String("link")) return user(a.link(text("session"), credential()));
    if (method == QLatin1String("unlink"))
      return user(a.unlink(text("session"), text("providerId")));
    if (method == QLatin1String("updateProfile")) {
      platform::auth::ProfileUpdate update;
      // A field that is absent stays unset in the update, which differs from one that is present.
      if (args.contains(QStringLiteral("displayName"))) update.displayName = text("displayName");
      if (args.contains(QStringLiteral("photoUrl"))) update.photoUrl = text("photoUrl");
      return user(a.updateProfile(text("session"), update));
    }
    if (method == QLatin1String("updatePassword"))
      return user(a.updatePassword(text("session"), text("password")));
    if (method == QLatin1String("updatePhoneNumber"))
      return user(a.updatePhoneNumber(text("session"), credential()));
    if (method == QLatin1String("deleteUser")) return none(a.deleteUser(text("session")));
    if (method == QLatin1String("sendEmailVerification"))
      return none(a.sendEmailVerification(text("session"), optional("language")));
    if (method == QLatin1String("verifyBeforeUpdateEmail"))
      return none(a.verifyBeforeUpdateEmail(text("session"), text("email"), optional("language")));
    if (method == QLatin1String("sendPasswordResetEmail"))
      return none(a.sendPasswordResetEmail(text("email"), optional("language")));
    if (method == QLatin1String("applyActionCode")) return none(a.applyActionCode(text("code")));
    if (method == QLatin1String("confirmPasswordReset"))
      return none(a.confirmPasswordReset(text("code"), text("password")));
    if (method == QLatin1String("resume")) {
      return [](QCoro::Task<std::optional<platform::auth::User>> t) -> QCoro::Task<QJsonValue> {
        const auto found = co_await std::move(t);
        // No member for the session is an ordinary result here, sent as null and not as an error.
        co_return found ? QJsonValue(encodeRecord(*found)) : QJsonValue(QJsonValue::Null);
      }(a.resume(text("session")));
    }
    if (method == QLatin1String("getIdToken")) {
      return [](QCoro::Task<platform::auth::IdToken> t) -> QCoro::Task<QJsonValue> {
        const auto token = co_await std::move(t);
        QJsonObject out;
        out.insert(QStringLiteral("token"), token.token);
        out.insert(QStringLiteral("expiresAtMillis"), QString::number(token.expiresAtMillis));
        co_return out;
      }(a.getIdToken(text("session")));
    }
    if (method == QLatin1String("sendPhoneCode")) {
      return [](QCoro::Task<platform::auth::PhoneCodeSent> t) -> QCoro::Task<QJsonValue> {
        const auto sent = co_await std::move(t);
        QJsonObject out;
        out.insert(QStringLiteral("verificationId"), sent.verificationId);
        out.insert(QStringLiteral("resendToken"), sent.resendToken);
        co_return out;
      }(a.sendPhoneCode(text("phoneNumber"), optional("resendToken"), optional("language")));
    }
    refuse(errc::kInvalidArgument, QStringLiteral("no such account request: %1").arg(method));
  }();
  co_return co_await std::move(work);
}

QCoro::Task<QJsonValue> ServerConnection::runFiles(QString op, QJsonObject message) {
  auto& files = *m_core->files;
  const platform::Caller caller = m_identity->caller();
  const QString path = message.value(QStringLiteral("path")).toString();
  if (op.startsWith(QLatin1String("upload."))) {
    QCoro::Task<QJsonValue> upload = runUpload(op.mid(7), message);
    co_return co_await std::move(upload);
  }
  if (op == QLatin1String("metadata")) {
    QCoro::Task<platform::files::ObjectMetadata> read = files.metadata(caller, path);
    co_return encodeRecord(co_await std::move(read));
  }
  if (op == QLatin1String("downloadUrl")) {
    QCoro::Task<QString> url = files.downloadUrl(caller, path);
    co_return co_await std::move(url);
  }
  if (op == QLatin1String("remove")) {
    QCoro::Task<> remove = files.remove(caller, path);
    co_await std::move(remove);
    co_return QJsonValue::Null;
  }
  if (op == QLatin1String("fetch")) {
    // A download URL is the capability, as over HTTPS: its random token, not the caller, grants it.
    const QUrl url(message.value(QStringLiteral("url")).toString());
    const qint64 offset = message.value(QStringLiteral("offset")).toString().toLongLong();
    // A missing or unreadable number counts as 0, so a request without a length gets the status
    // and size with no bytes. One for 10 MiB gets the first 4 MiB, and the client asks again from
    // offset 4,194,304; "size" tells it when to stop.
    const qint64 length = std::min(message.value(QStringLiteral("length")).toString().toLongLong(),
                                   kMaxDownloadPiece);
    if (offset < 0 || length < 0) refuse(errc::kInvalidArgument, QStringLiteral("bad range"));
    auto server = files.downloadServer();
    // Named, not a temporary of the co_await: the compiler would free its captures too early.
    auto fetch = [server, url, offset, length]() -> QJsonValue {
      if (!server->handles(url)) return QJsonObject{{QStringLiteral("status"), 404}};
      auto download = server->fetch(url);
      QJsonObject out{{QStringLiteral("status"), download.status},
                      {QStringLiteral("contentType"), download.contentType},
                      {QStringLiteral("cacheControl"), download.cacheControl}};
      if (download.status != 200 || !download.body) return out;
      out.insert(QStringLiteral("size"), QString::number(download.body->size()));
      // If the position cannot be reached, the answer has the size but no "bytes" field.
      if (!download.body->seek(offset)) return out;
      out.insert(QStringLiteral("bytes"),
                 QString::fromLatin1(download.body->read(length).toBase64()));
      return out;
    };
    QCoro::Task<QJsonValue> fetching = runOffThread(std::move(fetch));
    co_return co_await std::move(fetching);
  }
  refuse(errc::kInvalidArgument, QStringLiteral("no such file request: %1").arg(op));
}

// Carries a file over in three steps: "start" gives an id and the piece size to use, "piece"
// appends and tells how much is held, "finish" stores the object. The member is verified anew for
// each step, so a token that stops being valid halfway ends the upload's progress.
QCoro::Task<QJsonValue> ServerConnection::runUpload(QString op, QJsonObject message) {
  // Only a member uploads; the storage's rules judge the object when it is stored.
  QCoro::Task<QString> verify = m_core->accounts->callerUid(m_identity->caller());
  const QString uid = co_await std::move(verify);
  if (uid.isEmpty()) refuse(errc::kUnauthenticated, QStringLiteral("uploads need a member"));
  const QString folder = m_core->uploadsFolder;
  if (op == QLatin1String("start")) {
    const QString path = textField(message, "path");
    platform::files::checkObjectPath(path);
    const qint64 size = integerField(message, "size");
    // The declared size is judged before a file is made, and writePiece later holds the upload to
    // it. Zero is allowed: the empty part file is then complete from the start and "finish" can
    // follow at once.
    if (size < 0 || size > backend::storageSizeLimit(path))
      refuse(errc::kInvalidArgument, QStringLiteral("no upload of that size fits %1").arg(path));
    // Must keep to the form that uploadOf accepts, 32 lower-case hexadecimal digits, or the pieces
    // would not find their upload.
    const QString id = backend::randomHex(16);
    QJsonObject info;  // not a braced list: GCC 12 mishandles those inside coroutines
    info.insert(QStringLiteral("uid"), uid);
    info.insert(QStringLiteral("path"), path);
    info.insert(QStringLiteral("size"), QString::number(size));
    info.insert(QStringLiteral("metadata"), objectField(message, "metadata"));
    auto starting = [folder, id, info] { keepUpload(folder, id, info); };
    QCoro::Task<> started = runOffThread(std::move(starting));
    co_await std::move(started);
    QJsonObject answer;
    answer.insert(QStringLiteral("upload"), id);
    answer.insert(QStringLiteral("piece"),
                  QString::number(uploadPiece(m_core->limits.maxMessageBytes)));
    co_return answer;
  }
  if (op == QLatin1String("piece")) {
    const qint64 offset = integerField(message, "offset");
    // Decoding stops at the first bad character instead of skipping it. Skipped characters would
    // shorten the piece and shift the bytes after them in the file.
    auto bytes = QByteArray::fromBase64Encoding(textField(message, "bytes").toLatin1(),
                                                QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes || offset < 0) refuse(errc::kInvalidArgument, QStringLiteral("malformed piece"));
    auto writing = [folder, message, uid, offset, piece = *bytes, lock = m_core->uploadLock] {
      // Held from reading the upload's description to the end of the write. Two pieces sent at
      // once would otherwise both measure the same size and write to the same place.
      QMutexLocker locked(lock.get());
      return writePiece(uploadOf(folder, message, uid), offset, piece);
    };
    QCoro::Task<qint64> written = runOffThread(std::move(writing));
    const qint64 held = co_await std::move(written);
    QJsonObject answer;
    // The total now held, not the length of this piece: it is the offset the next piece should
    // start at, also after a resend.
    answer.insert(QStringLiteral("offset"), QString::number(held));
    co_return answer;
  }
  if (op == QLatin1String("finish")) {
    const Upload upload = uploadOf(folder, message, uid);
    // Compares what is on disk with the size declared at the start, so a missing last piece is
    // refused and the client can still send it.
    if (QFileInfo(upload.part).size() != upload.size)
      refuse(errc::kFailedPrecondition, QStringLiteral("the upload is not complete"));
    QCoro::Task<platform::files::ObjectMetadata> put =
        m_core->files->put(m_identity->caller(), upload.path, std::nullopt, upload.part,
                           decodeRecord<platform::files::SettableMetadata>(upload.metadata));
    const platform::files::ObjectMetadata stored = co_await std::move(put);
    // Reached only when the object was stored: a put that throws leaves both files, and the client
    // can send "finish" again without uploading anew.
    QFile::remove(upload.part);
    QFile::remove(upload.info);
    co_return encodeRecord(stored);
  }
  refuse(errc::kInvalidArgument, QStringLiteral("no such upload request: %1").arg(op));
}

// Starts a live query when the message has "query", otherwise a live document by its path. It runs
// inside handle, so a refusal here becomes the request's answer, while a failure later on reaches
// the client as a "listenError" event.
void ServerConnection::listen(const QJsonObject& message) {
  const qint64 listenId = integerField(message, "listen");
  if (m_listens.count(listenId)) refuse(errc::kAlreadyExists, QStringLiteral("listen id in use"));
  if (m_listens.size() >= size_t(m_core->limits.maxListens))
    refuse(errc::kResourceExhausted, QStringLiteral("too many live queries on one connection"));
  const auto onError = [this, listenId](const Error& e) {
    // The held event is dropped first, so no result follows the error. Removing the listen comes
    // last, as that ends the very listen whose callback is running.
    m_held.erase(listenId);
    send({{QStringLiteral("event"), QStringLiteral("listenError")},
          {QStringLiteral("listen"), QString::number(listenId)},
          {QStringLiteral("error"), encodeError(e)}});
    m_listens.erase(listenId);
  };
  if (message.contains(QStringLiteral("query"))) {
    m_listens.insert_or_assign(
        listenId, store().listenQuery(
                      checkedQuery(message),
                      [this, listenId](const platform::store::QueryUpdate& update) {
                        // The result's paths in order and the documents that came or changed: the
                        // client rebuilds the result from what it holds, so a resumed listen that
                        // finds what it had tells of no change.
                        QJsonArray paths;
                        // If b changes in a result of a, b and c, the client gets the paths a, b,
                        // c and the document b alone. If b leaves the result, it gets the paths a,
                        // c and no document: a removal shows by the path that is missing.
                        for (const auto& d : update.documents) paths.append(d.path);
                        QJsonArray changed;
                        // The first update has nothing before it to differ from as far as this
                        // client knows, so it brings all documents.
                        if (update.first) {
                          for (const auto& d : update.documents) changed.append(encodeDocument(d));
                        } else {
                          for (const auto& c : update.changes)
                            if (c.type != platform::store::DocumentDataChange::Type::Removed)
                              changed.append(encodeDocument(c.document));
                        }
                        sendEvent(listenId, {{QStringLiteral("event"), QStringLiteral("query")},
                                             {QStringLiteral("listen"), QString::number(listenId)},
                                             {QStringLiteral("paths"), paths},
                                             {QStringLiteral("docs"), changed}});
                      },
                      onError));
    return;
  }
  m_listens.insert_or_assign(
      listenId, store().listenDocument(
                    documentPath(message),
                    [this, listenId](const platform::store::DocumentData& document) {
                      sendEvent(listenId, {{QStringLiteral("event"), QStringLiteral("doc")},
                                           {QStringLiteral("listen"), QString::number(listenId)},
                                           {QStringLiteral("doc"), encodeDocument(document)}});
                    },
                    onError));
}

// Opens a stream of pushes for a device. Unlike listen, an id already in use is taken over by the
// new receiver. Pushes go out directly and are not held for commits as query events are.
void ServerConnection::receivePushes(const QJsonObject& message) {
  const qint64 receiver = integerField(message, "receiver");
  if (m_receivers.size() >= size_t(m_core->limits.maxPushReceivers))
    refuse(errc::kResourceExhausted, QStringLiteral("too many push receivers on one connection"));
  m_receivers.insert_or_assign(
      // A push stays queued until the client acknowledges it: one written to a socket that drops
      // comes again to the device's next connection.
      receiver,
      m_core->push->receiveUntilAcknowledged(
          m_identity->caller(),
          decodeRecord<platform::messaging::DeviceToken>(message.value(QStringLiteral("device"))),
          [this, receiver](qint64 seq, const platform::messaging::RemoteMessage& m, bool waited) {
            // `seq` is what the client sends back in "push.ack" once it has the message.
            send({{QStringLiteral("event"), QStringLiteral("push")},
                  {QStringLiteral("receiver"), QString::number(receiver)},
                  {QStringLiteral("seq"), QString::number(seq)},
                  {QStringLiteral("message"), QString::fromUtf8(m.toJson())},
                  {QStringLiteral("waited"), waited}});
          }));
}

}  // namespace mrv::server
