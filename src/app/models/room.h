#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "app/models/chat_setting.h"
#include "app/models/message.h"
#include "app/models/record/typed_layer.h"
#include "platform/room_rights.h"

namespace mrv::models {

// What a room is for beyond its members: `makeFriends` rooms never show in the chat list;
// `adminChat` is the conversation with the administrators.
MRV_ENUM(RoomIntent, chat, makeFriends, adminChat)

#define MRV_ROOM_FIELDS(X)                             \
  X(std::optional<QString>, id, Optional, )            \
  X(QString, ownerId, Required, )                      \
  X(std::optional<QString>, activityId, Optional, )    \
  X(std::optional<QString>, presenceId, Optional, )    \
  X(QStringList, participants, Defaulted, )            \
  X(std::optional<QString>, lastMessageId, Optional, ) \
  X(DateTime, createdAt, Required, )                   \
  X(std::optional<DateTime>, updatedAt, Optional, )    \
  X(std::optional<DateTime>, deletedAt, Optional, )    \
  X(RoomIntent, intent, Defaulted, RoomIntent::chat)

#define MRV_ROOM_UPDATE(V, S) \
  V(lastMessageId)            \
  S(updatedAt)

// A chat room: a direct chat, an activity's or a venue's group chat, or the administrators' chat.
// The document in "rooms" holds membership and bookkeeping; messages and each member's settings
// are sub-collections, and the pins an array the record leaves alone. A live room stores
// "deleted_at" as an explicit null, which the live-room filter depends on. Equal only to itself.
struct Room {
  MRV_RECORD(Room, MRV_ROOM_FIELDS)
  MRV_RECORD_UPDATE(Room, MRV_ROOM_UPDATE)

  static constexpr const char* kCollectionPath = "rooms";
  static constexpr TypedOps kTypedOps{.set = true, .update = true};
  // A venue's room is keyed by this prefix and the venue id.
  static constexpr auto kPresenceRoomPrefix = platform::kVenueRoomPrefix;

  bool isPresenceChat() const;
  // Not a venue room, and tied to an activity.
  bool isActivityChat() const;
  // Neither a venue nor an activity room, and not the administrators' chat.
  bool isDirectMessage() const;
  // The venue of a venue room; none for other rooms.
  std::optional<QString> resolvedPresenceId() const;
  // The id of a venue's room.
  static QString presenceRoomDocId(const QString& presenceId);
};

MRV_TYPED_LAYER_NAMES(Room)

template <class Self>
struct DocumentMethods<Room, Self> {
  MessageCollectionReference messages() const {
    return MessageCollectionReference(
        self().reference().collection(QString::fromLatin1(Message::kCollectionName)));
  }
  ChatSettingCollectionReference settings() const {
    return ChatSettingCollectionReference(
        self().reference().collection(QString::fromLatin1(ChatSetting::kCollectionName)));
  }

 private:
  const Self& self() const { return static_cast<const Self&>(*this); }
};

// `orderByUpdatedAt(true)`: newest first; `orderByLastMessageId()`: ascending.
#define MRV_ROOM_QUERY(W, O, D)                                   \
  W(whereParticipants, participants, kArrayContains | kIsEqualTo) \
  W(whereLastMessageId, lastMessageId, kIsNull)                   \
  W(whereDeletedAt, deletedAt, kIsNull)                           \
  W(whereIntent, intent, kIsEqualTo)                              \
  W(whereActivityId, activityId, kIsEqualTo | kIsNull)            \
  O(orderByUpdatedAt, updatedAt)                                  \
  O(orderByLastMessageId, lastMessageId)

MRV_QUERY_METHODS(Room, MRV_ROOM_QUERY)

// "rooms" of the registered store.
RoomCollectionReference roomsRef();

}  // namespace mrv::models
