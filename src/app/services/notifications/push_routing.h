#pragma once

#include <QMap>
#include <QString>

#include "app/models/pushable.h"

namespace mrv::push {

using PushData = QMap<QString, QString>;

// Where a push of kind `notification` leads and which notification shows it. Decided on the
// payload's explicit type fields only: a title is text that members write, so "wants to join" in
// an activity's name must not turn a notice into a join request with accept buttons.
enum class RoutingKind { None, JoinRequest, WebGuestJoin, FriendRequest, ConnectAccepted, Other };

// The payload record of a push's data map; never fails (a malformed map gives defaults).
models::Pushable pushableFromData(const PushData& data);
RoutingKind routingKind(const PushData& data);
// The stored name of a routing kind ("joinRequest", "friend_request", ...), empty for None.
QString routingKindName(const PushData& data);
bool isFriendRequestPayload(const PushData& data);
bool isConnectAcceptedPayload(const PushData& data);
// Whether the push is a chat message the member sent itself.
bool isOwnChatMessage(const models::Pushable& pushable, const QString& memberUid);

// The notification id of a key (a room id or an inbox notification id): the same in every
// process of the app, so a later notification for the room replaces the earlier one.
int notificationIdOf(const QString& key);

}  // namespace mrv::push
