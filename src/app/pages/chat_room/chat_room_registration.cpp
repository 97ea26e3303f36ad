#include "chat_room_registration.h"

#include <QtDebug>

namespace mrv {

ChatRoomRegistration::ChatRoomRegistration(QObject* parent) : QObject(parent) {}

ChatRoomRegistration::~ChatRoomRegistration() {
  m_controller.release();
}

void ChatRoomRegistration::setRoom(const QVariant& room) {
  m_room = room;
  emit roomChanged();
}

void ChatRoomRegistration::setTargetMessageId(const QVariant& id) {
  m_targetMessageId = id;
  emit roomChanged();
}

void ChatRoomRegistration::componentComplete() {
  if (!m_room.canConvert<models::Room>()) {
    qWarning() << "ChatRoomRegistration: no room";
    return;
  }
  auto room = m_room.value<models::Room>();
  const QString tag = room.id.value_or(QString());
  std::optional<QString> target;
  if (m_targetMessageId.isValid() && !m_targetMessageId.isNull())
    target = m_targetMessageId.toString();
  m_controller.registerNew(std::make_shared<ChatRoomLogic>(std::move(room), std::move(target)),
                           tag);
  emit logicChanged();
}

}  // namespace mrv
