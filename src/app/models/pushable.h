#pragma once

#include <QString>
#include <optional>

#include "app/models/record/schema.h"

namespace mrv::models {

MRV_ENUM(PushableKind, message, notification)

#define MRV_PUSHABLE_FIELDS(X)                            \
  X(PushableKind, kind, Required, )                       \
  X(std::optional<QString>, senderId, Optional, )         \
  X(std::optional<QString>, roomId, Optional, )           \
  X(QString, title, Required, )                           \
  X(std::optional<QString>, body, Optional, )             \
  X(std::optional<QString>, senderAvatar, Optional, )     \
  X(std::optional<QString>, senderUsername, Optional, )   \
  X(std::optional<QString>, activityIcon, Optional, )     \
  X(std::optional<QString>, messageId, Optional, )        \
  X(std::optional<QString>, notificationKind, Optional, ) \
  X(std::optional<QString>, roomType, Optional, )

// The data the backend attaches to a push: a chat message or an inbox item, with what a local
// notification needs to show it and to open the right place when tapped. It is also the local
// notification's payload, as JSON text. The reader is strict; readers that must not fail catch
// the failure and fall back on their own.
struct Pushable {
  MRV_RECORD(Pushable, MRV_PUSHABLE_FIELDS)
  MRV_RECORD_VALUE_EQUALITY(Pushable)
};

}  // namespace mrv::models
