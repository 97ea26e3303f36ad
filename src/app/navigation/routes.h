/*
 * Gives each destination its own small class that does nothing but fill the PageRoute base with a
 * name and, where needed, an argument record. The classes add no data members, so a route can be
 * copied into a plain PageRoute, as Navigator's lists and by-value parameters do, without losing
 * anything. The receiving side recognises it by name() and gets the record back with argsAs<>()
 * and the exact record type. A new class must keep to this: a member of its own would be cut off
 * in that copy.
 */
#pragma once

#include <QString>
#include <optional>

#include "app/navigation/page_route.h"
#include "app/navigation/route_args.h"

namespace mrv {

// The routes that screens create to navigate. A route without arguments is a constant value;
// one with arguments is built from its record's fields.

#define MRV_PLAIN_ROUTE(Name)                         \
  class Name : public PageRoute {                     \
   public:                                            \
    static constexpr auto kName = #Name;              \
    Name() : PageRoute(QString::fromLatin1(kName)) {} \
  };

// The class name becomes the route name by stringizing: this line makes a class whose kName is
// "AccountSecurityRoute". Renaming a class in this list therefore also changes the name that
// name() returns and that any comparison by text has to match.
MRV_PLAIN_ROUTE(AccountSecurityRoute)
MRV_PLAIN_ROUTE(AddFriendRoute)
MRV_PLAIN_ROUTE(BasicInformationRoute)
MRV_PLAIN_ROUTE(ButlerServiceRoute)
MRV_PLAIN_ROUTE(ChatRoute)
MRV_PLAIN_ROUTE(DebugNotificationRoute)
MRV_PLAIN_ROUTE(EditProfileRoute)
MRV_PLAIN_ROUTE(EmailAuthRoute)
MRV_PLAIN_ROUTE(EmailVerificationRoute)
MRV_PLAIN_ROUTE(ExpertRoute)
MRV_PLAIN_ROUTE(ExploreRoute)
MRV_PLAIN_ROUTE(FaceVerificationRoute)
MRV_PLAIN_ROUTE(FleaMarketRoute)
MRV_PLAIN_ROUTE(MarovineAIChatRoute)
MRV_PLAIN_ROUTE(InboxRoute)
MRV_PLAIN_ROUTE(InvestorPortalRoute)
MRV_PLAIN_ROUTE(InvitationsRoute)
MRV_PLAIN_ROUTE(LandingRoute)
MRV_PLAIN_ROUTE(NotificationChatSettingsRoute)
MRV_PLAIN_ROUTE(PhoneAuthRoute)
MRV_PLAIN_ROUTE(ProfileRoute)
MRV_PLAIN_ROUTE(RegisterRoute)
MRV_PLAIN_ROUTE(RootRoute)
// Member search, opened from the chat tab's action menu.
MRV_PLAIN_ROUTE(SearchFriendRoute)
MRV_PLAIN_ROUTE(StaysRoute)
MRV_PLAIN_ROUTE(StoreRoute)
MRV_PLAIN_ROUTE(SystemLanguageRoute)
MRV_PLAIN_ROUTE(ThemeModeRoute)
MRV_PLAIN_ROUTE(UploadPhotoRoute)
MRV_PLAIN_ROUTE(UserSupportRoute)
MRV_PLAIN_ROUTE(VideoSplashRoute)

#undef MRV_PLAIN_ROUTE

// The profile editor's preview of the member's own invitations.
class ActivityPreviewRoute : public PageRoute {
 public:
  // From here on the name is typed by hand and not derived from the class, so a rename has to
  // change both.
  static constexpr auto kName = "ActivityPreviewRoute";
  // `key` is the last parameter so that callers can leave it out, but it comes first in the braces
  // because designated initializers must follow the record's declaration order. `explicit` keeps a
  // Person from turning into a route unasked.
  explicit ActivityPreviewRoute(models::Person member, std::optional<QString> key = std::nullopt)
      : PageRoute(QString::fromLatin1(kName),
                  ActivityPreviewRouteArgs{.key = std::move(key), .member = std::move(member)}) {}
};

// The room is moved into a shared, constant record, so copies of the route point at the same room
// instead of copying it again.
class ChatRoomRoute : public PageRoute {
 public:
  static constexpr auto kName = "ChatRoomRoute";
  // `targetMessageId` and `key` have the same type, and a lone second argument is taken as the
  // message: ChatRoomRoute(room, id) leaves the key absent.
  explicit ChatRoomRoute(models::Room room, std::optional<QString> targetMessageId = std::nullopt,
                         std::optional<QString> key = std::nullopt)
      : PageRoute(QString::fromLatin1(kName),
                  ChatRoomRouteArgs{.key = std::move(key),
                                    .room = std::move(room),
                                    .targetMessageId = std::move(targetMessageId)}) {}
};

class CommercialPresenceProfileRoute : public PageRoute {
 public:
  static constexpr auto kName = "CommercialPresenceProfileRoute";
  // `fromWeb` is a plain bool here, unlike in UserInfoRoute: left out, it is stored as false and
  // cannot be told from a false that was passed.
  explicit CommercialPresenceProfileRoute(QString presenceId, bool fromWeb = false,
                                          std::optional<QString> key = std::nullopt)
      : PageRoute(
            QString::fromLatin1(kName),
            CommercialPresenceProfileRouteArgs{
                .key = std::move(key), .presenceId = std::move(presenceId), .fromWeb = fromWeb}) {}
};

// The report page, pushed from another member's profile.
class FlagRoute : public PageRoute {
 public:
  static constexpr auto kName = "FlagRoute";
  // A report without a room carries an empty `roomId`, not an absent one. FlagRoute("u1") prints
  // as "FlagRouteArgs{key: null, reportedUid: u1, roomId: }", so test it with isEmpty().
  explicit FlagRoute(QString reportedUid, QString roomId = {},
                     std::optional<QString> key = std::nullopt)
      : PageRoute(QString::fromLatin1(kName), FlagRouteArgs{.key = std::move(key),
                                                            .reportedUid = std::move(reportedUid),
                                                            .roomId = std::move(roomId)}) {}
};

class InvitationInfoRoute : public PageRoute {
 public:
  static constexpr auto kName = "InvitationInfoRoute";
  // The activity travels in the route itself, taken by value when the route is built, so the
  // opener needs no id lookup for the page.
  explicit InvitationInfoRoute(models::Activity activity, std::optional<QString> key = std::nullopt)
      : PageRoute(QString::fromLatin1(kName),
                  InvitationInfoRouteArgs{.key = std::move(key), .activity = std::move(activity)}) {
  }
};

class ProfileConnectionsRoute : public PageRoute {
 public:
  static constexpr auto kName = "ProfileConnectionsRoute";
  // The tab must be named by the caller; the record's own default of Friends never applies to a
  // route built here.
  ProfileConnectionsRoute(QString profileUid, ProfileConnectionsTab initialTab,
                          std::optional<QString> key = std::nullopt)
      : PageRoute(QString::fromLatin1(kName),
                  ProfileConnectionsRouteArgs{.key = std::move(key),
                                              .profileUid = std::move(profileUid),
                                              .initialTab = initialTab}) {}
};

class PresenceFollowersRoute : public PageRoute {
 public:
  static constexpr auto kName = "PresenceFollowersRoute";
  // Nothing checks that `presence` is the venue `presenceId` names; a caller that passes both has
  // to keep them in step.
  explicit PresenceFollowersRoute(QString presenceId,
                                  std::optional<models::Venue> presence = std::nullopt,
                                  std::optional<QString> key = std::nullopt)
      : PageRoute(QString::fromLatin1(kName),
                  PresenceFollowersRouteArgs{.key = std::move(key),
                                             .presenceId = std::move(presenceId),
                                             .presence = std::move(presence)}) {}
};

// The venue search page, its search bar carrying `heroTag`.
class SearchStoreRoute : public PageRoute {
 public:
  static constexpr auto kName = "SearchStoreRoute";
  // The single text is the hero tag, not a route name as in the PageRoute constructor of the same
  // shape; the name is always kName.
  explicit SearchStoreRoute(QString heroTag, std::optional<QString> key = std::nullopt)
      : PageRoute(QString::fromLatin1(kName),
                  SearchStoreRouteArgs{.key = std::move(key), .heroTag = std::move(heroTag)}) {}
};

class StoreGroupInfoRoute : public PageRoute {
 public:
  static constexpr auto kName = "StoreGroupInfoRoute";
  // Venue id first, room id second: both are QString, so swapped arguments still compile.
  StoreGroupInfoRoute(QString presenceId, QString roomId, std::optional<QString> key = std::nullopt)
      : PageRoute(QString::fromLatin1(kName),
                  StoreGroupInfoRouteArgs{.key = std::move(key),
                                          .presenceId = std::move(presenceId),
                                          .roomId = std::move(roomId)}) {}
};

// Optional values left out are absent, not false.
class UserInfoRoute : public PageRoute {
 public:
  static constexpr auto kName = "UserInfoRoute";
  // The two flags sit side by side with the same type, so order matters. UserInfoRoute("u1",
  // std::nullopt, std::nullopt, true) sets only the scanner flag and prints
  // "UserInfoRouteArgs{key: null, uid: u1, invitationId: null, fromWeb: null, fromScanner: true}".
  explicit UserInfoRoute(QString uid, std::optional<QString> invitationId = std::nullopt,
                         std::optional<bool> fromWeb = std::nullopt,
                         std::optional<bool> fromScanner = std::nullopt,
                         std::optional<QString> key = std::nullopt)
      : PageRoute(QString::fromLatin1(kName),
                  UserInfoRouteArgs{.key = std::move(key),
                                    .uid = std::move(uid),
                                    .invitationId = std::move(invitationId),
                                    .fromWeb = fromWeb,
                                    .fromScanner = fromScanner}) {}
};

class VerificationCodeRoute : public PageRoute {
 public:
  static constexpr auto kName = "VerificationCodeRoute";
  // All four parameters are texts, so only their order tells them apart. A third argument is taken
  // as the resend token; to give a key alone, pass std::nullopt before it.
  VerificationCodeRoute(QString phone, QString verificationId,
                        std::optional<QString> forceResendingToken = std::nullopt,
                        std::optional<QString> key = std::nullopt)
      : PageRoute(QString::fromLatin1(kName),
                  VerificationCodeRouteArgs{.key = std::move(key),
                                            .phone = std::move(phone),
                                            .verificationId = std::move(verificationId),
                                            .forceResendingToken = forceResendingToken}) {}
};

}  // namespace mrv
