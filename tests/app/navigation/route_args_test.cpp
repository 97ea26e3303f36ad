/*
 * Pairs routes with the exact debug text expected of their arguments and compares them in one
 * loop, covering arguments given, arguments left out and a route without arguments.
 */
#include <gtest/gtest.h>

#include "app/navigation/routes.h"

namespace mrv {
namespace {

// An optional argument left out prints as null, while a given bool prints as true or false, so
// "fromScanner: null" and "fromScanner: false" stay distinct. The key is listed first, even when
// it is absent.
TEST(RouteArgsTest, DebugTextsNameEveryFieldInOrderWithAbsentValuesAsNull) {
  models::Room room;
  room.id = QStringLiteral("room1");
  const models::Activity activity;
  // Room and activity texts are built from toString() on the same objects, so a change to a
  // model's own format does not break these rows. LandingRoute has no arguments and must give the
  // literal text "null", not an empty string.
  const std::pair<PageRoute, QString> cases[] = {
      {ChatRoomRoute(room), QStringLiteral("ChatRoomRouteArgs{key: null, room: ") +
                                room.toString() + QStringLiteral(", targetMessageId: null}")},
      {ChatRoomRoute(room, QStringLiteral("m7"), QStringLiteral("k")),
       QStringLiteral("ChatRoomRouteArgs{key: k, room: ") + room.toString() +
           QStringLiteral(", targetMessageId: m7}")},
      {CommercialPresenceProfileRoute(QStringLiteral("v1"), true),
       QStringLiteral(
           "CommercialPresenceProfileRouteArgs{key: null, presenceId: v1, fromWeb: true}")},
      {InvitationInfoRoute(activity),
       QStringLiteral("InvitationInfoRouteArgs{key: null, activity: ") + activity.toString() +
           QStringLiteral("}")},
      {ProfileConnectionsRoute(QStringLiteral("u1"), ProfileConnectionsTab::Followers),
       QStringLiteral("ProfileConnectionsRouteArgs{key: null, profileUid: u1, initialTab: "
                      "ProfileConnectionsTab.followers}")},
      {StoreGroupInfoRoute(QStringLiteral("v1"), QStringLiteral("pr_v1")),
       QStringLiteral("StoreGroupInfoRouteArgs{key: null, presenceId: v1, roomId: pr_v1}")},
      {UserInfoRoute(QStringLiteral("u2")),
       QStringLiteral("UserInfoRouteArgs{key: null, uid: u2, invitationId: null, fromWeb: null, "
                      "fromScanner: null}")},
      {UserInfoRoute(QStringLiteral("u2"), QStringLiteral("a1"), true, false),
       QStringLiteral("UserInfoRouteArgs{key: null, uid: u2, invitationId: a1, fromWeb: true, "
                      "fromScanner: false}")},
      {VerificationCodeRoute(QStringLiteral("+15550100"), QStringLiteral("vid")),
       QStringLiteral("VerificationCodeRouteArgs{key: null, phone: +15550100, verificationId: vid, "
                      "forceResendingToken: null}")},
      {VerificationCodeRoute(QStringLiteral("+15550100"), QStringLiteral("vid"),
                             QStringLiteral("a1b2")),
       QStringLiteral("VerificationCodeRouteArgs{key: null, phone: +15550100, verificationId: vid, "
                      "forceResendingToken: a1b2}")},
      {LandingRoute(), QStringLiteral("null")},
  };
  // Several rows share a route name, so on failure the name points to the route and the compared
  // texts tell which row it was.
  for (const auto& [route, text] : cases)
    EXPECT_EQ(route.argsText(), text) << route.name().toStdString();
}

}  // namespace
}  // namespace mrv
