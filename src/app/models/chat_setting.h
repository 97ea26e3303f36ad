#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "app/models/record/typed_layer.h"

namespace mrv::models {

#define MRV_CHAT_SETTING_FIELDS(X)                  \
  X(std::optional<QString>, id, Optional, )         \
  X(std::optional<DateTime>, readAt, Optional, )    \
  X(std::optional<DateTime>, muted, Optional, )     \
  X(std::optional<DateTime>, clearedAt, Optional, ) \
  X(std::optional<DateTime>, hiddenAt, Optional, )  \
  X(std::optional<DateTime>, blockedAt, Optional, ) \
  X(std::optional<DateTime>, pinnedAt, Optional, )  \
  X(bool, markedUnread, Defaulted, false)           \
  X(bool, mentionPushEnabled, Defaulted, true)      \
  X(bool, replyPushEnabled, Defaulted, true)        \
  X(bool, broadcastPushEnabled, Defaulted, true)

#define MRV_CHAT_SETTING_UPDATE(V, S) \
  S(muted)                            \
  S(pinnedAt)

// One member's settings for one room, at rooms/{roomId}/settings/{uid}. Its times are stored as
// ISO-8601 texts: UTC ones end in "Z", local ones (the "always" mute) carry no offset.
// `blockedAt` is the member's block of the room: the room stays hidden for this member, whatever
// comes after (unlike `hiddenAt`, which a later message undoes), and stays for everyone else. The
// chat features mostly write single keys (a merge restricted to named fields), so a document often
// holds only some keys and the defaults fill the rest.
struct ChatSetting {
  MRV_RECORD(ChatSetting, MRV_CHAT_SETTING_FIELDS)
  MRV_RECORD_COPY(ChatSetting, MRV_CHAT_SETTING_FIELDS)
  MRV_RECORD_VALUE_EQUALITY(ChatSetting)
  MRV_RECORD_UPDATE(ChatSetting, MRV_CHAT_SETTING_UPDATE)

  static constexpr const char* kCollectionName = "settings";
  static constexpr TypedOps kTypedOps{.update = true};

  // Muted until a moment still ahead.
  bool isMuted() const;
  // The stored form of the named keys only, for the writes that name the keys they change.
  platform::store::MapValue fieldsOf(const QStringList& keys) const;
  // The end of the mute as shown beside the bell: "Always", or e.g. "Fri 07:05 PM"; none when
  // not muted.
  std::optional<QString> formattedMuted() const;
};

MRV_TYPED_LAYER_NAMES(ChatSetting)

// The mute durations the mute menus offer, in order.
MRV_ENUM(ChatMuteCandidate, hour, hours8, day, days7, always)

const QList<ChatMuteCandidate>& allChatMuteCandidates();
// Until when a mute chosen now lasts: now in UTC plus the duration, or for `always` the first
// moment of the year 2100 in local time.
DateTime toDateTime(ChatMuteCandidate candidate);
// The menu label, in the current language.
QString toString(ChatMuteCandidate candidate);
// The mute end that stands for "always": 1 January 2100, 00:00 local time.
DateTime chatMuteAlwaysUntil();

}  // namespace mrv::models
