// How the messaging and badge services reach the rest of the app when it runs for real.
#include <QGuiApplication>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTimer>
#include "app/components/describe_icon.h"
#include "app/models/notification.h"
#include "app/models/room.h"
#include "app/navigation/routes.h"
#include "app/pages/chat_room/notification_chat_navigator.h"
#include "app/pages/inbox/inbox_logic.h"
#include "app/pages/root/children/chats/chat_logic.h"
#include "app/pages/root/root_logic.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/invitation_service.h"
#include "app/services/notifications/app_icon_badge_service.h"
#include "app/services/notifications/avatar_notification_service.h"
#include "app/services/notifications/messaging_service.h"
#include "app/services/session_restore_service.h"
#include "app/services/share_link_navigator.h"
#include "app/services/user_service.h"
#include "app/shell/icon_download.h"
#include "engine/async.h"
#include "engine/completer.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"

#include "platform/auth/auth.h"
#include "platform/files/file_storage.h"
#include "platform/files/storage_network_access.h"
#include "platform/messaging/push_messaging.h"
#include "platform/notifications/launcher_badge.h"
#include "platform/notifications/local_notifications.h"
#include "platform/prefs/preferences.h"
#include "platform/store/document_store.h"

namespace mrv {
namespace {

std::function<std::optional<QString>()> signedInUid() {
  auto auth = PluginRegistry::instance().tryGet<platform::auth::Auth>();
  return [auth]() -> std::optional<QString> {
    if (auth && auth->currentUser()) return auth->currentUser()->uid;
    return std::nullopt;
  };
}

}  // namespace

// Pictures, letters and tag symbols for the notifications, from the app's icon files.
void MessagingDependencies::useIcons(std::shared_ptr<AvatarNotificationService> icons) {
  if (!icons) return;
  icon = [icons](QString url, QString owner) -> QCoro::Task<QString> {
    auto fetching = icons->notificationIcon(url, owner);
    const QString path = co_await std::move(fetching);
    co_return path == QLatin1String(AvatarNotificationService::kNoIcon) ? QString() : path;
  };
  letterIcon = [icons](QString id, bool isActivity, QString displayName) {
    const QString path = icons->defaultAvatar(id, isActivity, displayName);
    return path == QLatin1String(AvatarNotificationService::kNoIcon) ? QString() : path;
  };
  tagIcon = [icons](QString tag, QString activityId) {
    const QString path = icons->describeIconFile(tag, activityId, iconDataForTag(tag));
    return path == QLatin1String(AvatarNotificationService::kNoIcon) ? QString() : path;
  };
}

// Icons in the app's cache folder, downloaded through the app's network access (which also
// answers the backend's own file URLs).
std::shared_ptr<AvatarNotificationService> AvatarNotificationService::forApp() {
  static std::weak_ptr<AvatarNotificationService> made;
  if (auto icons = made.lock()) return icons;
  auto storage = PluginRegistry::instance().tryGet<platform::files::FileStorage>();
  if (!storage) return nullptr;
  auto network =
      std::make_shared<platform::files::StorageNetworkAccessManager>(storage->downloadServer());
  const auto request = [network](QUrl url, bool asImage, bool preferCache) {
    QNetworkRequest request(url);
    if (asImage) request.setRawHeader("accept", "image/*,*/*");
    request.setAttribute(
        QNetworkRequest::CacheLoadControlAttribute,
        preferCache ? QNetworkRequest::PreferCache : QNetworkRequest::AlwaysNetwork);
    return getIconBytes(network, request,
                        preferCache ? AvatarNotificationService::kImageCacheLimit
                                    : AvatarNotificationService::kFetchLimit);
  };
  auto icons = std::make_shared<AvatarNotificationService>(
      QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
          QStringLiteral("/avatar_cache"),
      AvatarNotificationService::Sources{
          .fetch = [request](QUrl url) { return request(url, true, false); },
          .plainFetch = [request](QUrl url) { return request(url, false, false); },
          // The disk cache behind the app's network images: what a list showed is there.
          .imageCache = [request](QUrl url) { return request(url, false, true); }});
  made = icons;
  return icons;
}

MessagingDependencies MessagingDependencies::fromApp() {
  auto& plugins = PluginRegistry::instance();
  auto auth = plugins.tryGet<platform::auth::Auth>();
  MessagingDependencies deps{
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
            auto* router = registry.tryFind<MarovineRouter>();
            if (auto* root = registry.tryFind<RootLogic>()) {
              if (router) router->replaceAll({RootRoute()});
              root->setTabIndex(RootLogic::Chat);
              if (auto* chat = registry.tryFind<ChatLogic>())
                chat->setSubTab(ChatLogic::Inbox);
              else
                root->requestChatSubTab(RootLogic::kInboxSubTab);
            } else if (router) {
              router->push(InboxRoute());
            }
            // The item the push named is looked for on every opening, not only the first.
            if (InboxLogic* inbox = InboxLogic::create(nullptr, nullptr))
              inbox->loadPendingNotification();
          },
      .openActivity =
          [](QString activityId) {
            auto open = [](QString id) -> QCoro::Task<> {
              auto& plugins = PluginRegistry::instance();
              try {
                auto opening = openInvitationInfoById(
                    std::move(id), plugins.tryGet<platform::store::DocumentStore>(),
                    registeredNavigator());
                co_await std::move(opening);
              } catch (...) {
                qDebug().noquote() << QStringLiteral("❌ 打开活动详情失败: ") +
                                          describeException(std::current_exception());
              }
            };
            spawn(open(std::move(activityId)),
                  QStringLiteral("open an accepted request's activity"));
          },
      .acceptJoinRequest = [](models::Notification request) -> QCoro::Task<> {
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
      .senderProfile = [auth]() -> std::pair<QString, QString> {
        if (!auth || !auth->currentUser()) return {};
        return {auth->currentUser()->displayName, auth->currentUser()->photoUrl};
      },
  };
  deps.useIcons(AvatarNotificationService::forApp());
  return deps;
}

AppIconBadgeDependencies AppIconBadgeDependencies::fromApp() {
  auto& plugins = PluginRegistry::instance();
  auto auth = plugins.tryGet<platform::auth::Auth>();
  auto launcher = std::make_shared<platform::notifications::LauncherBadge>();
  return {
      .store = plugins.tryGet<platform::store::DocumentStore>(),
      .preferences = plugins.tryGet<platform::Preferences>(),
      .watchSignIn = [auth](std::function<void(std::optional<QString>)> listener) -> Subscription {
        if (!auth) return {};
        if (auth->currentUser()) listener(auth->currentUser()->uid);
        return auth->authStateChanges([listener](const std::optional<platform::auth::User>& user) {
          listener(user ? std::optional<QString>(user->uid) : std::nullopt);
        });
      },
      .publishFlags =
          [](bool unreadChats, bool inboxPending) {
            if (auto* root = ServiceRegistry::instance().tryFind<RootLogic>()) {
              root->setHasUnreadChats(unreadChats);
              root->setHasPendingInbox(inboxPending);
            }
          },
      .setLauncherCount = [launcher](int count) { launcher->setCount(count); },
      .watchLifecycle = [](std::function<void(bool)> listener) -> Subscription {
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        if (!app) return {};
        // The window going to the background or coming back from it; a focus change between
        // windows of the desktop is neither.
        auto away = std::make_shared<bool>(false);
        const QMetaObject::Connection connection =
            QObject::connect(app, &QGuiApplication::applicationStateChanged,
                             [listener, away](Qt::ApplicationState state) {
                               const bool hidden = state == Qt::ApplicationHidden ||
                                                   state == Qt::ApplicationSuspended;
                               if (hidden == *away) return;
                               *away = hidden;
                               listener(!hidden);
                             });
        return Subscription([connection] { QObject::disconnect(connection); });
      },
  };
}

QCoro::Task<QByteArray> getIconBytes(std::shared_ptr<QNetworkAccessManager> network,
                                     QNetworkRequest request, Millis limit) {
  QNetworkReply* reply = network->get(request);
  // A whole-request deadline: a transfer time-out restarts with every byte, so a server that
  // trickles would keep the download going long after the caller gave up.
  auto* deadline = new QTimer(reply);
  deadline->setSingleShot(true);
  QObject::connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
  deadline->start(std::chrono::duration_cast<std::chrono::milliseconds>(limit));
  Completer<QByteArray> done;
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                   [reply](qint64 received, qint64) {
                     if (received > kMaxIconDownloadBytes) reply->abort();
                   });
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done]() mutable {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool fine = reply->error() == QNetworkReply::NoError && status / 100 == 2;
    done.complete(fine ? reply->read(kMaxIconDownloadBytes) : QByteArray());
    reply->deleteLater();
  });
  co_return co_await done.task();
}

}  // namespace mrv
