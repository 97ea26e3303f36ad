#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

#include "app/models/record/typed_layer.h"

namespace mrv::models {

#define MRV_VIRTUAL_LOCATION_HISTORY_FIELDS(X)       \
  X(std::optional<QString>, id, Optional, )          \
  X(QString, uid, Required, )                        \
  X(QString, address, Required, )                    \
  X(std::optional<QString>, countryCode, Optional, ) \
  X(std::optional<QString>, countryName, Optional, ) \
  X(GeoPoint, location, Required, )                  \
  X(std::optional<DateTime>, createdAt, Optional, )

#define MRV_VIRTUAL_LOCATION_HISTORY_UPDATE(V, S) V(createdAt)

// A place a member chose to browse Explore from, in "virtual_location_history"; `createdAt` is
// when it was last chosen (UTC). Each member keeps the five newest.
struct VirtualLocationHistory {
  MRV_RECORD(VirtualLocationHistory, MRV_VIRTUAL_LOCATION_HISTORY_FIELDS)
  MRV_RECORD_VALUE_EQUALITY(VirtualLocationHistory)
  MRV_RECORD_UPDATE(VirtualLocationHistory, MRV_VIRTUAL_LOCATION_HISTORY_UPDATE)

  static constexpr const char* kCollectionPath = "virtual_location_history";
  static constexpr TypedOps kTypedOps{.add = true, .update = true, .remove = true};
  static constexpr int kKeptPerMember = 5;
};

MRV_TYPED_LAYER_NAMES(VirtualLocationHistory)

// `orderByCreatedAt()`: oldest first (unlike the other records' lists).
#define MRV_VIRTUAL_LOCATION_HISTORY_QUERY(W, O, D) \
  W(whereUid, uid, kIsEqualTo)                      \
  O(orderByCreatedAt, createdAt)

MRV_QUERY_METHODS(VirtualLocationHistory, MRV_VIRTUAL_LOCATION_HISTORY_QUERY)

// "virtual_location_history" of the registered store.
VirtualLocationHistoryCollectionReference virtualLocationHistoryRef();

// Saves a chosen place as the member's newest entry (created now) and deletes the oldest entries
// beyond the newest five. A failure is logged and ends the save; it never reaches the caller.
QCoro::Task<> saveVirtualLocation(const QString& uid, const QString& address,
                                  const std::optional<QString>& countryCode,
                                  const std::optional<QString>& countryName,
                                  const GeoPoint& location);
// Makes an entry chosen again the newest. Fails with the store's error.
QCoro::Task<> touchVirtualLocation(const VirtualLocationHistoryDocumentReference& entry);

}  // namespace mrv::models
