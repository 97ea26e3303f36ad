/*
 * Pins how a push payload, a set of named text fields, is read: the kind it routes as, the title
 * it gets, whether it is the member's own message, and the notification id made from a string. Two
 * tests walk tables that hold each payload beside its expected results, and the last compares ids
 * with fixed numbers. The functions are called directly, with no service or store.
 */
#include <gtest/gtest.h>

#include "app/services/notifications/push_routing.h"

namespace mrv::push {
namespace {

// The routing kind and the predicates can differ: with notification_type "notice" and an older
// type of "friend_request", the kind is Other, yet isFriendRequestPayload is true. An Other kind
// is named by its own text, and a payload without a type field has an empty name.
TEST(PushRoutingTest, TheKindComesFromTheTypeFieldsAloneNeverFromTheTitle) {
  const struct {
    const char* name;
    PushData data;
    RoutingKind kind;
    const char* kindName;
    bool friendRequest;
    bool connectAccepted;
  } cases[] = {
      {"join request",
       {{"notification_type", "joinRequest"}},
       RoutingKind::JoinRequest,
       "joinRequest",
       false,
       false},
      {"web guest",
       {{"notification_type", "webGuestJoin"}},
       RoutingKind::WebGuestJoin,
       "webGuestJoin",
       false,
       false},
      {"connect, padded",
       {{"notification_type", " connect "}},
       RoutingKind::FriendRequest,
       "friend_request",
       true,
       false},
      {"accepted, snake case",
       {{"notification_type", "connect_accepted"}},
       RoutingKind::ConnectAccepted,
       "connectAccepted",
       false,
       true},
      {"older marker",
       {{"type", "friend_connect_accepted"}},
       RoutingKind::ConnectAccepted,
       "connectAccepted",
       false,
       true},
      {"the type field wins over the older marker",
       {{"notification_type", "notice"}, {"type", "friend_request"}},
       RoutingKind::Other,
       "notice",
       true,
       false},
      // A member named their activity so that a notice looks like a join request.
      {"hostile title",
       {{"title", "Ann WANTS TO JOIN your flat"}, {"activity_id", "a1"}, {"kind", "notification"}},
       RoutingKind::None,
       "",
       false,
       false},
      {"hostile title with a notice type",
       {{"title", "申请加入"}, {"activity_id", "a1"}, {"notification_type", "notice"}},
       RoutingKind::Other,
       "notice",
       false,
       false},
      {"nothing", {}, RoutingKind::None, "", false, false},
  };
  // EXPECT checks let the loop go on after a failure, and the row's name says which payload
  // failed.
  for (const auto& c : cases) {
    EXPECT_EQ(routingKind(c.data), c.kind) << c.name;
    EXPECT_EQ(routingKindName(c.data), QString::fromUtf8(c.kindName)) << c.name;
    EXPECT_EQ(isFriendRequestPayload(c.data), c.friendRequest) << c.name;
    EXPECT_EQ(isConnectAcceptedPayload(c.data), c.connectAccepted) << c.name;
  }
}

// The kind match is case-sensitive, so "Notification" falls back to message. Without a title, the
// sender's username is used, and without either, "New message".
TEST(PushRoutingTest, APayloadIsReadWithoutFailingAndOnlyChatPushesCanBeTheMembersOwn) {
  const struct {
    const char* name;
    PushData data;
    models::PushableKind kind;
    const char* title;
    bool ownForAnn;
  } cases[] = {
      {"no kind is a chat message",
       {{"sender_id", "ann"}},
       models::PushableKind::message,
       "New message",
       true},
      {"kind in another case",
       {{"kind", "Notification"}, {"sender_username", "Bo"}},
       models::PushableKind::message,
       "Bo",
       false},
      {"an inbox item from the member",
       {{"kind", "notification"}, {"sender_id", "ann"}, {"title", "T"}},
       models::PushableKind::notification,
       "T",
       false},
      {"someone else's message",
       {{"kind", "message"}, {"sender_id", "bob"}},
       models::PushableKind::message,
       "New message",
       false},
  };
  for (const auto& c : cases) {
    const models::Pushable pushable = pushableFromData(c.data);
    EXPECT_EQ(pushable.kind, c.kind) << c.name;
    EXPECT_EQ(pushable.title, QString::fromUtf8(c.title)) << c.name;
    EXPECT_EQ(isOwnChatMessage(pushable, QStringLiteral("ann")), c.ownForAnn) << c.name;
    // An empty uid must not match, even in the row without a sender_id, where a plain comparison
    // could find two empty values equal.
    EXPECT_FALSE(isOwnChatMessage(pushable, QString())) << c.name;
  }
}

TEST(PushRoutingTest, NotificationIdsAreTheSameInEveryProcess) {
  // Literal numbers catch any change to the formula and rule out a hash seeded per process, as
  // qHash is for strings by default. Empty text still gets a nonzero id.
  EXPECT_EQ(notificationIdOf(QStringLiteral("abc")), 227931);
  EXPECT_EQ(notificationIdOf(QStringLiteral("unknown")), 188331);
  EXPECT_EQ(notificationIdOf(QString()), 1);
}

}  // namespace
}  // namespace mrv::push
