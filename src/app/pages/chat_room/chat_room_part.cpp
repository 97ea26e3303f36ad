/*
 * Hands each request of a part on to the ChatRoomLogic it was built with, so a part keeps no copy
 * of the store, member, room id or open state; two free helpers serve the chat code besides.
 */
#include "chat_room_part.h"

#include "app/services/overlay/overlay_service.h"
#include "chat_room_logic.h"

namespace mrv {

namespace chat {

bool isLocalId(const QString& id) {
  return id.startsWith(QLatin1String(kLocalPrefix));
}

void toast(const QString& text) {
  OverlayService::instance().showToast(text);
}

}  // namespace chat

platform::store::DocumentStore& ChatRoomPart::store() const {
  return m_logic.store();
}

void ChatRoomPart::track(QCoro::Task<> task, const QString& what) const {
  m_logic.track(std::move(task), what);
}

bool ChatRoomPart::isOpen() const {
  return m_logic.isOpen();
}

QString ChatRoomPart::me() const {
  return m_logic.myUid();
}

QString ChatRoomPart::roomId() const {
  return m_logic.roomId();
}

}  // namespace mrv
