// How the messaging and badge services reach the rest of the app when it runs for real.
#include "app/models/notification.h"
#include "app/models/room.h"
#include "app/navigation/routes.h"
#include "app/pages/root/root_logic.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/invitation_service.h"
#include "app/services/notifications/app_icon_badge_service.h"
#include "app/services/notifications/messaging_service.h"
#include "app/services/notifications/notification_chat_navigator.h"
#include "app/services/session_restore_service.h"
#include "app/services/user_service.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "platform/auth/auth.h"
#include "platform/messaging/push_messaging.h"
#include "platform/notifications/launcher_badge.h"
#include "platform/notifications/local_notifications.h"
#include "platform/prefs/preferences.h"
#include "platform/store/document_store.h"

namespace mrv {
namespace {

// The auth plugin is looked up once, when this runs, but the user is read at each call, so a later
// sign-in or sign-out shows without building the dependencies again. No plugin and no user both
// give nullopt.
std::function<std::optional<QString>()> signedInUid() {
  auto auth = PluginRegistry::instance().tryGet<platform::auth::Auth>();
  return [auth]() -> std::optional<QString> {
    if (auth && auth->currentUser()) return auth->currentUser()->uid;
    return std::nullopt;
  };
}

}  // namespace

// Without a registered router this ends quietly and opens nothing. Room and message id are taken
// by value because the coroutine keeps them while it waits.
QCoro::Task<> openChatRoomFromOutside(models::Room room, std::optional<QString> messageId) {
  auto* router = ServiceRegistry::instance().tryFind<MarovineRouter>();
  if (!router) co_return;
  auto opening = NotificationChatNavigator::open(*router, std::move(room), std::move(messageId));
  co_await std::move(opening);
}

// Plugins are fetched here, once, and may be null. Services are looked up inside the callbacks
// instead, at the time of each call, so they may be registered after this has run.
MessagingDependencies MessagingDependencies::fromApp() {
  auto& plugins = PluginRegistry::instance();
  return {
      .push = plugins.tryGet<platform::messaging::PushMessaging>(),
      .notifications = plugins.tryGet<platform::notifications::LocalNotifications>(),
      .preferences = plugins.tryGet<platform::Preferences>(),
      .store = plugins.tryGet<platform::store::DocumentStore>(),
      .uid = signedInUid(),
      .rootInStack =
          [] {
            auto* router = ServiceRegistry::instance().tryFind<MarovineRouter>();
            return router && router->stackNames().contains(QLatin1String(RootRoute::kName));
          },
      .openChatRoom = openChatRoomFromOutside,
      .openInbox =
          [] {
            auto& registry = ServiceRegistry::instance();
            if (auto* router = registry.tryFind<MarovineRouter>())
              router->replaceAll({RootRoute()});
            // The stack is replaced before the tab and sub-tab are chosen. RootLogic is looked up
            // separately from the router, so either step is left out on its own when its service
            // is absent.
            if (auto* root = registry.tryFind<RootLogic>()) {
              root->setTabIndex(RootLogic::Chat);
              root->requestChatSubTab(RootLogic::kInboxSubTab);
            }
          },
      .openActivity = {},
      .acceptJoinRequest = [](models::Notification request) -> QCoro::Task<> {
        // This callback and the two friend letter ones below use find and call its result at once,
        // so those services must be registered before a button can be answered. The callbacks
        // built on tryFind do nothing when theirs is absent.
        auto accepting = ServiceRegistry::instance().find<InvitationService>().acceptJoinRequest(
            std::move(request));
        co_await std::move(accepting);
      },
      .acceptFriendLetter = [](models::Notification letter) -> QCoro::Task<> {
        auto accepting =
            ServiceRegistry::instance().find<UserService>().acceptFriendLetter(std::move(letter));
        co_await std::move(accepting);
      },
      .rejectFriendLetter = [](models::Notification letter) -> QCoro::Task<> {
        auto rejecting =
            ServiceRegistry::instance().find<UserService>().rejectFriendLetter(std::move(letter));
        co_await std::move(rejecting);
      },
      .markRoomRead =
          [](QString roomId) {
            if (auto* badge = ServiceRegistry::instance().tryFind<AppIconBadgeService>())
              badge->markRoomRead(roomId);
          },
      .markExternalLaunch =
          [] {
            if (auto* restore = ServiceRegistry::instance().tryFind<SessionRestoreService>())
              restore->setExternalLaunchIntent();
          },
      .icon = {},
  };
}

AppIconBadgeDependencies AppIconBadgeDependencies::fromApp() {
  auto& plugins = PluginRegistry::instance();
  auto auth = plugins.tryGet<platform::auth::Auth>();
  // The callback at the end holds the launcher badge by shared pointer, which keeps it alive as
  // long as the dependencies or a copy of them.
  auto launcher = std::make_shared<platform::notifications::LauncherBadge>();
  return {
      .store = plugins.tryGet<platform::store::DocumentStore>(),
      .preferences = plugins.tryGet<platform::Preferences>(),
      .watchSignIn = [auth](std::function<void(std::optional<QString>)> listener) -> Subscription {
        if (!auth) return {};
        // A user who is signed in already is reported before the subscription exists, so the
        // listener must be ready to run while watchSignIn is still being called. Starting signed
        // out reports nothing here.
        if (auth->currentUser()) listener(auth->currentUser()->uid);
        return auth->authStateChanges([listener](const std::optional<platform::auth::User>& user) {
          // A sign-out reaches the listener as nullopt, a sign-in as the new uid, so one listener
          // handles both.
          listener(user ? std::optional<QString>(user->uid) : std::nullopt);
        });
      },
      .publishFlags =
          [](bool unreadChats, bool inboxPending) {
            // Both flags are dropped when RootLogic is not registered; nothing here keeps them for
            // later.
            if (auto* root = ServiceRegistry::instance().tryFind<RootLogic>()) {
              root->setHasUnreadChats(unreadChats);
              root->setHasPendingInbox(inboxPending);
            }
          },
      .setLauncherCount = [launcher](int count) { launcher->setCount(count); },
  };
}

}  // namespace mrv
