/*
 * Turns the room and target message set from QML into a ChatRoomLogic, tagged with the room's id.
 * A variant that holds no room yields a warning and no controller.
 */
#include "chat_room_registration.h"

#include <QtDebug>

namespace mrv {

void ChatRoomRegistration::setRoom(const QVariant& room) {
  m_room = room;
  emit roomChanged();
}

void ChatRoomRegistration::setTargetMessageId(const QVariant& id) {
  m_targetMessageId = id;
  emit roomChanged();
}

std::shared_ptr<ChatRoomLogic> ChatRoomRegistration::makeLogic() {
  if (!m_room.canConvert<models::Room>()) {
    qWarning() << "ChatRoomRegistration: no room";
    return nullptr;
  }
  std::optional<QString> target;
  // An unset or null target stays nullopt, rather than becoming an empty id through toString().
  if (m_targetMessageId.isValid() && !m_targetMessageId.isNull())
    target = m_targetMessageId.toString();
  return std::make_shared<ChatRoomLogic>(m_room.value<models::Room>(), std::move(target));
}

QString ChatRoomRegistration::logicTag() const {
  return m_room.value<models::Room>().id.value_or(QString());
}

}  // namespace mrv
