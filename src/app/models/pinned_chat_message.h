#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "platform/store/date_time.h"
#include "platform/store/value.h"

namespace mrv::models {

// One entry of a room's "pinned_messages" array: which message is pinned, by whom, when and until
// when. The reader is lenient (two spellings of every key) and drops entries it cannot use, so
// that the chat room can clean the stored array by writing back what remains.
struct PinnedChatMessage {
  QString messageId;
  QString pinnedBy;
  platform::store::DateTime pinnedAt;   // UTC
  platform::store::DateTime expiresAt;  // UTC

  // The name of the room document's array.
  static constexpr auto kRoomKey = "pinned_messages";

  // None when the value is not a usable entry.
  static std::optional<PinnedChatMessage> fromMap(const platform::store::Value& value);
  // The stored entry: the four snake-case keys, times as timestamps.
  platform::store::MapValue toMap() const;
  // The usable, unexpired pins of a stored array (a missing or malformed one gives none), latest
  // pin first.
  static QList<PinnedChatMessage> listFrom(const platform::store::Value& value);
};

}  // namespace mrv::models
