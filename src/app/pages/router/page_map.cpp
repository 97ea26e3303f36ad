/*
 * Maps each route name to a builder that turns a route into a QML page address and the properties
 * to set on it. The constructor registers the builders, and build() looks one up by name and calls
 * it with the route. Most pages need no properties; the others read their typed argument record
 * through argsOf(), which throws if the route carries a different one. Optional values pass
 * through as empty variants, so a page finds the same keys whether or not a value was given.
 */
#include "app/pages/router/page_map.h"

#include "app/navigation/routes.h"
#include "app/utils/module_url.h"
#include "engine/error.h"

namespace mrv {
namespace {

// Gives a builder its route's argument record, or throws an Error naming the route and the
// arguments it did carry. The check happens at run time, so a route pushed with the wrong record
// fails when its page is built. Args must be the record type that belongs to the route under which
// the builder is registered.
template <class Args>
const Args& argsOf(const PageRoute& route) {
  const Args* args = route.argsAs<Args>();
  if (!args) {
    throw Error(QString::fromLatin1(errc::kInvalidArgument),
                route.name() + QStringLiteral(" was given the arguments ") + route.argsText());
  }
  return *args;
}

// An unset optional becomes an invalid QVariant rather than a missing key, so the page can tell
// "not given" from a real value.
QVariant orNull(const std::optional<QString>& value) {
  return value ? QVariant(*value) : QVariant();
}
// This overload keeps three states apart: true, false and not given. Converting an unset flag to
// false would lose the last one.
QVariant orNull(const std::optional<bool>& value) {
  return value ? QVariant(*value) : QVariant();
}

// `arguments` gives the page's properties from the route's record.
PageMap::Builder page(const QString& relativePath,
                      std::function<QVariantMap(const PageRoute&)> arguments = {}) {
  // The address is resolved once, when the builder is made, and the lambda keeps its own copies of
  // it and of `arguments`. An empty std::function must be tested before the call, because calling
  // it throws std::bad_function_call; such pages get an empty property map.
  return [url = appModuleUrl(relativePath), arguments](const PageRoute& route) {
    return RoutePage{url, arguments ? arguments(route) : QVariantMap()};
  };
}

}  // namespace

// The key has to be the same kName constant that the router's route list uses, since build()
// matches on the name alone. A route that passes its guards but has no builder here makes build()
// throw. The file path plays no part in the lookup, so a QML file can move as long as its path
// here follows.
PageMap::PageMap() {
  m_builders.insert(QString::fromLatin1(ButlerServiceRoute::kName),
                    page(QStringLiteral("pages/butler_service/ButlerServicePage.qml")));
  m_builders.insert(QString::fromLatin1(ExpertRoute::kName),
                    page(QStringLiteral("pages/expert/ExpertPage.qml")));
  m_builders.insert(QString::fromLatin1(MarovineAIChatRoute::kName),
                    page(QStringLiteral("pages/ai_chat/MarovineAIChatPage.qml")));
  m_builders.insert(QString::fromLatin1(InvestorPortalRoute::kName),
                    page(QStringLiteral("pages/investor_portal/InvestorPortalPage.qml")));
  m_builders.insert(QString::fromLatin1(UserSupportRoute::kName),
                    page(QStringLiteral("pages/user_support/UserSupportPage.qml")));
  m_builders.insert(QString::fromLatin1(FaceVerificationRoute::kName),
                    page(QStringLiteral("pages/face_verification/FaceVerificationPage.qml")));
  m_builders.insert(QString::fromLatin1(AddFriendRoute::kName),
                    page(QStringLiteral("pages/add_friend/AddFriendPage.qml")));
  m_builders.insert(QString::fromLatin1(AccountSecurityRoute::kName),
                    page(QStringLiteral("pages/account_security/AccountSecurityPage.qml")));
  // The router opens this route from its own constructor, so without this entry constructing the
  // router would throw.
  m_builders.insert(QString::fromLatin1(VideoSplashRoute::kName),
                    page(QStringLiteral("pages/video_splash/VideoSplashPage.qml")));
  m_builders.insert(QString::fromLatin1(ExploreRoute::kName),
                    page(QStringLiteral("pages/root/children/explore/ExplorePage.qml")));
  m_builders.insert(QString::fromLatin1(EditProfileRoute::kName),
                    page(QStringLiteral("pages/edit_profile/EditProfilePage.qml")));
  m_builders.insert(QString::fromLatin1(BasicInformationRoute::kName),
                    page(QStringLiteral("pages/basic_information/BasicInformationPage.qml")));
  m_builders.insert(QString::fromLatin1(EmailAuthRoute::kName),
                    page(QStringLiteral("pages/email_auth/EmailAuthPage.qml")));
  m_builders.insert(QString::fromLatin1(EmailVerificationRoute::kName),
                    page(QStringLiteral("pages/email_verification/EmailVerificationPage.qml")));
  m_builders.insert(QString::fromLatin1(LandingRoute::kName),
                    page(QStringLiteral("pages/landing/LandingPage.qml")));
  m_builders.insert(QString::fromLatin1(PhoneAuthRoute::kName),
                    page(QStringLiteral("pages/phone_auth/PhoneAuthPage.qml")));
  m_builders.insert(QString::fromLatin1(RegisterRoute::kName),
                    page(QStringLiteral("pages/register/RegisterPage.qml")));
  m_builders.insert(QString::fromLatin1(UploadPhotoRoute::kName),
                    page(QStringLiteral("pages/upload_photo/UploadPhotoPage.qml")));
  // This route is a child of the root route, so it is shown as a tab and does not get a stack row
  // of its own. The router hands this same map to the tabs router, which is why tab pages are
  // registered beside the stacked ones.
  m_builders.insert(QString::fromLatin1(ChatRoute::kName),
                    page(QStringLiteral("pages/root/children/chats/ChatPage.qml")));
  m_builders.insert(
      QString::fromLatin1(NotificationChatSettingsRoute::kName),
      page(QStringLiteral("pages/notification_settings/NotificationChatSettingsPage.qml")));
  m_builders.insert(QString::fromLatin1(DebugNotificationRoute::kName),
                    page(QStringLiteral("pages/notification_settings/DebugNotificationPage.qml")));
  m_builders.insert(QString::fromLatin1(InboxRoute::kName),
                    page(QStringLiteral("pages/inbox/InboxPage.qml")));
  m_builders.insert(QString::fromLatin1(SearchFriendRoute::kName),
                    page(QStringLiteral("pages/search_friend/SearchFriendPage.qml")));
  m_builders.insert(QString::fromLatin1(StoreRoute::kName),
                    page(QStringLiteral("pages/store/StorePage.qml")));
  m_builders.insert(QString::fromLatin1(SystemLanguageRoute::kName),
                    page(QStringLiteral("pages/system_language/SystemLanguagePage.qml")));
  m_builders.insert(QString::fromLatin1(ThemeModeRoute::kName),
                    page(QStringLiteral("pages/theme_mode/ThemeModePage.qml")));
  // This page and the next are root tabs too, although their files lie outside the folder that
  // holds the other four.
  m_builders.insert(QString::fromLatin1(StaysRoute::kName),
                    page(QStringLiteral("pages/listings/StaysPage.qml")));
  m_builders.insert(QString::fromLatin1(FleaMarketRoute::kName),
                    page(QStringLiteral("pages/listings/FleaMarketPage.qml")));
  m_builders.insert(QString::fromLatin1(ProfileRoute::kName),
                    page(QStringLiteral("pages/root/children/profile/ProfilePage.qml")));
  m_builders.insert(QString::fromLatin1(InvitationsRoute::kName),
                    page(QStringLiteral("pages/root/children/invitations/InvitationsPage.qml")));
  // A builder written out in full, without page(), which still resolves its address once, in the
  // capture. The activity record travels inside a QVariant, so its type must be known to Qt's
  // meta-type system.
  m_builders.insert(
      QString::fromLatin1(InvitationInfoRoute::kName),
      [url = appModuleUrl(QStringLiteral("pages/invitation_detail/InvitationInfoPage.qml"))](
          const PageRoute& route) {
        return RoutePage{url,
                         {{QStringLiteral("activity"),
                           QVariant::fromValue(argsOf<InvitationInfoRouteArgs>(route).activity)}}};
      });
  // The preview's member record is read from the route on each build, so opening the page twice
  // with different records gives each its own properties.
  m_builders.insert(
      QString::fromLatin1(ActivityPreviewRoute::kName),
      page(QStringLiteral("pages/activity_preview/ActivityPreviewPage.qml"),
           [](const PageRoute& route) {
             return QVariantMap{
                 {QStringLiteral("member"),
                  QVariant::fromValue(argsOf<ActivityPreviewRouteArgs>(route).member)}};
           }));
  // The root page shows the tabs of the root route; the router hands it their model.
  m_builders.insert(QString::fromLatin1(RootRoute::kName),
                    page(QStringLiteral("pages/root/RootPage.qml")));

  // The page receives a single property, `arguments`, that holds a nested map, instead of one
  // property per value. Flattening it would mean changing the QML page as well. An unset
  // targetMessageId is still present in the map as an empty variant.
  m_builders.insert(QString::fromLatin1(ChatRoomRoute::kName), [](const PageRoute& route) {
    const auto& args = argsOf<ChatRoomRouteArgs>(route);
    return RoutePage{
        appModuleUrl(QStringLiteral("pages/chat_room/ChatRoomPage.qml")),
        {{QStringLiteral("arguments"),
          QVariantMap{{QStringLiteral("room"), QVariant::fromValue(args.room)},
                      {QStringLiteral("targetMessageId"), orNull(args.targetMessageId)}}}}};
  });
  // The venue page takes only the venue id; `fromWeb` stays behind.
  m_builders.insert(
      QString::fromLatin1(CommercialPresenceProfileRoute::kName),
      page(QStringLiteral("pages/venue_profile/VenueProfilePage.qml"), [](const PageRoute& route) {
        return QVariantMap{{QStringLiteral("presenceId"),
                            argsOf<CommercialPresenceProfileRouteArgs>(route).presenceId}};
      }));
  // The enum is passed as a plain int, which QML can read without the enum type being registered.
  // The page therefore depends on the numeric values, and reordering the enum's members would
  // select a different tab.
  m_builders.insert(QString::fromLatin1(ProfileConnectionsRoute::kName),
                    page(QStringLiteral("pages/profile_connections/ProfileConnectionsPage.qml"),
                         [](const PageRoute& route) {
                           const auto& args = argsOf<ProfileConnectionsRouteArgs>(route);
                           return QVariantMap{
                               {QStringLiteral("profileUid"), args.profileUid},
                               {QStringLiteral("initialTab"), static_cast<int>(args.initialTab)}};
                         }));
  // The property name has to match one the QML page declares, and the compiler cannot check that.
  // Renaming `heroTag` on either side needs the same change on the other.
  m_builders.insert(
      QString::fromLatin1(SearchStoreRoute::kName),
      page(QStringLiteral("pages/search_store/SearchStore.qml"), [](const PageRoute& route) {
        return QVariantMap{
            {QStringLiteral("heroTag"), argsOf<SearchStoreRouteArgs>(route).heroTag}};
      }));
  // Both values are passed without orNull(), unlike the optional ones elsewhere, so the page gets
  // them just as the route's record holds them.
  m_builders.insert(QString::fromLatin1(FlagRoute::kName),
                    page(QStringLiteral("pages/flag/FlagPage.qml"), [](const PageRoute& route) {
                      const auto& args = argsOf<FlagRouteArgs>(route);
                      return QVariantMap{{QStringLiteral("reportedUid"), args.reportedUid},
                                         {QStringLiteral("roomId"), args.roomId}};
                    }));
  m_builders.insert(QString::fromLatin1(StoreGroupInfoRoute::kName),
                    page(QStringLiteral("pages/venue_group_info/VenueGroupInfoPage.qml"),
                         [](const PageRoute& route) {
                           const auto& args = argsOf<StoreGroupInfoRouteArgs>(route);
                           return QVariantMap{{QStringLiteral("presenceId"), args.presenceId},
                                              {QStringLiteral("roomId"), args.roomId}};
                         }));
  // Only `uid` is passed directly. The other three go through orNull(), so all four keys are
  // present on every build and the page must accept an empty value for the last three.
  m_builders.insert(
      QString::fromLatin1(UserInfoRoute::kName),
      page(QStringLiteral("pages/user_info/UserInfoPage.qml"), [](const PageRoute& route) {
        const auto& args = argsOf<UserInfoRouteArgs>(route);
        return QVariantMap{{QStringLiteral("uid"), args.uid},
                           {QStringLiteral("invitationId"), orNull(args.invitationId)},
                           {QStringLiteral("fromWeb"), orNull(args.fromWeb)},
                           {QStringLiteral("fromScanner"), orNull(args.fromScanner)}};
      }));
  // Like the chat room, this page takes one nested `arguments` map. The resending token may be
  // absent and is then an empty variant, while the phone and the verification id are passed
  // directly.
  m_builders.insert(QString::fromLatin1(VerificationCodeRoute::kName), [](const PageRoute& route) {
    const auto& args = argsOf<VerificationCodeRouteArgs>(route);
    return RoutePage{
        appModuleUrl(QStringLiteral("pages/verification_code/VerificationCodePage.qml")),
        {{QStringLiteral("arguments"),
          QVariantMap{{QStringLiteral("phone"), args.phone},
                      {QStringLiteral("verificationId"), args.verificationId},
                      {QStringLiteral("forceResendingToken"), orNull(args.forceResendingToken)}}}}};
  });
  // The venue follower counter opens the venue's followers by this route, with the venue record
  // when it has it.
  m_builders.insert(QString::fromLatin1(PresenceFollowersRoute::kName),
                    page(QStringLiteral("pages/presence_followers/PresenceFollowersPage.qml"),
                         [](const PageRoute& route) {
                           // The venue record is dereferenced only after the test shows it is
                           // there. Without it the page still gets `presenceId` and an empty
                           // `presence`, so the id is what the page can count on.
                           const auto& args = argsOf<PresenceFollowersRouteArgs>(route);
                           return QVariantMap{
                               {QStringLiteral("presenceId"), args.presenceId},
                               {QStringLiteral("presence"),
                                args.presence ? QVariant::fromValue(*args.presence) : QVariant()}};
                         }));
}

// Makes a new RoutePage on each call and stores nothing, so two stack entries for one route do not
// share properties. It can throw in two places: here when the name is unknown, and inside the
// builder when argsOf() finds the wrong record. The router calls it before touching its stack, so
// either failure happens before a row is added.
RoutePage PageMap::build(const PageRoute& route) const {
  const auto it = m_builders.constFind(route.name());
  if (it == m_builders.constEnd()) {
    throw Error(QString::fromLatin1(errc::kInvalidArgument),
                QStringLiteral("No page for ") + route.name());
  }
  return (*it)(route);
}

}  // namespace mrv
