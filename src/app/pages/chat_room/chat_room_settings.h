#pragma once

#include <QtQml/qqmlregistration.h>

#include "app/models/chat_setting.h"
#include "chat_room_part.h"
#include "engine/subscription.h"

namespace mrv {

// The member's own settings of the room, kept live: the mute and the kinds of push that get
// through it, clearing the history for this member, and blocking the room.
class ChatRoomSettings : public ChatRoomPart {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("part of ChatRoomLogic")
  Q_PROPERTY(bool muted READ muted NOTIFY settingChanged)
  Q_PROPERTY(QString muteMenuText READ muteMenuText NOTIFY settingChanged)
  Q_PROPERTY(bool mentionPushEnabled READ mentionPushEnabled NOTIFY settingChanged)
  Q_PROPERTY(bool replyPushEnabled READ replyPushEnabled NOTIFY settingChanged)
  Q_PROPERTY(bool broadcastPushEnabled READ broadcastPushEnabled NOTIFY settingChanged)

 public:
  explicit ChatRoomSettings(ChatRoomLogic& logic);

  const models::ChatSetting& setting() const { return m_setting; }
  bool muted() const { return m_setting.isMuted(); }
  QString muteMenuText() const;
  bool mentionPushEnabled() const { return m_setting.mentionPushEnabled; }
  bool replyPushEnabled() const { return m_setting.replyPushEnabled; }
  bool broadcastPushEnabled() const { return m_setting.broadcastPushEnabled; }

  // The mute sheet and the menu: 0 … 4 for an hour, 8 hours, a day, 7 days and always.
  Q_INVOKABLE void muteFor(int candidate);
  Q_INVOKABLE void unmute();
  Q_INVOKABLE void setMentionPushEnabled(bool enabled);
  Q_INVOKABLE void setReplyPushEnabled(bool enabled);
  Q_INVOKABLE void setBroadcastPushEnabled(bool enabled);
  // Marks the history cleared for this member (the chat list's preview goes by it); the loaded
  // messages stay on screen.
  Q_INVOKABLE void clearChatHistory();
  Q_INVOKABLE void openMuteSheet();
  // Asks, then hides the room for this member for good; the room stays for the others.
  Q_INVOKABLE void blockRoom();
  // The report page about this room: in a direct room about the peer.
  Q_INVOKABLE void report();

  void start();
  void close() { m_live.cancel(); }

  // The step behind blockRoom, for tests.
  QCoro::Task<> block();

 signals:
  void settingChanged();

 private:
  void writeSetting(const platform::store::MapValue& fields);

  Subscription m_live;
  models::ChatSetting m_setting;
};

}  // namespace mrv
