/*
 * Opens the direct room of two members, creating it when a lookup finds none. An open goes through
 * the remembered rooms, a running or new lookup and a running creation before it writes a room
 * itself. The three hashes share one key per pair, and their entries hold either an answer or work
 * that others can wait for. Lookups may outlive the service, so they check a shared flag after
 * each wait before they touch its members.
 */
#include "app/services/direct_chat_service.h"

#include <QDebug>

#include "app/utils/crash_reports.h"
#include "engine/async.h"
#include "engine/error.h"
#include "platform/store/document_store.h"

namespace mrv {

using platform::store::DateTime;
using platform::store::DocumentSnapshot;
using platform::store::MapValue;
using platform::store::QuerySnapshot;

DirectChatService::DirectChatService(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

// Background lookups hold their own copy of this flag, so one that resumes later sees the change
// and stops before using the service.
DirectChatService::~DirectChatService() {
  *m_alive = false;
}

// Both orders of a pair give one key: (" bob", "amy") and ("amy", "bob") both become "amy_bob".
QString DirectChatService::pairKey(const QString& a, const QString& b) {
  const QString x = a.trimmed();
  const QString y = b.trimmed();
  return x < y ? x + QLatin1Char('_') + y : y + QLatin1Char('_') + x;
}

// Forgets the answer and the running work of a pair, so the next open starts from nothing. The
// running work is not stopped; when it ends it compares serials and leaves an entry that a newer
// lookup or creation has put there.
void DirectChatService::invalidatePeer(const QString& peerUid) {
  const std::optional<QString> uid = m_deps.uid ? m_deps.uid() : std::nullopt;
  if (!uid || peerUid.trimmed().isEmpty()) return;
  const QString key = pairKey(*uid, peerUid);
  m_cache.remove(key);
  m_inflight.remove(key);
  m_creating.remove(key);
}

bool DirectChatService::knows(const QString& peerUid) const {
  const std::optional<QString> uid = m_deps.uid ? m_deps.uid() : std::nullopt;
  return uid && m_cache.contains(pairKey(*uid, peerUid));
}

std::optional<models::Room> DirectChatService::directRoomIn(const QuerySnapshot& found) const {
  if (found.isEmpty()) return std::nullopt;
  const auto candidate = models::fromFirestore<models::Room>(found.docs().front());
  // An activity's or the administrators' room of the same two is no direct room.
  if (!candidate.isDirectMessage()) return std::nullopt;
  return candidate;
}

namespace {

// The participants are compared as a whole array, order included, so the pair is sorted here
// exactly as ensureRoom sorts it when it writes a room. The null filter on activity_id likewise
// relies on the explicit null written there.
platform::store::Query directRoomQuery(platform::store::DocumentStore& store, const QString& uid,
                                       const QString& peer) {
  const QStringList pair = uid < peer ? QStringList{uid, peer} : QStringList{peer, uid};
  return store.collection(QStringLiteral("rooms"))
      .where(QStringLiteral("activity_id"), {.isNull = true})
      .whereEqualTo(QStringLiteral("participants"),
                    platform::store::Value::array({pair[0], pair[1]}))
      .limit(1);
}

}  // namespace

QCoro::Task<std::optional<models::Room>> DirectChatService::resolve(QString uid, QString peer) {
  // The device's cache answers at once when it holds the room; the server then refreshes it
  // behind the open.
  const auto alive = m_alive;
  try {
    auto local = directRoomQuery(*m_deps.store, uid, peer).get(platform::store::Source::Cache);
    const QuerySnapshot found = co_await std::move(local);
    if (!*alive) co_return std::nullopt;
    // Only a room ends the lookup here. Finding none in the device's cache proves nothing about
    // the server, so that result is not remembered.
    if (const auto room = directRoomIn(found)) {
      m_cache.insert(pairKey(uid, peer), room);
      // The values go in as parameters, not captures: a coroutine copies its parameters into its
      // frame, while captures would vanish with the temporary lambda.
      spawn(
          [](DirectChatService* self, std::shared_ptr<bool> alive, QString u,
             QString p) -> QCoro::Task<> {
            if (*alive) co_await self->resolveFromServer(u, p);
          }(this, m_alive, uid, peer),
          QStringLiteral("DirectChatService refresh"));
      co_return room;
    }
  } catch (const Error&) {
    // A cache that cannot answer leaves the question to the server.
  }
  if (!*alive) co_return std::nullopt;
  co_return co_await resolveFromServer(uid, peer);
}

// The server's answer replaces what was remembered, even when it is that no room exists.
QCoro::Task<std::optional<models::Room>> DirectChatService::resolveFromServer(QString uid,
                                                                              QString peer) {
  const QString key = pairKey(uid, peer);
  const auto alive = m_alive;
  try {
    auto asking = directRoomQuery(*m_deps.store, uid, peer).get(platform::store::Source::Server);
    const QuerySnapshot found = co_await std::move(asking);
    if (!*alive) co_return std::nullopt;
    const std::optional<models::Room> room = directRoomIn(found);
    m_cache.insert(key, room);
    co_return room;
  } catch (const Error& error) {
    if (!*alive) co_return std::nullopt;
    qWarning().noquote() << "DirectChatService.resolve: " + error.message();
    recordNonFatalError(QStringLiteral("DirectChatService.resolve: ") + error.message(), {});
  }
  // After a failed read the earlier answer stands. With no earlier answer the result is empty but
  // nothing is stored, so the next open asks again instead of taking the failure for a missing
  // room.
  co_return m_cache.value(key, std::nullopt);
}

void DirectChatService::prefetchPeer(const QString& peerUid) {
  const std::optional<QString> signedIn = m_deps.uid ? m_deps.uid() : std::nullopt;
  const QString peer = peerUid.trimmed();
  if (!signedIn || !m_deps.store || peer.isEmpty() || peer == *signedIn) return;
  const QString uid = *signedIn;
  const QString key = pairKey(uid, peer);
  if (m_cache.contains(key) || m_inflight.contains(key)) return;
  // The serial ties the entry to this lookup. If lookup 1 is invalidated and lookup 2 takes its
  // place, lookup 1 finds serial 2 when it ends and leaves the entry alone.
  Pending<std::optional<models::Room>> lookup{.serial = ++m_serial};
  m_inflight.insert(key, lookup);
  spawn(
      [](DirectChatService* self, std::shared_ptr<bool> alive, QString uid, QString peer,
         Pending<std::optional<models::Room>> lookup) -> QCoro::Task<> {
        const QString key = pairKey(uid, peer);
        try {
          lookup.completer.complete(co_await self->resolve(uid, peer));
        } catch (...) {
          // resolve handles store errors itself; anything else is passed to the opens waiting on
          // this lookup.
          lookup.completer.fail(std::current_exception());
        }
        if (!*alive) co_return;
        // A newer lookup of the pair (after an invalidation) stays.
        if (const auto it = self->m_inflight.constFind(key);
            it != self->m_inflight.cend() && it->serial == lookup.serial)
          self->m_inflight.remove(key);
      }(this, m_alive, uid, peer, lookup),
      QStringLiteral("DirectChatService.prefetchPeer"));
}

// The order of the steps matters: a known room, then a running lookup, then a lookup of its own if
// nothing is known, then a running creation, and only then a new room. A remembered "none" skips
// straight to the creation steps.
QCoro::Task<models::Room> DirectChatService::ensureRoom(QString peerUid) {
  const std::optional<QString> signedIn = m_deps.uid ? m_deps.uid() : std::nullopt;
  const QString peer = peerUid.trimmed();
  if (!signedIn || !m_deps.store) throw Error(errc::kUnauthenticated, QStringLiteral("sign in"));
  const QString uid = *signedIn;
  const QString key = pairKey(uid, peer);
  if (const auto cached = m_cache.constFind(key); cached != m_cache.cend() && *cached)
    co_return **cached;
  if (const auto inflight = m_inflight.constFind(key); inflight != m_inflight.cend()) {
    // The task is taken before the wait because the iterator may no longer be valid once other
    // code has changed the hash.
    auto waiting = inflight->completer.task();
    if (const std::optional<models::Room> found = co_await std::move(waiting)) co_return *found;
  } else if (!m_cache.contains(key)) {
    auto resolving = resolve(uid, peer);
    const std::optional<models::Room> found = co_await std::move(resolving);
    if (found) co_return *found;
  }
  // Checked after the lookups, since several opens may have waited on the same one. Nothing
  // suspends between this check and the insert below, so the first to arrive creates the room and
  // the rest share it.
  if (const auto creating = m_creating.constFind(key); creating != m_creating.cend()) {
    auto sharing = creating->completer.task();
    co_return co_await std::move(sharing);
  }
  Pending<models::Room> creation{.serial = ++m_serial};
  m_creating.insert(key, creation);
  const auto finish = [this, key, serial = creation.serial] {
    if (const auto it = m_creating.constFind(key); it != m_creating.cend() && it->serial == serial)
      m_creating.remove(key);
  };
  try {
    const DateTime now = DateTime::now(true);
    models::Room room{.ownerId = uid, .createdAt = now};
    // Must keep the order used by directRoomQuery, or later lookups would not match this room.
    room.participants = uid < peer ? QStringList{uid, peer} : QStringList{peer, uid};
    room.updatedAt = now;
    MapValue data = room.toJson();
    // The id comes from the store's add, so it is not written as a field and is set on the room
    // afterwards.
    data.remove(QStringLiteral("id"));
    // A live room stores its empty fields as explicit nulls; the list and the rules ask for them.
    for (const char* field : {"activity_id", "presence_id", "last_message_id", "deleted_at"})
      data.insert(QString::fromLatin1(field), nullptr);
    auto adding = m_deps.store->collection(QStringLiteral("rooms")).add(data);
    const auto made = co_await std::move(adding);
    room.id = made.id();
    // The room is remembered before the creation entry goes, so an open that comes next finds one
    // or the other and does not create a second room.
    m_cache.insert(key, room);
    finish();
    creation.completer.complete(room);
    co_return room;
  } catch (...) {
    // Dropping the entry first lets a later open try again, while those sharing this creation
    // receive the same failure as the caller.
    finish();
    creation.completer.fail(std::current_exception());
    throw;
  }
}

// A blank uid or the member's own is ignored without a message. A store failure is logged,
// recorded and shown; exceptions of other types go on to the caller.
QCoro::Task<> DirectChatService::openFromProfile(QString peerUid) {
  const std::optional<QString> uid = m_deps.uid ? m_deps.uid() : std::nullopt;
  const QString peer = peerUid.trimmed();
  if (!uid || peer.isEmpty() || peer == *uid) co_return;
  QString failure;
  try {
    // A room known already opens at once.
    if (const auto cached = m_cache.constFind(pairKey(*uid, peer));
        cached != m_cache.cend() && *cached) {
      if (m_deps.openRoom) m_deps.openRoom(**cached);
      co_return;
    }
    auto ensuring = ensureRoom(peer);
    const models::Room room = co_await std::move(ensuring);
    if (m_deps.openRoom) m_deps.openRoom(room);
    co_return;
  } catch (const Error& error) {
    failure = error.message();
  }
  qDebug().noquote() << "DirectChatService.openFromProfile:" << failure;
  recordNonFatalError(QStringLiteral("DirectChatService.openFromProfile: ") + failure, {});
  if (m_deps.showError) m_deps.showError(failure);
}

}  // namespace mrv
