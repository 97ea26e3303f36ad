#pragma once

#include <QString>
#include <optional>

#include "app/models/record/typed_layer.h"

namespace mrv::models {

#define MRV_SECRET_FIELDS(X)                                      \
  X(std::optional<QString>, id, Optional, )                       \
  X(std::optional<QString>, androidNotificationToken, Optional, ) \
  X(std::optional<QString>, iosNotificationToken, Optional, )     \
  X(std::optional<QString>, webNotificationToken, Optional, )     \
  X(std::optional<DateTime>, notificationViewedAt, Optional, )

#define MRV_SECRET_UPDATE(V, S) \
  V(androidNotificationToken)   \
  S(androidNotificationToken)   \
  S(iosNotificationToken)       \
  S(webNotificationToken)       \
  S(notificationViewedAt)

// A member's push-token document in "secrets", keyed by the uid: where the backend addresses
// pushes, and when the member last opened the inbox. This desktop app writes the first token
// (the platforms' other clients write the other two); other keys merged into the document by
// raw writes are ignored.
struct Secret {
  MRV_RECORD(Secret, MRV_SECRET_FIELDS)
  MRV_RECORD_VALUE_EQUALITY(Secret)
  MRV_RECORD_UPDATE(Secret, MRV_SECRET_UPDATE)

  static constexpr const char* kCollectionPath = "secrets";
  static constexpr TypedOps kTypedOps{.set = true, .update = true};
};

MRV_TYPED_LAYER_NAMES(Secret)

// "secrets" of the registered store.
SecretCollectionReference secretsRef();

}  // namespace mrv::models
