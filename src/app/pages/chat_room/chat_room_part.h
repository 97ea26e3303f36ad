#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

namespace mrv {

class ChatRoomLogic;

namespace platform::store {
class DocumentStore;
}  // namespace platform::store

namespace chat {
// The id a message has on screen until the store has given it its own.
inline constexpr auto kLocalPrefix = "local_";
bool isLocalId(const QString& id);
void toast(const QString& text);
}  // namespace chat

// One part of an open room's controller (the timeline, the composer, the message actions, the
// pins, the member's settings of the room). A part lives exactly as long as its room's
// ChatRoomLogic, reaches the room's store, member and background work through it, and stops
// with it: a step that waited checks that its part still lives and the room is still open.
class ChatRoomPart : public QObject {
 public:
  explicit ChatRoomPart(ChatRoomLogic& logic) : m_logic(logic) {}

 protected:
  ChatRoomLogic& logic() const { return m_logic; }
  platform::store::DocumentStore& store() const;
  void track(QCoro::Task<> task, const QString& what) const;
  bool isOpen() const;
  QString me() const;
  QString roomId() const;

 private:
  ChatRoomLogic& m_logic;
};

}  // namespace mrv
