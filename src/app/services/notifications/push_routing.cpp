/*
 * Interprets the string map that comes with a push. pushableFromData turns it into a record,
 * routingKind and the payload checks classify it by its type fields, and notificationIdOf turns a
 * key into a number for the notification. The functions keep no state and depend only on their
 * arguments, apart from the translated fallback title.
 */
#include "app/services/notifications/push_routing.h"
#include "app/i18n/translator.h"

namespace mrv::push {
namespace {

constexpr int kNotificationIdRange = 1'000'000;
constexpr quint32 kLow30Bits = 0x3FFFFFFF;

QString trimmed(const PushData& data, const char* key) {
  return data.value(QString::fromLatin1(key)).trimmed();
}

// Keeps a missing key (nullopt) apart from one that is present but empty, which value() alone
// would blur.
std::optional<QString> optionalText(const PushData& data, const char* key) {
  const auto found = data.constFind(QString::fromLatin1(key));
  if (found == data.cend()) return std::nullopt;
  return *found;
}

}  // namespace

models::Pushable pushableFromData(const PushData& data) {
  models::Pushable pushable;
  // Anything but exactly "notification", including a missing kind, is treated as a chat message.
  pushable.kind = data.value(QStringLiteral("kind")) == QLatin1String("notification")
                      ? models::PushableKind::notification
                      : models::PushableKind::message;
  // The fallbacks apply to missing keys only: an empty title stays empty and does not give way to
  // the sender's name.
  pushable.title = data.value(
      QStringLiteral("title"),
      data.value(QStringLiteral("sender_username"), mrv::tr(QStringLiteral("newMessage"))));
  pushable.senderId = optionalText(data, "sender_id");
  pushable.roomId = optionalText(data, "room_id");
  pushable.body = optionalText(data, "body");
  pushable.senderAvatar = optionalText(data, "sender_avatar");
  pushable.senderUsername = optionalText(data, "sender_username");
  pushable.activityIcon = optionalText(data, "activity_icon");
  pushable.messageId = optionalText(data, "message_id");
  pushable.notificationKind = optionalText(data, "notification_kind");
  pushable.roomType = optionalText(data, "room_type");
  return pushable;
}

// A non-blank notification_type decides alone, and type is read only without it. So an unknown
// notification_type together with type "friend_request" gives Other, not FriendRequest.
RoutingKind routingKind(const PushData& data) {
  const QString type = trimmed(data, "notification_type");
  if (!type.isEmpty()) {
    if (type == QLatin1String("friend_request") || type == QLatin1String("connect"))
      return RoutingKind::FriendRequest;
    if (type == QLatin1String("connectAccepted") || type == QLatin1String("connect_accepted"))
      return RoutingKind::ConnectAccepted;
    if (type == QLatin1String("joinRequest")) return RoutingKind::JoinRequest;
    if (type == QLatin1String("webGuestJoin")) return RoutingKind::WebGuestJoin;
    return RoutingKind::Other;
  }
  const QString legacy = data.value(QStringLiteral("type"));
  if (legacy == QLatin1String("friend_request")) return RoutingKind::FriendRequest;
  if (legacy == QLatin1String("friend_connect_accepted")) return RoutingKind::ConnectAccepted;
  return RoutingKind::None;
}

// Folds the accepted spellings into one name: "connect" comes back as "friend_request" and
// "connect_accepted" as "connectAccepted". An unrecognized type is returned trimmed but otherwise
// unchanged.
QString routingKindName(const PushData& data) {
  switch (routingKind(data)) {
    case RoutingKind::JoinRequest:
      return QStringLiteral("joinRequest");
    case RoutingKind::WebGuestJoin:
      return QStringLiteral("webGuestJoin");
    case RoutingKind::FriendRequest:
      return QStringLiteral("friend_request");
    case RoutingKind::ConnectAccepted:
      return QStringLiteral("connectAccepted");
    case RoutingKind::Other:
      return trimmed(data, "notification_type");
    case RoutingKind::None:
      break;
  }
  return {};
}

// Either field is enough here, while routingKind lets notification_type win. With "joinRequest"
// there and type "friend_request", this is true although the routing kind is JoinRequest.
bool isFriendRequestPayload(const PushData& data) {
  const QString type = trimmed(data, "notification_type");
  return data.value(QStringLiteral("type")) == QLatin1String("friend_request") ||
         type == QLatin1String("friend_request") || type == QLatin1String("connect");
}

bool isConnectAcceptedPayload(const PushData& data) {
  const QString type = trimmed(data, "notification_type");
  return data.value(QStringLiteral("type")) == QLatin1String("friend_connect_accepted") ||
         type == QLatin1String("connectAccepted") || type == QLatin1String("connect_accepted");
}

bool isOwnChatMessage(const models::Pushable& pushable, const QString& memberUid) {
  if (pushable.kind != models::PushableKind::message) return false;
  const QString sender = pushable.senderId.value_or(QString());
  // Both ids must be non-empty, or a message without a sender would count as the member's own
  // while nobody is signed in.
  return !sender.isEmpty() && !memberUid.isEmpty() && sender == memberUid;
}

// No seed enters the hash, so a key gives the same id in each run; changing a step or constant
// would stop new notifications from replacing those already shown. Ids run from 0 to 999,999, and
// two keys can share one.
int notificationIdOf(const QString& key) {
  // One-at-a-time hash over the UTF-16 code units.
  quint32 hash = 0;
  for (const QChar unit : key) {
    hash += unit.unicode();
    hash += hash << 10;
    hash ^= hash >> 6;
  }
  hash += hash << 3;
  hash ^= hash >> 11;
  hash += hash << 15;
  // Thirty bits fit a positive int. An empty key leaves the hash at 0, which becomes 1, so its id
  // is 1.
  hash &= kLow30Bits;
  if (hash == 0) hash = 1;
  return int(hash % kNotificationIdRange);
}

}  // namespace mrv::push
