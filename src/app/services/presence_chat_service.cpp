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

QCoro::Task<> PresenceChatService::openFromStoreProfile(QString venueId) {
  venueId = venueId.trimmed();
  const std::optional<QString> uid = m_deps.uid ? m_deps.uid() : std::nullopt;
  if (venueId.isEmpty()) co_return;
  if (!uid) {
    if (m_deps.offerVenueGuestJoin) m_deps.offerVenueGuestJoin(venueId);
    co_return;
  }
  if (!m_deps.store) co_return;
  const auto document = m_deps.store->collection(QStringLiteral("rooms"))
                            .doc(models::Room::presenceRoomDocId(venueId));
  bool failed = false;
  try {
    auto reading = document.get();
    DocumentSnapshot room = co_await std::move(reading);
    if (!room.exists()) throw Error(errc::kNotFound, QStringLiteral("no room for ") + venueId);
    if (!models::fromFirestore<models::Room>(room).participants.contains(*uid)) {
      // Joined before it is shown: the room page reads the messages as a participant.
      auto joining = m_deps.callStep(QStringLiteral("joinPresenceChatRoom"),
                                     {{QStringLiteral("presenceId"), venueId}});
      co_await std::move(joining);
      auto again = document.get();
      room = co_await std::move(again);
    }
    if (m_deps.openRoom) m_deps.openRoom(models::fromFirestore<models::Room>(room));
  } catch (const Error& error) {
    qDebug().noquote() << "PresenceChatService.openFromStoreProfile:" << error.message();
    failed = true;
  }
  if (failed && m_deps.showError) m_deps.showError(tr(QStringLiteral("storeChatJoinFailed")));
}

QCoro::Task<> PresenceChatService::leave(QString venueId) {
  venueId = venueId.trimmed();
  const std::optional<QString> uid = m_deps.uid ? m_deps.uid() : std::nullopt;
  if (venueId.isEmpty() || !uid || !m_deps.store) co_return;
  auto leaving = m_deps.callStep(QStringLiteral("leavePresenceChatRoom"),
                                 {{QStringLiteral("presenceId"), venueId}});
  co_await std::move(leaving);
}

}  // namespace mrv
