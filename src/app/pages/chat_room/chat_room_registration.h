#pragma once

#include <QtQml/qqmlregistration.h>
#include <QVariant>

#include "app/pages/chat_room/chat_room_logic.h"
#include "app/pages/page_logic_registration.h"

namespace mrv {

// Gives ChatRoomPage its controller for the page's room, registered under the room's id for as long
// as the page that made it is open. A room opened over another room gets a controller of its own;
// the same room opened twice shares the first page's one.
class ChatRoomRegistration : public PageLogicRegistrationOf<ChatRoomLogic> {
  Q_OBJECT
  QML_ELEMENT
  // A models::Room, as the route carries it.
  Q_PROPERTY(QVariant room READ room WRITE setRoom NOTIFY roomChanged)
  Q_PROPERTY(
      QVariant targetMessageId READ targetMessageId WRITE setTargetMessageId NOTIFY roomChanged)

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;

  QVariant room() const { return m_room; }
  void setRoom(const QVariant& room);
  QVariant targetMessageId() const { return m_targetMessageId; }
  void setTargetMessageId(const QVariant& id);

 signals:
  void roomChanged();

 protected:
  std::shared_ptr<ChatRoomLogic> makeLogic() override;
  QString logicTag() const override;

 private:
  QVariant m_room;
  QVariant m_targetMessageId;
};

}  // namespace mrv
