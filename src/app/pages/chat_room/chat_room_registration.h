#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QQmlParserStatus>
#include <QVariant>

#include "app/pages/page_controller.h"
#include "chat_room_logic.h"

namespace mrv {

// Gives ChatRoomPage its controller: a new ChatRoomLogic for the page's room, registered under the
// room's id once the page is complete (which starts it), and removed (which closes it) when the
// page goes. A room opened over another room gets a controller of its own; the same room opened
// twice shares the first page's one.
class ChatRoomRegistration : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  // A models::Room, as the route carries it.
  Q_PROPERTY(QVariant room READ room WRITE setRoom NOTIFY roomChanged)
  Q_PROPERTY(
      QVariant targetMessageId READ targetMessageId WRITE setTargetMessageId NOTIFY roomChanged)
  Q_PROPERTY(mrv::ChatRoomLogic* logic READ logic NOTIFY logicChanged)

 public:
  explicit ChatRoomRegistration(QObject* parent = nullptr);
  ~ChatRoomRegistration() override;

  QVariant room() const { return m_room; }
  void setRoom(const QVariant& room);
  QVariant targetMessageId() const { return m_targetMessageId; }
  void setTargetMessageId(const QVariant& id);
  ChatRoomLogic* logic() const { return m_controller.logic(); }

  void classBegin() override {}
  void componentComplete() override;

 signals:
  void roomChanged();
  void logicChanged();

 private:
  QVariant m_room;
  QVariant m_targetMessageId;
  PageController<ChatRoomLogic> m_controller;
};

}  // namespace mrv
