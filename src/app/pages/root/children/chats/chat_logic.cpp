#include "chat_logic.h"

#include <QDateTime>
#include <QDebug>
#include <QLocale>

#include "app/i18n/translator.h"
#include "app/models/activity.h"
#include "app/models/chat_setting.h"
#include "app/models/person.h"
#include "app/models/room.h"
#include "app/navigation/routes.h"
#include "app/pages/chat_room/notification_chat_navigator.h"
#include "app/pages/inbox/inbox_logic.h"
#include "app/pages/root/root_logic.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/invitation_service.h"
#include "app/services/notifications/app_icon_badge_service.h"
#include "app/services/notifications/scheduled_notifications.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/user_service.h"
#include "app/utils/app_version.h"
#include "app/utils/open_link.h"
#include "chat_list_model.h"
#include "chat_mentions.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "friends_tab.h"
#include "friends_with_activity.h"
#include "platform/auth/auth.h"
#include "platform/config/remote_config.h"
#include "platform/functions/callable_functions.h"
#include "platform/store/document_store.h"
#include "stores_tab.h"

namespace mrv {

using platform::store::DateTime;
using platform::store::DocumentSnapshot;
using platform::store::FieldValue;
using platform::store::FilterOp;
using platform::store::MapValue;
using platform::store::QuerySnapshot;
using platform::store::SetOptions;
using platform::store::Timestamp;

namespace {

// The one second the inbox label waits after the inbox was opened, so the new viewed time is in.
constexpr Millis kInboxLabelPause{1000};

}  // namespace

ChatLogic::Dependencies ChatLogic::Dependencies::fromApp() {
  auto& plugins = PluginRegistry::instance();
  auto auth = plugins.tryGet<platform::auth::Auth>();
  Dependencies deps;
  deps.store = plugins.tryGet<platform::store::DocumentStore>();
  if (auth && auth->currentUser()) deps.uid = auth->currentUser()->uid;
  deps.openRoom = [](models::Room room) {
    if (auto* router = ServiceRegistry::instance().tryFind<MarovineRouter>())
      router->push(ChatRoomRoute(std::move(room)));
  };
  deps.markRoomRead = [](QString roomId) {
    if (auto* badge = ServiceRegistry::instance().tryFind<AppIconBadgeService>())
      badge->markRoomRead(roomId);
  };
  deps.markRoomUnread = [](QString roomId, bool group) {
    if (auto* badge = ServiceRegistry::instance().tryFind<AppIconBadgeService>())
      badge->markRoomUnread(roomId, group);
  };
  deps.inboxSeen = [] {
    if (auto* badge = ServiceRegistry::instance().tryFind<AppIconBadgeService>())
      badge->markInboxSeen();
    if (auto* root = ServiceRegistry::instance().tryFind<RootLogic>())
      root->setHasPendingInbox(false);
  };
  deps.raiseChatDots = [](bool chats, bool activityChats) {
    auto* root = ServiceRegistry::instance().tryFind<RootLogic>();
    if (!root) return;
    if (chats) root->setHasUnreadChats(true);
    root->setHasUnreadActivityChats(activityChats);
  };
  deps.cancelActivity = [](models::Activity activity) -> QCoro::Task<> {
    auto cancelling =
        ServiceRegistry::instance().find<InvitationService>().cancelActivity(std::move(activity));
    co_await std::move(cancelling);
  };
  deps.leaveActivity = [](models::Activity activity) -> QCoro::Task<> {
    auto leaving =
        ServiceRegistry::instance().find<InvitationService>().leaveActivity(std::move(activity));
    co_await std::move(leaving);
  };
  deps.showError = [](QString text) {
    OverlayService::instance().showToast(text, OverlayService::ToastKind::Error);
  };
  deps.remoteConfig = plugins.tryGet<platform::config::RemoteConfig>();
  deps.latestVersionKey = mrv::latestVersionKey();
  deps.runningVersion = appVersion();
  deps.openStoreListing = []() -> QCoro::Task<> {
    auto opening = openExternalUri(QUrl(storeListingUrl()));
    if (!co_await std::move(opening))
      throw Error(QStringLiteral("unavailable"), QStringLiteral("no handler took the store page"));
  };
  deps.reminders = [] { return ServiceRegistry::instance().tryFind<ScheduledNotifications>(); };
  deps.awardVerifiedFriends = [] {
    if (auto* root = ServiceRegistry::instance().tryFind<RootLogic>())
      spawn(root->updateRewardPoints(), QStringLiteral("RootLogic.updateRewardPoints"));
  };
  deps.rootTab = [] {
    auto* root = ServiceRegistry::instance().tryFind<RootLogic>();
    return root ? root->tabIndex() : int(RootLogic::Chat);
  };
  deps.setInboxPending = [](bool pending) {
    if (auto* root = ServiceRegistry::instance().tryFind<RootLogic>()) {
      if (root->hasPendingInbox() != pending) root->setHasPendingInbox(pending);
    }
  };
  deps.openRoomAt = [](models::Room room, QString messageId) -> QCoro::Task<> {
    co_await openChatRoomFromOutside(std::move(room), std::move(messageId));
  };
  deps.toggleActivityNotices = [](QString uid) -> QCoro::Task<> {
    auto toggling =
        ServiceRegistry::instance().find<UserService>().updatActivitiesNotificationSettings(uid);
    co_await std::move(toggling);
  };
  deps.removeFriend = [](QString uid) -> QCoro::Task<> {
    models::Person target;
    target.uid = uid;
    auto removing = ServiceRegistry::instance().find<UserService>().removeFriend(target);
    co_await std::move(removing);
  };
  deps.toast = [](QString text) { OverlayService::instance().showToast(text); };
  deps.openProfile = [](QString uid) {
    if (Navigator* navigator = registeredNavigator()) navigator->push(UserInfoRoute(uid));
  };
  deps.openVenue = [](QString venueId) {
    if (Navigator* navigator = registeredNavigator())
      navigator->push(CommercialPresenceProfileRoute(venueId));
  };
  deps.venueActivityIds = [](QString venueId) -> QCoro::Task<QStringList> {
    auto functions = PluginRegistry::instance().tryGet<platform::functions::CallableFunctions>();
    if (!functions) throw Error(errc::kUnavailable, QStringLiteral("no callable functions"));
    QVariantMap payload;
    payload.insert(QStringLiteral("presence_id"), venueId);
    auto asking = functions->call(QStringLiteral("venueInvitations"), payload);
    const QVariant answer = co_await std::move(asking);
    QStringList ids;
    for (const QVariant& id : answer.toMap().value(QStringLiteral("ids")).toList())
      ids.append(id.toString());
    co_return ids;
  };
  return deps;
}

ChatLogic::ChatLogic(QObject* parent) : ChatLogic(Dependencies::fromApp(), parent) {}

ChatLogic::ChatLogic(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      m_deps(std::move(dependencies)),
      m_chats(std::make_unique<ChatListModel>()),
      m_mentions(std::make_unique<ChatMentions>(
          ChatMentions::Dependencies{m_deps.store, m_deps.uid, m_deps.openRoomAt})),
      m_friends(std::make_unique<FriendsTab>(
          FriendsTab::Dependencies{m_deps.store, m_deps.uid, m_deps.toggleActivityNotices,
                                   m_deps.removeFriend, m_deps.toast, m_deps.openProfile})),
      m_stores(std::make_unique<StoresTab>(StoresTab::Dependencies{
          m_deps.store, nullptr, m_deps.toast, m_deps.openVenue, m_deps.venueActivityIds})),
      m_friendsWithActivity(std::make_unique<FriendsWithActivity>()) {
  connect(m_mentions.get(), &ChatMentions::unreadChanged, this,
          [this] { m_chats->setMentionCounts(m_mentions->unreadByRoom()); });
  connect(m_chats.get(), &ChatListModel::unreadChanged, this, [this](bool direct, bool group) {
    // The rows raise the dots; the badge service is the one that lowers the chats dot.
    if (m_deps.raiseChatDots) m_deps.raiseChatDots(direct, group);
  });
}

ChatLogic::~ChatLogic() {
  *m_alive = false;
  closeForcedUpdateSheet();
}

QAbstractItemModel* ChatLogic::chats() const {
  return m_chats.get();
}

void ChatLogic::onInit() {
  if (m_deps.awardVerifiedFriends) m_deps.awardVerifiedFriends();
  spawn(fetchLatestVersion(), QStringLiteral("ChatLogic.fetchLatestVersion"));
  spawn(getMyActivities(), QStringLiteral("ChatLogic.getMyActivities"));
  // A notification asked for a sub-tab (the inbox) before this tab was made.
  if (auto* root = ServiceRegistry::instance().tryFind<RootLogic>())
    m_subTab = root->takeRequestedChatSubTab();
  startFriendsNear(m_subTab);
  if (!m_deps.store || !m_deps.uid) return;
  m_chats->start(m_deps.store, *m_deps.uid);
  m_mentions->start();
  m_friendsWithActivity->start(m_deps.store, *m_deps.uid);
  m_secrets =
      m_deps.store->collection(QStringLiteral("secrets"))
          .doc(*m_deps.uid)
          .snapshots(
              [this](const DocumentSnapshot& document) {
                const auto* viewed = document.data().find(QStringLiteral("notification_viewed_at"));
                std::optional<qint64> micros;
                if (viewed && viewed->isTimestamp()) micros = viewed->toTimestamp().toMicros();
                if (viewed && viewed->isString()) {
                  const QDateTime at = QDateTime::fromString(viewed->toString(), Qt::ISODateWithMs);
                  if (at.isValid()) micros = at.toMSecsSinceEpoch() * 1000;
                }
                if (m_viewedKnown && micros == m_viewedMicros) return;
                m_viewedKnown = true;
                m_viewedMicros = micros;
                listenInboxCount(micros);
              },
              [](const Error&) {});
}

void ChatLogic::onClose() {
  m_inboxLabelTimer.cancel();
  m_scanFabTimer.cancel();
  m_mentions->stop();
  m_friends->stop();
  m_friendsWithActivity->stop();
  m_secrets.cancel();
  m_inboxQuery.cancel();
  m_chats->stop();
}

void ChatLogic::listenInboxCount(std::optional<qint64> viewedMicros) {
  auto query = m_deps.store->collection(QStringLiteral("notifications"))
                   .whereEqualTo(QStringLiteral("receiver_uid"), *m_deps.uid);
  if (viewedMicros) {
    query = query.where(QStringLiteral("created_at"), FilterOp::GreaterThanOrEqual,
                        Timestamp::fromMicros(*viewedMicros));
  }
  m_inboxQuery = query.snapshots(
      [this](const QuerySnapshot& snapshot) {
        if (std::exchange(m_inboxCount, int(snapshot.size())) != int(snapshot.size())) {
          emit inboxCountChanged();
          updateInboxPending();
        }
      },
      [](const Error&) {});
}

bool ChatLogic::toggleFabMenu() {
  m_fabMenuOpen = !m_fabMenuOpen;
  emit fabMenuOpenChanged();
  return m_fabMenuOpen;
}

void ChatLogic::closeFabMenu() {
  if (!m_fabMenuOpen) return;
  m_fabMenuOpen = false;
  emit fabMenuOpenChanged();
}

void ChatLogic::onScanFabScrollDelta(bool vertical, qreal delta) {
  if (!vertical || delta == 0) return;
  if (m_fabMenuOpen) {
    closeFabMenu();
    return;
  }
  const bool visible = delta < 0;
  if (std::exchange(m_scanFabVisible, visible) != visible) emit scanFabVisibleChanged();
  // The button comes back two seconds after the first downward scroll, even while the scrolling
  // goes on (the next downward update hides it again).
  if (visible || m_scanFabTimerPending) return;
  m_scanFabTimerPending = true;
  m_scanFabTimer = clock().singleShot(kScanFabReturn, [this] {
    m_scanFabTimerPending = false;
    if (!std::exchange(m_scanFabVisible, true)) emit scanFabVisibleChanged();
  });
}

void ChatLogic::firstFrameShown() {
  if (m_deps.setInboxPending) m_deps.setInboxPending(false);
}

bool ChatLogic::inboxBadgeShown() const {
  if (!m_inboxBadgeEnabled || m_inboxCount <= 0 || m_subTab == Inbox) return false;
  const bool onChat = !m_deps.rootTab || m_deps.rootTab() == RootLogic::Chat;
  return !(onChat && (m_subTab == Chats || m_subTab == Friends));
}

void ChatLogic::rootTabChanged() {
  emit inboxCountChanged();
  updateInboxPending();
}

void ChatLogic::updateInboxPending() {
  // Only while the label listens: on the stores and schedule pages it leaves the dot alone.
  if (!m_deps.setInboxPending || !m_inboxBadgeEnabled) return;
  m_deps.setInboxPending(inboxBadgeShown());
}

void ChatLogic::openScan() {
  closeFabMenu();
  if (Navigator* navigator = registeredNavigator()) navigator->push(AddFriendRoute());
}

void ChatLogic::openSearchPlaces() {
  openSearch(SearchStoreRoute(QString::fromLatin1(kSearchStoreHeroTag)));
}

void ChatLogic::openSearchPeople() {
  // The member search page carries the people option's hero tag itself.
  openSearch(SearchFriendRoute());
}

void ChatLogic::openSearch(PageRoute route) {
  Navigator* navigator = registeredNavigator();
  if (!navigator) return;
  spawn(
      [](Navigator* router, PageRoute search, std::weak_ptr<bool> alive,
         ChatLogic* self) -> QCoro::Task<> {
        auto page = router->pushAndAwaitClose(std::move(search));
        co_await std::move(page);
        if (!alive.expired()) self->closeFabMenu();
      }(navigator, std::move(route), m_alive, this),
      QStringLiteral("openSearch"));
}

// The friends page reads its people once the member is on it or on a page beside it, so that it
// is filled before it slides in; opening on the chats, the rooms and their strip come first.
void ChatLogic::startFriendsNear(int subTab) {
  if (m_friendsStarted || std::abs(subTab - Friends) > 1) return;
  m_friendsStarted = true;
  m_friends->start();
}

void ChatLogic::setSubTab(int subTab) {
  subTab = std::clamp(subTab, 0, kSubTabCount - 1);
  if (subTab == m_subTab) return;
  m_subTab = subTab;
  emit subTabChanged();
  startFriendsNear(subTab);
  m_inboxBadgeEnabled = subTab == Chats || subTab == Friends;
  emit inboxCountChanged();
  updateInboxPending();
  if (subTab == Stores) m_stores->selected();
  if (subTab != Inbox) return;
  stampInboxViewed();
  if (m_deps.inboxSeen) m_deps.inboxSeen();
  m_inboxLabelTimer = clock().singleShot(kInboxLabelPause, [this] {
    m_inboxBadgeEnabled = true;
    emit inboxCountChanged();
    updateInboxPending();
  });
}

void ChatLogic::stampInboxViewed() {
  if (m_deps.store && m_deps.uid) InboxLogic::stampViewed(m_deps.store, *m_deps.uid);
}

QString ChatLogic::relativeTime(const QVariant& micros) const {
  if (!micros.isValid() || micros.isNull()) return {};
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(micros.toLongLong() / 1000).toLocalTime();
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock().nowMillis()).toLocalTime();
  const QLocale locale;
  const qint64 days = at.date().daysTo(now.date());
  if (days <= 0) return locale.toString(at.time(), QLocale::ShortFormat);
  if (days < 7) return locale.dayName(at.date().dayOfWeek(), QLocale::ShortFormat);
  return locale.toString(at.date(), QLocale::ShortFormat);
}

void ChatLogic::openRoom(const QString& roomId) {
  const auto room = m_chats->room(roomId);
  if (room && m_deps.openRoom) m_deps.openRoom(*room);
}

QCoro::Task<> ChatLogic::writeSetting(QString roomId, MapValue fields, bool merge) {
  const auto document =
      m_deps.store->doc(QStringLiteral("rooms/%1/settings/%2").arg(roomId, *m_deps.uid));
  QList<platform::store::FieldPath> keys;
  for (const auto& [key, value] : fields) keys.append(platform::store::FieldPath(QStringList{key}));
  auto writing =
      merge ? document.set(fields, SetOptions::mergeOnly(keys)) : document.update(fields);
  co_await std::move(writing);
}

void ChatLogic::setPinned(const QString& roomId, bool pinned) {
  if (!m_deps.uid || roomId.isEmpty() || !m_deps.store) return;
  const DateTime now = DateTime::now(true);
  m_chats->setPinnedLocally(roomId, pinned ? std::optional(now) : std::nullopt);
  models::ChatSetting setting;
  setting.pinnedAt = now;
  MapValue fields = pinned ? setting.fieldsOf({QStringLiteral("pinned_at")})
                           : MapValue{{QStringLiteral("pinned_at"), FieldValue::deleteField()}};
  spawn(writeSetting(roomId, fields, pinned), QStringLiteral("pin a room"));
}

void ChatLogic::setMarkedUnread(const QString& roomId, bool marked) {
  if (!m_deps.uid || roomId.isEmpty() || !m_deps.store) return;
  const auto room = m_chats->room(roomId);
  models::ChatSetting setting;
  setting.markedUnread = marked;
  QStringList keys{QStringLiteral("marked_unread")};
  if (marked) {
    if (m_deps.markRoomUnread)
      m_deps.markRoomUnread(roomId, room && (room->isActivityChat() || room->isPresenceChat()));
  } else {
    if (m_deps.markRoomRead) m_deps.markRoomRead(roomId);
    setting.readAt = DateTime::now(true);
    keys.append(QStringLiteral("read_at"));
  }
  m_chats->setMarkedUnreadLocally(roomId, marked);
  spawn(writeSetting(roomId, setting.fieldsOf(keys), true), QStringLiteral("mark a room"));
}

void ChatLogic::hideRoom(const QString& roomId) {
  if (!m_deps.uid || roomId.isEmpty() || !m_deps.store) return;
  m_chats->setHidden(roomId, true);
  models::ChatSetting setting;
  setting.hiddenAt = DateTime::now(true);
  spawn(writeSetting(roomId, setting.fieldsOf({QStringLiteral("hidden_at")}), true),
        QStringLiteral("hide a room"));
}

void ChatLogic::cancelOrLeave(const QString& roomId) {
  spawn(cancelOrLeaveTask(roomId), QStringLiteral("cancel or leave from the chats list"));
}

QCoro::Task<> ChatLogic::cancelOrLeaveTask(QString roomId) {
  const auto room = m_chats->room(roomId);
  if (!m_deps.uid || !room || !room->activityId || !m_deps.store) co_return;
  const std::weak_ptr<bool> alive = m_alive;
  m_chats->setHidden(roomId, true);
  QString failure;
  try {
    auto reading =
        m_deps.store->collection(QStringLiteral("activities")).doc(*room->activityId).get();
    const DocumentSnapshot document = co_await std::move(reading);
    if (!document.exists())
      throw Error(errc::kNotFound, mrv::tr(QStringLiteral("activityNotExists")));
    const auto activity = models::fromFirestore<models::Activity>(document);
    const bool host = activity.uid == *m_deps.uid;
    auto step = host ? m_deps.cancelActivity(activity) : m_deps.leaveActivity(activity);
    co_await std::move(step);
    co_return;
  } catch (const Error& error) {
    failure = error.message();
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  if (!alive.lock()) co_return;
  // The room is still the member's: its row comes back, with what went wrong.
  m_chats->setHidden(roomId, false);
  if (m_deps.showError) m_deps.showError(failure);
}

}  // namespace mrv
