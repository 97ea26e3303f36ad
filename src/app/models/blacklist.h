#pragma once

#include <QString>
#include <optional>

#include "app/models/record/typed_layer.h"

namespace mrv::models {

MRV_ENUM(BlacklistKind, activity)

#define MRV_BLACKLIST_FIELDS(X)             \
  X(std::optional<QString>, id, Optional, ) \
  X(QString, uid, Required, )               \
  X(BlacklistKind, kind, Required, )        \
  X(QString, tid, Required, )

// Something a member hid (for now an activity, swiped away in Explore), in "blacklists". Entries
// are added once and never removed.
struct Blacklist {
  MRV_RECORD(Blacklist, MRV_BLACKLIST_FIELDS)
  MRV_RECORD_VALUE_EQUALITY(Blacklist)

  static constexpr const char* kCollectionPath = "blacklists";
  static constexpr TypedOps kTypedOps{.add = true};
};

MRV_TYPED_LAYER_NAMES(Blacklist)

#define MRV_BLACKLIST_QUERY(W, O, D) \
  W(whereUid, uid, kIsEqualTo)       \
  W(whereTid, tid, kIsEqualTo)       \
  W(whereKind, kind, kIsEqualTo)

MRV_QUERY_METHODS(Blacklist, MRV_BLACKLIST_QUERY)

// "blacklists" of the registered store.
BlacklistCollectionReference blacklistsRef();

}  // namespace mrv::models
