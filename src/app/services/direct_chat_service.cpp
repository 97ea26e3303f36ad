#include "app/services/direct_chat_service.h"

#include <QDebug>

#include "engine/error.h"
#include "platform/store/document_store.h"

namespace mrv {

using platform::store::DateTime;
using platform::store::DocumentSnapshot;
using platform::store::MapValue;
using platform::store::QuerySnapshot;

DirectChatService::DirectChatService(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

QString DirectChatService::pairKey(const QString& a, const QString& b) {
  const QString x = a.trimmed();
  const QString y = b.trimmed();
  return x < y ? x + QLatin1Char('_') + y : y + QLatin1Char('_') + x;
}

void DirectChatService::invalidatePeer(const QString& peerUid) {
  const std::optional<QString> uid = m_deps.uid ? m_deps.uid() : std::nullopt;
  if (!uid || peerUid.trimmed().isEmpty()) return;
  const QString key = pairKey(*uid, peerUid);
  m_cache.remove(key);
  m_creating.remove(key);
}

QCoro::Task<std::optional<models::Room>> DirectChatService::resolve(QString uid, QString peer) {
  const QStringList pair = uid < peer ? QStringList{uid, peer} : QStringList{peer, uid};
  auto finding = m_deps.store->collection(QStringLiteral("rooms"))
                     .where(QStringLiteral("activity_id"), {.isNull = true})
                     .whereEqualTo(QStringLiteral("participants"),
                                   platform::store::Value::array({pair[0], pair[1]}))
                     .limit(1)
                     .get();
  const QuerySnapshot found = co_await std::move(finding);
  std::optional<models::Room> room;
  if (!found.isEmpty()) {
    const DocumentSnapshot& document = found.docs().front();
    const auto candidate = models::fromFirestore<models::Room>(document);
    // An activity's or the administrators' room of the same two is no direct room.
    if (candidate.isDirectMessage()) room = candidate;
  }
  m_cache.insert(pairKey(uid, peer), room);
  co_return room;
}

QCoro::Task<models::Room> DirectChatService::ensureRoom(QString peerUid) {
  const std::optional<QString> signedIn = m_deps.uid ? m_deps.uid() : std::nullopt;
  const QString peer = peerUid.trimmed();
  if (!signedIn || !m_deps.store) throw Error(errc::kUnauthenticated, QStringLiteral("sign in"));
  const QString uid = *signedIn;
  const QString key = pairKey(uid, peer);
  if (const auto cached = m_cache.constFind(key); cached != m_cache.cend() && *cached)
    co_return **cached;
  if (!m_cache.contains(key)) {
    auto resolving = resolve(uid, peer);
    const std::optional<models::Room> found = co_await std::move(resolving);
    if (found) co_return *found;
  }
  if (const auto creating = m_creating.constFind(key); creating != m_creating.cend()) {
    auto sharing = creating->task();
    co_return co_await std::move(sharing);
  }
  Completer<models::Room> creation;
  m_creating.insert(key, creation);
  try {
    const DateTime now = DateTime::now(true);
    models::Room room{.ownerId = uid, .createdAt = now};
    room.participants = uid < peer ? QStringList{uid, peer} : QStringList{peer, uid};
    room.updatedAt = now;
    MapValue data = room.toJson();
    data.remove(QStringLiteral("id"));
    // A live room stores its empty fields as explicit nulls; the list and the rules ask for them.
    for (const char* key : {"activity_id", "presence_id", "last_message_id", "deleted_at"})
      data.insert(QString::fromLatin1(key), nullptr);
    auto adding = m_deps.store->collection(QStringLiteral("rooms")).add(data);
    const auto made = co_await std::move(adding);
    room.id = made.id();
    m_cache.insert(key, room);
    m_creating.remove(key);
    creation.complete(room);
    co_return room;
  } catch (...) {
    m_creating.remove(key);
    creation.fail(std::current_exception());
    throw;
  }
}

QCoro::Task<> DirectChatService::openFromProfile(QString peerUid) {
  const std::optional<QString> uid = m_deps.uid ? m_deps.uid() : std::nullopt;
  const QString peer = peerUid.trimmed();
  if (!uid || peer.isEmpty() || peer == *uid) co_return;
  QString failure;
  try {
    auto ensuring = ensureRoom(peer);
    const models::Room room = co_await std::move(ensuring);
    if (m_deps.openRoom) m_deps.openRoom(room);
    co_return;
  } catch (const Error& error) {
    failure = error.message();
  }
  qDebug().noquote() << "DirectChatService.openFromProfile:" << failure;
  if (m_deps.showError) m_deps.showError(failure);
}

}  // namespace mrv
