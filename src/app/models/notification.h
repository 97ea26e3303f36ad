#pragma once

#include <QString>
#include <optional>

#include "app/models/record/typed_layer.h"

namespace mrv::models {

MRV_ENUM(NotificationType, joinRequest, notice, connect, connectAccepted, webGuestJoin, follow)

#define MRV_NOTIFICATION_FIELDS(X)                               \
  X(std::optional<QString>, id, Optional, )                      \
  X(NotificationType, type, Defaulted, NotificationType::notice) \
  X(QString, receiverUid, Required, )                            \
  X(std::optional<QString>, senderUid, Optional, )               \
  X(std::optional<QString>, message, Optional, )                 \
  X(std::optional<QString>, activityId, Optional, )              \
  X(std::optional<qint64>, participantCount, Optional, )         \
  X(std::optional<DateTime>, createdAt, Optional, )              \
  X(bool, accepted, Defaulted, false)                            \
  X(std::optional<DateTime>, reactedAt, Optional, )              \
  X(std::optional<QString>, guestPhotoUrl, Optional, )

#define MRV_NOTIFICATION_UPDATE(V, S) \
  V(accepted)                         \
  S(reactedAt)

// An inbox item in "notifications", from one member (or the backend) to another. A request is
// pending while `reactedAt` is empty; answering it sets `accepted` and stamps `reactedAt` with the
// server's time. A type this app does not know reads as a notice. Equal only to itself.
struct Notification {
  MRV_RECORD(Notification, MRV_NOTIFICATION_FIELDS)
  MRV_RECORD_UPDATE(Notification, MRV_NOTIFICATION_UPDATE)

  static constexpr const char* kCollectionPath = "notifications";
  static constexpr TypedOps kTypedOps{.add = true,
                                      .update = true,
                                      .transactionUpdate = true,
                                      .remove = true,
                                      .transactionDelete = true};

  // A connection request, created now.
  static Notification connect(const QString& senderUid, const QString& receiverUid,
                              const QString& message);
  // The answer to a connection request: the sender is the member who accepted, the receiver the
  // one who had asked.
  static Notification connectAccepted(const QString& senderUid, const QString& message,
                                      const QString& receiverUid);
  // A plain notice from one member to another, created now.
  static Notification notice(const QString& senderUid, const QString& receiverUid,
                             const QString& message);
};

MRV_TYPED_LAYER_NAMES(Notification)

// `orderByCreatedAt(true)`: newest first. `whereReactedAt({.isNull = true})`: pending requests.
#define MRV_NOTIFICATION_QUERY(W, O, D)                 \
  W(whereReceiverUid, receiverUid, kIsEqualTo)          \
  W(whereSenderUid, senderUid, kIsEqualTo)              \
  W(whereType, type, kIsEqualTo)                        \
  W(whereActivityId, activityId, kIsEqualTo)            \
  W(whereReactedAt, reactedAt, kIsNull)                 \
  W(whereCreatedAt, createdAt, kIsGreaterThanOrEqualTo) \
  O(orderByCreatedAt, createdAt)

MRV_QUERY_METHODS(Notification, MRV_NOTIFICATION_QUERY)

// "notifications" of the registered store.
NotificationCollectionReference notificationsRef();

}  // namespace mrv::models
