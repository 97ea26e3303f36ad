/*
 * Turns a venue id into a room page, a guest offer or an error message, all delivered through the
 * callbacks in the dependencies. Opening and prefetching both fill the map of remembered rooms,
 * and leaving removes from it. Every coroutine copies the shared alive flag before it waits and
 * tests it before touching a member again, because the service may be destroyed in between.
 */
#include "app/services/presence_chat_service.h"

#include <QDebug>

#include "app/i18n/translator.h"
#include "app/models/room.h"
#include "engine/error.h"
#include "platform/store/document_store.h"

namespace mrv {

using platform::store::DocumentSnapshot;
using platform::store::MapValue;

PresenceChatService::PresenceChatService(Dependencies dependencies)
    : m_deps(std::move(dependencies)) {}

// Waiting coroutines hold their own pointer to the flag, so it can still be read once the service
// is gone.
PresenceChatService::~PresenceChatService() {
  *m_alive = false;
}

// Both ids are trimmed first, so a creator of only spaces counts as none and " v1 " yields the
// room of "v1". The member's uid is used as given.
models::Room PresenceChatService::placeholderRoom(const QString& venueId, const QString& creatorUid,
                                                  const std::optional<QString>& memberUid) {
  const QString venue = venueId.trimmed();
  const QString creator = creatorUid.trimmed();
  models::Room room{.ownerId = !creator.isEmpty() ? creator
                               : memberUid        ? *memberUid
                                                  : QStringLiteral("presence"),
                    .createdAt = platform::store::DateTime::now(true)};
  room.id = models::Room::presenceRoomDocId(venue);
  room.presenceId = venue;
  if (memberUid) room.participants = {*memberUid};
  return room;
}

QCoro::Task<> PresenceChatService::openFromStoreProfile(QString venueId, QString creatorUid) {
  venueId = venueId.trimmed();
  const std::optional<QString> uid = m_deps.uid ? m_deps.uid() : std::nullopt;
  // Tested before the sign-in state, so a blank venue never leads to a guest offer.
  if (venueId.isEmpty()) co_return;
  if (!uid) {
    if (m_deps.offerVenueGuestJoin) m_deps.offerVenueGuestJoin(venueId);
    co_return;
  }
  if (!m_deps.store) co_return;
  const auto document = m_deps.store->collection(QStringLiteral("rooms"))
                            .doc(models::Room::presenceRoomDocId(venueId));
  const std::shared_ptr<bool> alive = m_alive;
  bool failed = false;
  try {
    // A room read ahead that already holds the member opens at once.
    if (const auto known = m_rooms.constFind(venueId);
        known != m_rooms.cend() && known->participants.contains(*uid)) {
      if (m_deps.openRoom) m_deps.openRoom(*known);
      co_return;
    }
    // This inner try covers the first read alone. An Error from the join or from the second read
    // goes to the outer catch and ends in the error message instead of the placeholder.
    std::optional<DocumentSnapshot> read;
    try {
      auto reading = document.get();
      read = co_await std::move(reading);
    } catch (const Error& error) {
      // Unreadable counts as missing: the venue's page still opens, on the placeholder.
      qDebug().noquote() << "PresenceChatService.openFromStoreProfile:" << error.message();
    }
    // The callbacks used from here on live in the service, so it must still exist after the wait.
    if (!*alive) co_return;
    if (!read || !read->exists()) {
      if (m_deps.openRoom) m_deps.openRoom(placeholderRoom(venueId, creatorUid, uid));
      co_return;
    }
    DocumentSnapshot room = *std::move(read);
    if (!models::fromFirestore<models::Room>(room).participants.contains(*uid)) {
      // Joined before it is shown: the room page reads the messages as a participant.
      auto joining = m_deps.callStep(QStringLiteral("joinPresenceChatRoom"),
                                     {{QStringLiteral("presenceId"), venueId}});
      co_await std::move(joining);
      // The first snapshot predates the join. Reading again gives the participants as they are
      // afterwards, and that is what gets remembered and opened.
      auto again = document.get();
      room = co_await std::move(again);
    }
    if (!*alive) co_return;
    const auto opened = models::fromFirestore<models::Room>(room);
    m_rooms.insert(venueId, opened);
    if (m_deps.openRoom) m_deps.openRoom(opened);
  } catch (const Error& error) {
    qDebug().noquote() << "PresenceChatService.openFromStoreProfile:" << error.message();
    failed = true;
  }
  // An exception jumps past the check above, so the flag is tested again before the dependencies
  // are used.
  if (!*alive) co_return;
  if (failed && m_deps.showError) m_deps.showError(tr(QStringLiteral("storeChatJoinFailed")));
}

QCoro::Task<> PresenceChatService::prefetch(QString venueId) {
  venueId = venueId.trimmed();
  const std::optional<QString> uid = m_deps.uid ? m_deps.uid() : std::nullopt;
  if (venueId.isEmpty() || !uid || !m_deps.store || m_rooms.contains(venueId) ||
      m_prefetching.contains(venueId))
    co_return;
  // Marked before the wait, so a second call for the same venue returns early instead of reading
  // too.
  m_prefetching.insert(venueId);
  const std::shared_ptr<bool> alive = m_alive;
  try {
    auto reading = m_deps.store->collection(QStringLiteral("rooms"))
                       .doc(models::Room::presenceRoomDocId(venueId))
                       .get();
    const DocumentSnapshot room = co_await std::move(reading);
    if (!*alive) co_return;
    // A missing room is not remembered, so a later prefetch asks for it again.
    if (room.exists()) m_rooms.insert(venueId, models::fromFirestore<models::Room>(room));
  } catch (const std::exception& error) {
    qDebug().noquote() << "PresenceChatService.prefetch:" << error.what();
  }
  // Reached after success and failure alike; the mark must go in both cases, or the venue could
  // not be prefetched again.
  if (!*alive) co_return;
  m_prefetching.remove(venueId);
}

QCoro::Task<> PresenceChatService::leave(QString venueId) {
  venueId = venueId.trimmed();
  const std::optional<QString> uid = m_deps.uid ? m_deps.uid() : std::nullopt;
  if (venueId.isEmpty() || !uid || !m_deps.store) co_return;
  auto leaving = m_deps.callStep(QStringLiteral("leavePresenceChatRoom"),
                                 {{QStringLiteral("presenceId"), venueId}});
  const std::shared_ptr<bool> alive = m_alive;
  co_await std::move(leaving);
  // Runs only if the step succeeded, since an exception leaves the coroutine at the wait above. A
  // room kept after leaving would still list the member and open at once without a new join.
  if (*alive) m_rooms.remove(venueId);
}

}  // namespace mrv
