#pragma once

#include "app/models/record/typed_layer.h"

namespace mrv::models {

// What a reward-history entry's points bought.
MRV_ENUM(StoreType, invitation, hideOnlineTime)

// One entry of a member's reward-point history: an exchange of points for extra open invitations
// or for a time with the last-active time hidden, or a grant of points. Entries live in the
// member's sub-collection "store_list"; their times are stored as ISO-8601 texts.
#define MRV_STORE_LIST_FIELDS(X)                       \
  X(std::optional<QString>, id, Optional, )            \
  X(QString, uid, Required, )                          \
  X(StoreType, type, Defaulted, StoreType::invitation) \
  X(QString, content, Defaulted, )                     \
  X(qint64, points, Defaulted, 0)                      \
  X(qint64, invitationCount, Defaulted, 1)             \
  X(std::optional<DateTime>, createdAt, Optional, )    \
  X(std::optional<DateTime>, endAt, Optional, )

struct StoreList {
  MRV_RECORD(StoreList, MRV_STORE_LIST_FIELDS)
  MRV_RECORD_VALUE_EQUALITY(StoreList)

  static constexpr TypedOps kTypedOps{.add = true};
};

MRV_TYPED_LAYER_NAMES(StoreList)

}  // namespace mrv::models
