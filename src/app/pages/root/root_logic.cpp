#include "app/pages/root/root_logic.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QJSEngine>
#include <QJsonDocument>
#include <QJsonObject>
#include <array>

#include "app/components/photo/photo_picker_sheet.h"
#include "app/i18n/translator.h"
#include "app/models/activity.h"
#include "app/models/person.h"
#include "app/models/room.h"
#include "app/navigation/routes.h"
#include "app/pages/chat_room/notification_chat_navigator.h"
#include "app/pages/edit_profile/edit_profile_logic.h"
#include "app/pages/guards/staff_guard.h"
#include "app/pages/root/children/invitations/invitations_logic.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/guest_signup_prefill_service.h"
#include "app/services/launch_hints_service.h"
#include "app/services/notifications/app_icon_badge_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/pending_web_activity_login_join_service.h"
#include "app/services/session_restore_service.h"
#include "app/services/share_entries.h"
#include "app/services/user_service.h"
#include "app/services/web_deeplink_service.h"
#include "app/utils/app_version.h"
#include "app/utils/crash_reports.h"
#include "app/utils/module_url.h"
#include "app/utils/web_share_url.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"
#include "platform/functions/callable_functions.h"
#include "platform/links/incoming_links.h"
#include "platform/prefs/preferences.h"
#include "platform/store/document_store.h"
#include "platform/store/query_shape.h"

namespace mrv {
namespace {

using platform::store::MapValue;
using platform::store::SetOptions;

constexpr qsizetype kActivityIdLength = 20;

bool& notificationLaunchChecked() {
  static bool checked = false;
  return checked;
}

QString describeCurrent() {
  return describeException(std::current_exception());
}

void log(const QString& line) {
  qDebug().noquote() << line;
}

QString queryValue(const QUrl& link, const char* key) {
  return mergeWebShareQueryParams(link).value(QString::fromLatin1(key)).trimmed();
}

QString navPrefKey(const QString& kind, const QString& uid) {
  return QStringLiteral("nav_") + kind + QStringLiteral("_installed_") + uid;
}

QString navField(const QString& kind) {
  return QStringLiteral("nav_") + kind + QStringLiteral("_installed");
}

MapValue navFieldData(const QString& kind, bool installed) {
  return MapValue{{navField(kind), installed}};
}

models::Room roomFrom(const platform::store::DocumentSnapshot& document) {
  MapValue json{{QStringLiteral("id"), document.id()}};
  for (const auto& [key, value] : document.data()) json.insert(key, value);
  return models::Room::fromJson(json);
}

}  // namespace

RootLogicDependencies RootLogicDependencies::fromApp() {
  auto& plugins = PluginRegistry::instance();
  // Every plug-in is optional here: the page can stand in a window with no backend behind it.
  auto auth = plugins.tryGet<platform::auth::Auth>();
  return {
      .preferences = plugins.tryGet<platform::Preferences>(),
      .links = plugins.tryGet<platform::IncomingLinks>(),
      .authUid = [auth]() -> std::optional<QString> {
        if (auth && auth->currentUser()) return auth->currentUser()->uid;
        return std::nullopt;
      },
      .authEmail = [auth]() -> QString {
        return auth && auth->currentUser() ? auth->currentUser()->email : QString();
      },
      .watchSignIn = [auth](std::function<void()> changed) -> Subscription {
        if (!auth) return {};
        return auth->authStateChanges(
            [changed = std::move(changed)](const std::optional<platform::auth::User>&) {
              changed();
            });
      },
      .currentMember = []() -> std::optional<models::Person> {
        const UserService* users = ServiceRegistry::instance().tryFind<UserService>();
        return users ? users->current() : std::nullopt;
      },
      .replaceCurrentMember =
          [](models::Person member) {
            if (auto* users = ServiceRegistry::instance().tryFind<UserService>())
              users->setCurrent(std::move(member));
          },
      .functions = plugins.tryGet<platform::functions::CallableFunctions>(),
      .signOut = []() -> QCoro::Task<> {
        auto logout = ServiceRegistry::instance().find<UserService>().logout();
        co_await std::move(logout);
      },
      .awaitStartupLogin = []() -> QCoro::Task<> {
        if (auto* hints = ServiceRegistry::instance().tryFind<LaunchHintsService>()) {
          auto login = hints->awaitPendingStartupLoginIfAny();
          co_await std::move(login);
        }
      },
      .openChatRoom = openChatRoomFromOutside,
      // The desktop hands a notification click only to the running copy of the app that showed
      // it (LocalNotifications' answers); a click never starts the app, so no launch carries a
      // payload and the check finds that the app was not started from a notification.
      .launchNotificationPayload = {},
      .refreshBadge =
          [] {
            if (auto* badge = ServiceRegistry::instance().tryFind<AppIconBadgeService>())
              spawn(badge->refresh(true), QStringLiteral("badge refresh"));
          },
      .opening = ShareLinkOpening::fromApp(),
  };
}

RootLogic::RootLogic(RootLogicDependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)) {}

RootLogic::~RootLogic() = default;

RootLogic* RootLogic::create(QQmlEngine*, QJSEngine*) {
  ServiceRegistry& registry = ServiceRegistry::instance();
  RootLogic* logic = registry.tryFind<RootLogic>();
  if (!logic) logic = &registry.put(std::make_shared<RootLogic>(RootLogicDependencies::fromApp()));
  QJSEngine::setObjectOwnership(logic, QJSEngine::CppOwnership);
  return logic;
}

QCoro::Task<> RootLogic::getRewardPoints() {
  const std::optional<QString> uid = m_deps.authUid();
  if (!uid || !m_deps.opening.store) {
    log(QStringLiteral("❌ User not logged in, skipping reward points check"));
    co_return;
  }
  QPointer<RootLogic> alive(this);
  try {
    auto read = m_deps.opening.store->collection(QStringLiteral("users")).doc(*uid).get();
    const auto member = co_await std::move(read);
    const int points = int(member.data().value(QStringLiteral("reward_points")).toInt());
    if (alive && std::exchange(m_rewardPoints, points) != points) emit rewardPointsChanged();
  } catch (...) {
    log(QStringLiteral("getRewardPoints: ") + describeCurrent());
  }
}

// The backend counts the friends verified since the last award and writes the points, the list
// and the history entry in one transaction: a member may write none of them. The member record in
// memory follows through its live document.
QCoro::Task<> RootLogic::updateRewardPoints() {
  if (!memberLoaded()) {
    log(QStringLiteral("❌ updateRewardPoints: current is null"));
    co_return;
  }
  if (!m_deps.functions) co_return;
  try {
    auto call = m_deps.functions->call(QString::fromLatin1(kVerifiedFriendPointsStep));
    co_await std::move(call);
  } catch (...) {
    const QString error = describeCurrent();
    log(QStringLiteral("updateRewardPoints: ") + error);
    recordNonFatalError(error, {});
  }
}

// Shown each time the check runs for an unverified member; a "later" is not remembered.
QCoro::Task<> RootLogic::checkFaceVerified() {
  if (!memberLoaded() || memberVerified()) co_return;
  QPointer<RootLogic> alive(this);
  auto sheet = OverlayService::instance().showSheet(
      {.source = appModuleUrl(QStringLiteral("pages/root/ui/FaceVerificationPromptSheet.qml")),
       .properties = {},
       .maxHeightRatio = 0.9});
  const QVariant answer = co_await std::move(sheet);
  // The dialog layer lies over every page, so the sheet closes for the page to show.
  if (alive && answer.toString() == QLatin1String("verify") && m_deps.opening.router)
    m_deps.opening.router->push(FaceVerificationRoute());
}

// The member service publishes the member's Explore choice at every sign-in; one published before
// this controller started counts as well.
void RootLogic::applyExploreNavSeed(bool installed) {
  m_exploreNavInstalled = installed;
  if (!installed) m_dockEditMode = false;
  dockChangedFallingBack();
}

void RootLogic::onInit() {
  if (auto* hints = ServiceRegistry::instance().tryFind<LaunchHintsService>()) {
    connect(hints, &LaunchHintsService::exploreNavSeedPublished, this,
            &RootLogic::applyExploreNavSeed);
    if (const std::optional<bool> seed = hints->exploreNavSeed()) applyExploreNavSeed(*seed);
  }
  spawn(getRewardPoints(), QStringLiteral("RootLogic.getRewardPoints"));
  if (auto* users = ServiceRegistry::instance().tryFind<UserService>())
    connect(users, &UserService::currentChanged, this, &RootLogic::memberChanged);
  if (m_deps.watchSignIn) {
    m_signIn = m_deps.watchSignIn([alive = QPointer<RootLogic>(this)] {
      if (alive) emit alive->memberChanged();
    });
  }
  if (!m_deps.links) return;
  m_links = m_deps.links->listen([this](const QString& link) {
    spawn(handleIncomingShareItemUri(QUrl(link)), QStringLiteral("RootLogic.incomingLink"));
  });
  for (const QString& link : m_deps.links->initialLinks())
    spawn(handleIncomingShareItemUri(QUrl(link)), QStringLiteral("RootLogic.launchLink"));
}

// After the first frame, which may still be the splash's: the checks run once per process.
void RootLogic::onReady() {
  m_followUp = clock().singleShot(kFollowUpDelay, [this] {
    spawn(followUpAfterShellShows(), QStringLiteral("RootLogic.followUp"));
  });
  m_pendingNavigation = clock().singleShot(kNotificationChecksDelay, [this] {
    if (m_deps.authUid())
      spawn(checkPendingNotificationNavigation(), QStringLiteral("RootLogic.pendingNavigation"));
  });
  m_launchCheck = clock().singleShot(kNotificationChecksDelay, [this] {
    if (m_deps.authUid())
      spawn(checkNotificationLaunch(), QStringLiteral("RootLogic.notificationLaunch"));
  });
}

void RootLogic::onClose() {
  m_links = {};
  m_signIn = {};
  m_followUp.cancel();
  m_pendingNavigation.cancel();
  m_launchCheck.cancel();
}

void RootLogic::setTabIndex(int index) {
  if (index < Explore || index > FleaMarket || index == m_tabIndex) return;
  m_tabIndex = index;
  if (index == Invitations || index == Chat || index == Profile) m_lastFixedTab = index;
  if (auto* restore = ServiceRegistry::instance().tryFind<SessionRestoreService>())
    restore->recordTab(index);
  emit tabIndexChanged();
}

void RootLogic::selectTab(int index) {
  setTabIndex(index);
  if (index != Invitations) return;
  // Built the first time its tab shows, the invitations page enters on its own then.
  if (auto* invitations = ServiceRegistry::instance().tryFind<InvitationsLogic>())
    invitations->onPageEnter();
}

void RootLogic::setHasUnreadActivityChats(bool unread) {
  if (std::exchange(m_hasUnreadActivityChats, unread) != unread) emit badgesChanged();
}
void RootLogic::setHasUnreadChats(bool unread) {
  if (std::exchange(m_hasUnreadChats, unread) != unread) emit badgesChanged();
}
void RootLogic::setHasPendingInbox(bool pending) {
  if (std::exchange(m_hasPendingInbox, pending) != pending) emit badgesChanged();
}
void RootLogic::requestChatSubTab(int subTab) {
  if (std::exchange(m_chatSubTab, subTab) != subTab) emit chatSubTabChanged();
}

void RootLogic::setDockEditMode(bool on) {
  if (std::exchange(m_dockEditMode, on) != on) emit dockChanged();
}

void RootLogic::setSelectedCatalogueCard(int card) {
  if (card < NoCard || card > FleaCard) card = NoCard;
  if (std::exchange(m_selectedCard, card) != card) emit dockChanged();
}

bool RootLogic::isTabShowable(int tab) const {
  switch (tab) {
    case Explore:
      return m_exploreNavInstalled;
    case Stays:
      return m_staysNavInstalled;
    case FleaMarket:
      return m_fleaNavInstalled;
    case Chat:
    case Profile:
      return true;
    default:
      return false;  // the invitations tab is never restored
  }
}

void RootLogic::dockChangedFallingBack() {
  // A widget's tab cannot stay shown without its widget.
  if ((m_tabIndex == Explore || m_tabIndex == Stays || m_tabIndex == FleaMarket) &&
      !isTabShowable(m_tabIndex)) {
    setTabIndex(m_lastFixedTab);
  }
  emit dockChanged();
}

void RootLogic::setWidgetFlag(bool& flag, bool installed) {
  flag = installed;
  dockChangedFallingBack();
}

void RootLogic::setExploreNavInstalled(bool installed) {
  if (!installed) m_dockEditMode = false;
  setWidgetFlag(m_exploreNavInstalled, installed);
  spawn(storeNavInstalled(QStringLiteral("explore"), installed),
        QStringLiteral("setExploreNavInstalled"));
}

void RootLogic::setStaysNavInstalled(bool installed) {
  setWidgetFlag(m_staysNavInstalled, installed);
  spawn(storeNavInstalled(QStringLiteral("stays"), installed),
        QStringLiteral("setWidgetNavInstalled(stays)"));
}

void RootLogic::setFleaNavInstalled(bool installed) {
  setWidgetFlag(m_fleaNavInstalled, installed);
  spawn(storeNavInstalled(QStringLiteral("flea"), installed),
        QStringLiteral("setWidgetNavInstalled(flea)"));
}

// The flag has already changed, so the dock reacted at once; signed out, only the flag changes.
QCoro::Task<> RootLogic::storeNavInstalled(QString kind, bool installed) {
  const std::optional<QString> uid = m_deps.authUid();
  if (!uid || !m_deps.preferences || !m_deps.opening.store) co_return;
  m_deps.preferences->setBool(navPrefKey(kind, *uid), installed);
  try {
    if (kind == QLatin1String("explore")) {
      auto write = writeExploreNavToAccount(*uid, installed);
      co_await std::move(write);
      co_return;
    }
    auto write = m_deps.opening.store->collection(QStringLiteral("users"))
                     .doc(*uid)
                     .set(navFieldData(kind, installed), SetOptions{.merge = true});
    co_await std::move(write);
  } catch (...) {
    log((kind == QLatin1String("explore")
             ? QStringLiteral("setExploreNavInstalled: ")
             : QStringLiteral("setWidgetNavInstalled(%1): ").arg(kind)) +
        describeCurrent());
  }
}

QCoro::Task<> RootLogic::writeExploreNavToAccount(QString uid, bool installed) {
  rememberExploreNavOnCurrent(installed);
  auto write =
      m_deps.opening.store->collection(QStringLiteral("users"))
          .doc(uid)
          .set(navFieldData(QStringLiteral("explore"), installed), SetOptions{.merge = true});
  co_await std::move(write);
}

// Only the record in memory: the document is written by whoever asked, or already holds it.
void RootLogic::rememberExploreNavOnCurrent(bool installed) {
  if (!m_deps.currentMember || !m_deps.replaceCurrentMember) return;
  std::optional<models::Person> member = m_deps.currentMember();
  if (!member || member->navExploreInstalled == installed) return;
  member->navExploreInstalled = installed;
  m_deps.replaceCurrentMember(std::move(*member));
}

// The preferences give the flags at once; the member document then wins over them and is copied
// into them (a Search preference alone is copied to the account). A document that cannot be read
// (offline) leaves the preferences' values, and the tab of the last run is restored all the same.
QCoro::Task<> RootLogic::loadExploreNavSlot() {
  const std::optional<QString> uid = m_deps.authUid();
  if (!uid || !m_deps.preferences || !m_deps.opening.store) co_return;
  auto& prefs = *m_deps.preferences;
  QPointer<RootLogic> alive(this);
  const std::array<std::pair<QString, bool*>, 2> widgets{
      std::pair{QStringLiteral("stays"), &m_staysNavInstalled},
      std::pair{QStringLiteral("flea"), &m_fleaNavInstalled}};
  for (const auto& [kind, flag] : widgets)
    *flag = prefs.getBool(navPrefKey(kind, *uid)).value_or(false);
  const QString exploreKey = navPrefKey(QStringLiteral("explore"), *uid);
  const bool hadPreference = prefs.containsKey(exploreKey);
  if (hadPreference) m_exploreNavInstalled = prefs.getBool(exploreKey).value_or(true);
  try {
    MapValue member;
    try {
      auto read = m_deps.opening.store->collection(QStringLiteral("users")).doc(*uid).get();
      member = (co_await std::move(read)).data();
    } catch (...) {
      for (const auto& [kind, flag] : widgets)
        log(QStringLiteral("loadWidgetNavSlot(%1): ").arg(kind) + describeCurrent());
      throw;
    }
    if (!alive) co_return;
    for (const auto& [kind, flag] : widgets) {
      if (const auto* stored = member.find(navField(kind))) {
        *flag = stored->isBool() && stored->toBool();
        prefs.setBool(navPrefKey(kind, *uid), *flag);
      }
    }
    if (const auto* stored = member.find(navField(QStringLiteral("explore")))) {
      m_exploreNavInstalled = stored->isBool() && stored->toBool();
      prefs.setBool(exploreKey, m_exploreNavInstalled);
      rememberExploreNavOnCurrent(m_exploreNavInstalled);
    } else if (hadPreference) {
      auto write = writeExploreNavToAccount(*uid, m_exploreNavInstalled);
      co_await std::move(write);
    } else {
      m_exploreNavInstalled = true;
      prefs.setBool(exploreKey, true);
    }
  } catch (...) {
    log(QStringLiteral("loadExploreNavSlot: ") + describeCurrent());
  }
  if (!alive) co_return;
  dockChangedFallingBack();
  // The tab of the last run, once, when its widget is there.
  if (auto* restore = ServiceRegistry::instance().tryFind<SessionRestoreService>()) {
    if (const std::optional<int> tab = restore->takePendingRestoreTab(); tab && isTabShowable(*tab))
      setTabIndex(*tab);
  }
}

bool RootLogic::mayOpenRoom(const models::Room& room, const QString& uid) {
  return !uid.isEmpty() && (room.participants.contains(uid) || room.ownerId == uid);
}

QCoro::Task<> RootLogic::followUpAfterShellShows() {
  QPointer<RootLogic> alive(this);
  if (m_deps.awaitStartupLogin) {
    auto login = m_deps.awaitStartupLogin();
    co_await std::move(login);
  }
  if (!alive) co_return;
  auto load = loadExploreNavSlot();
  co_await std::move(load);
  if (!alive) co_return;
  if (m_deps.authUid() && memberLoaded())
    spawn(checkFaceVerified(), QStringLiteral("RootLogic.checkFaceVerified"));
  auto resume = resumePendingWebActivityLoginJoin();
  co_await std::move(resume);
  if (alive && m_deps.refreshBadge) m_deps.refreshBadge();
}

QCoro::Task<> RootLogic::resumePendingWebActivityLoginJoin() {
  if (!m_deps.authUid() || !m_deps.preferences) co_return;
  QPointer<RootLogic> alive(this);
  auto take = PendingWebActivityLoginJoinService::takePendingActivityId(*m_deps.preferences);
  const std::optional<QString> activityId = co_await std::move(take);
  if (!activityId || !alive) co_return;
  PendingWebActivityLoginJoinService::markAutoOpenJoinForm(*activityId);
  auto open = openActivity(*activityId);
  co_await std::move(open);
}

// The room a notification names, when it exists and the member may open it; nothing otherwise.
QCoro::Task<std::optional<models::Room>> RootLogic::readAccessibleRoom(QString roomId,
                                                                       QString uid) {
  if (!m_deps.opening.store) co_return std::nullopt;
  if (!platform::store::isValidDocumentId(roomId)) {
    log(QStringLiteral("❌ 房间不存在: ") + roomId);
    co_return std::nullopt;
  }
  auto read = m_deps.opening.store->collection(QStringLiteral("rooms")).doc(roomId).get();
  platform::store::DocumentSnapshot document;
  try {
    document = co_await std::move(read);
  } catch (const Error& error) {
    // A room is read by its members only: the backend refuses it to anyone else.
    if (error.code() != QLatin1String(errc::kPermissionDenied)) throw;
    log(QStringLiteral("❌ 用户无权限访问此房间"));
    co_return std::nullopt;
  }
  if (!document.exists()) {
    log(QStringLiteral("❌ 房间不存在: ") + roomId);
    co_return std::nullopt;
  }
  if (document.data().isEmpty()) {
    log(QStringLiteral("❌ 房间数据为空"));
    co_return std::nullopt;
  }
  models::Room room = roomFrom(document);
  log(QStringLiteral("✅ 房间数据获取成功"));
  if (!mayOpenRoom(room, uid)) {
    log(QStringLiteral("❌ 用户无权限访问此房间"));
    co_return std::nullopt;
  }
  co_return room;
}

QCoro::Task<> RootLogic::checkPendingNotificationNavigation() {
  QPointer<RootLogic> alive(this);
  if (!m_deps.preferences || !m_deps.opening.store) co_return;
  try {
    auto& prefs = *m_deps.preferences;
    const QString roomKey = QString::fromLatin1(kPendingRoomKey);
    const QString messageKey = QString::fromLatin1(kPendingMessageKey);
    const QString roomId = prefs.getString(roomKey).value_or(QString());
    const std::optional<QString> messageId = prefs.getString(messageKey);
    if (roomId.isEmpty()) {
      log(QStringLiteral("📭 没有待处理的通知导航"));
      co_return;
    }
    log(QStringLiteral("🔔 发现待处理的通知导航: ") + roomId);
    const std::optional<QString> uid = m_deps.authUid();
    // Removed before the first read, so a pending navigation is tried once and an overlapping
    // second run finds nothing.
    prefs.remove(roomKey);
    prefs.remove(messageKey);
    if (!uid) {
      log(QStringLiteral("❌ 用户未登录，无法导航"));
      co_return;
    }
    log(QStringLiteral("✅ 用户已登录: ") + *uid);
    auto read = readAccessibleRoom(roomId, *uid);
    const std::optional<models::Room> room = co_await std::move(read);
    if (!room || !alive) co_return;
    log(QStringLiteral("🚀 开始执行导航..."));
    auto pause = clock().sleep(kPendingNavigationPause);
    co_await std::move(pause);
    if (alive && m_deps.openChatRoom) {
      auto open = m_deps.openChatRoom(*room, messageId);
      co_await std::move(open);
    }
  } catch (...) {
    log(QStringLiteral("❌ 检查通知导航失败: ") + describeCurrent());
  }
}

void RootLogic::resetNotificationLaunchCheckForTest() {
  notificationLaunchChecked() = false;
}

QCoro::Task<> RootLogic::checkNotificationLaunch() {
  if (std::exchange(notificationLaunchChecked(), true)) co_return;
  QPointer<RootLogic> alive(this);
  if (!m_deps.authUid()) {
    log(QStringLiteral("❌ 用户已登出，跳过通知启动检查"));
    co_return;
  }
  log(QStringLiteral("🔍 检查应用启动详情..."));
  std::optional<QString> payload;
  try {
    if (m_deps.launchNotificationPayload) {
      auto details = m_deps.launchNotificationPayload();
      payload = co_await std::move(details);
    }
  } catch (...) {
    log(QStringLiteral("❌ 检查通知启动失败: ") + describeCurrent());
    co_return;
  }
  if (!payload) {
    log(QStringLiteral("📭 应用不是从通知启动的"));
    co_return;
  }
  log(QStringLiteral("✅ 应用是从通知启动的！"));
  log(QStringLiteral("📱 通知payload: ") + *payload);
  const std::optional<QString> uid = m_deps.authUid();
  if (!uid) {
    log(QStringLiteral("❌ 用户已登出，跳过通知导航"));
    co_return;
  }
  try {
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(payload->toUtf8(), &error);
    if (!json.isObject()) throw Error(QStringLiteral("invalid-argument"), error.errorString());
    const QString roomId = json.object().value(QLatin1String("room_id")).toString();
    if (roomId.isEmpty()) co_return;
    log(QStringLiteral("🎯 从通知启动，准备导航到房间: ") + roomId);
    auto read = readAccessibleRoom(roomId, *uid);
    const std::optional<models::Room> room = co_await std::move(read);
    if (!room || !alive) co_return;
    log(QStringLiteral("🚀 执行通知启动导航..."));
    auto pause = clock().sleep(kLaunchNavigationPause);
    co_await std::move(pause);
    const QJsonValue messageId = json.object().value(QLatin1String("message_id"));
    const std::optional<QString> focus =
        messageId.isString() ? std::optional<QString>(messageId.toString()) : std::nullopt;
    if (alive && m_deps.openChatRoom) {
      auto open = m_deps.openChatRoom(*room, focus);
      co_await std::move(open);
    }
  } catch (...) {
    log(QStringLiteral("❌ 解析通知数据失败: ") + describeCurrent());
  }
}

std::optional<QString> RootLogic::commercialPresenceIdFromShareUri(const QUrl& link) {
  if (const auto presence = parseWebSharePathIds(link).presence) return presence;
  for (const char* key : {"commercial", "p"}) {
    if (const QString value = queryValue(link, key); !value.isEmpty()) return value;
  }
  if (const QString place = queryValue(link, "pl"); !place.isEmpty())
    return QStringLiteral("google_place_") + place;
  return std::nullopt;
}

std::optional<QString> RootLogic::shareItemIdFromUri(const QUrl& link) {
  if (const QString id = queryValue(link, "id"); !id.isEmpty()) return id;
  const WebSharePathIds ids = parseWebSharePathIds(link);
  if (ids.uid) return ids.uid;
  return ids.activity;
}

QString RootLogic::canonicalShareItemKey(const QUrl& link) {
  if (link.host() == QLatin1String("apple-signin")) return {};
  if (const auto presence = commercialPresenceIdFromShareUri(link))
    return QStringLiteral("commercial:") + *presence;
  if (const auto item = shareItemIdFromUri(link)) return QStringLiteral("item_id:") + *item;
  return {};
}

// Tested and updated without a wait in between: of two identical links only the first passes.
bool RootLogic::markShareItemLinkIfNew(const QUrl& link) {
  const QString key = canonicalShareItemKey(link);
  if (key.isEmpty()) return false;
  const qint64 now = clock().nowMillis();
  if (key == m_lastLinkKey && now - m_lastLinkAtMs < kDuplicateLinkWindow.count()) {
    log(QStringLiteral("RootLogic: skip duplicate share deep link (%1)").arg(key));
    return false;
  }
  m_lastLinkKey = key;
  m_lastLinkAtMs = now;
  return true;
}

QCoro::Task<> RootLogic::handleIncomingShareItemUri(QUrl link) {
  if (m_deps.opening.reportVisit) m_deps.opening.reportVisit(link);
  if (link.host() == QLatin1String("apple-signin")) co_return;
  const std::optional<QString> presence = commercialPresenceIdFromShareUri(link);
  const std::optional<QString> item = shareItemIdFromUri(link);
  if (!presence && !item) co_return;
  if (!markShareItemLinkIfNew(link)) co_return;
  // The link's author chose the id: one that is no document id opens nothing, and the member
  // hears why.
  if (!platform::store::isValidDocumentId(presence ? *presence : item->trimmed())) {
    if (m_deps.opening.toast) m_deps.opening.toast(QString::fromLatin1(kShareLinkInvalidKey));
    co_return;
  }
  if (auto* restore = ServiceRegistry::instance().tryFind<SessionRestoreService>())
    restore->setExternalLaunchIntent();
  if (presence) {
    OverlayService::instance().dismissAllLoading();
    if (m_deps.opening.router) {
      auto page =
          m_deps.opening.router->pushAndAwaitClose(CommercialPresenceProfileRoute(*presence));
      co_await std::move(page);
    }
    co_return;
  }
  auto persist = persistWebGuestLinkFromDeepLinkIfPresent(*item, link);
  co_await std::move(persist);
  OverlayService::instance().dismissAllLoading();
  auto open = openActivity(*item);
  co_await std::move(open);
}

// A web RSVP that an activity link hands over joins the guest record, to be taken over once the
// visitor signs up. The RSVP id comes from the link: one that names no document is left out.
QCoro::Task<> RootLogic::persistWebGuestLinkFromDeepLinkIfPresent(QString itemId, QUrl link) {
  if (itemId.trimmed().size() != kActivityIdLength) co_return;
  const QString rsvpId = queryValue(link, "web_rsvp");
  const QString secret = queryValue(link, "guest_link");
  if (rsvpId.isEmpty() || secret.isEmpty()) co_return;
  const auto optionalValue = [&link](const char* key) -> std::optional<QString> {
    const QString value = queryValue(link, key);
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
  };
  try {
    if (!platform::store::isValidDocumentId(rsvpId))
      throw Error(errc::kInvalidArgument, QStringLiteral("the RSVP id is no document id"));
    auto merging = GuestSignupPrefillService::mergeRsvpFromDeepLink(
        itemId.trimmed(), secret, rsvpId, optionalValue("source"), optionalValue("step"));
    co_await std::move(merging);
  } catch (...) {
    log(QStringLiteral("persist web guest deep link: ") + describeCurrent());
  }
}

QCoro::Task<> RootLogic::openActivity(QString itemId) {
  const QString id = itemId.trimmed();
  // A text that is no document id reaches the store neither as a path nor as a value.
  if (!platform::store::isValidDocumentId(id) || !m_deps.opening.store) co_return;
  ShareLinkOpening opening = m_deps.opening;
  if (id.size() == kActivityIdLength) {
    try {
      auto read = opening.store->collection(QStringLiteral("activities")).doc(id).get();
      const auto document = co_await std::move(read);
      if (!document.exists()) {
        auto lookup = fetchActivityByIdForWeb(id, opening.store);
        const std::optional<models::Activity> web = co_await std::move(lookup);
        if (web && !web->uid.isEmpty()) {
          auto open = openActivityHostPage(*web, opening);
          co_await std::move(open);
        } else {
          log(QStringLiteral("Document does not exist."));
        }
        co_return;
      }
      MapValue data = document.data();
      if (const auto* deleted = data.find(QStringLiteral("deleted_at"));
          deleted && !deleted->isNull()) {
        if (opening.toast) opening.toast(QStringLiteral("activityNotExists"));
        co_return;
      }
      data.insert(QStringLiteral("id"), id);
      models::Activity activity = models::Activity::fromJson(data);
      activity.id = id;
      auto open = openActivityHostPage(activity, opening);
      co_await std::move(open);
    } catch (...) {
      log(QStringLiteral("Error retrieving document: ") + describeCurrent());
    }
    co_return;
  }
  auto member = uidForPublicId(id, opening.store);
  const std::optional<QString> uid = co_await std::move(member);
  if (uid) {
    ProfileShareEntry::mark(*uid);
    if (opening.router) {
      auto page = opening.router->pushAndAwaitClose(
          UserInfoRoute(*uid, std::nullopt, /*fromWeb=*/false, /*fromScanner=*/true));
      co_await std::move(page);
    }
    co_return;
  }
  auto lookup = fetchActivityByIdForWeb(id, opening.store);
  const std::optional<models::Activity> web = co_await std::move(lookup);
  if (web && !web->uid.isEmpty()) {
    auto open = openActivityHostPage(*web, opening);
    co_await std::move(open);
  } else if (opening.toast) {
    opening.toast(QStringLiteral("searchIdNotFound"));
  }
}

bool RootLogic::memberLoaded() const {
  return m_deps.currentMember && m_deps.currentMember().has_value();
}

bool RootLogic::memberSignedIn() const {
  return m_deps.authUid && m_deps.authUid().has_value();
}

QString RootLogic::memberName() const {
  return memberLoaded() ? m_deps.currentMember()->username : QString();
}

QString RootLogic::memberPublicId() const {
  return memberLoaded() ? m_deps.currentMember()->publicId : QString();
}

QString RootLogic::memberPhotoUrl() const {
  return memberLoaded() ? m_deps.currentMember()->photoUrl() : QString();
}

QString RootLogic::memberEmail() const {
  return m_deps.authEmail ? m_deps.authEmail() : QString();
}

bool RootLogic::memberVerified() const {
  return memberLoaded() && m_deps.currentMember()->isVerified;
}

bool RootLogic::showsStaffEntry() const {
  return memberLoaded() && StaffGuard::isStaff(m_deps.currentMember()->internalRole);
}

bool RootLogic::showsInvestorEntry() const {
  return memberLoaded() && m_deps.currentMember()->internalRole == models::InternalRole::investor;
}

QString RootLogic::memberRole() const {
  if (!memberLoaded()) return {};
  const models::InternalRole role = m_deps.currentMember()->internalRole;
  return models::enumDescriptor(role).names().value(static_cast<int>(role));
}

QString RootLogic::versionText() const {
  return mrv::tr(QStringLiteral("versionTemplate"),
                 {appVersion() + QLatin1Char('+') + appBuildNumber()});
}

void RootLogic::openRoute(const QString& routeName) {
  if (m_deps.opening.router) m_deps.opening.router->push(PageRoute(routeName));
}

void RootLogic::copyPublicId() {
  if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(memberPublicId());
  if (m_deps.opening.toast) m_deps.opening.toast(QStringLiteral("copiedText"));
}

void RootLogic::replaceCoverPhoto() {
  const QPointer<EditProfileLogic> editor(&EditProfileLogic::findOrRegister());
  PhotoPickerArgs args;
  args.slot = 0;
  args.onCropped = [editor](QByteArray display, QByteArray original, int slot) -> QCoro::Task<> {
    if (!editor) co_return;
    auto update = editor->updatePhotoWithIndex(std::move(display), std::move(original), slot);
    co_await std::move(update);
  };
  spawn(openPhotoPickerSheet(std::move(args)), QStringLiteral("RootLogic.replaceCoverPhoto"));
}

bool RootLogic::isInstalled(int card) const {
  switch (card) {
    case SearchCard:
      return m_exploreNavInstalled;
    case StaysCard:
      return m_staysNavInstalled;
    case FleaCard:
      return m_fleaNavInstalled;
    default:
      return false;
  }
}

void RootLogic::setInstalled(int card, bool installed) {
  switch (card) {
    case SearchCard:
      setExploreNavInstalled(installed);
      break;
    case StaysCard:
      setStaysNavInstalled(installed);
      break;
    case FleaCard:
      setFleaNavInstalled(installed);
      break;
    default:
      break;
  }
}

void RootLogic::openWidgetCatalogue() {
  // A new visit never shows a card chosen on an earlier one.
  setSelectedCatalogueCard(NoCard);
  spawn(
      [](QPointer<RootLogic> self) -> QCoro::Task<> {
        auto sheet = OverlayService::instance().showSheet(
            {.source = appModuleUrl(QStringLiteral("pages/root/ui/WidgetCatalogueSheet.qml")),
             .properties = {},
             .maxHeightRatio = 0.8});
        co_await std::move(sheet);
        if (self) self->setSelectedCatalogueCard(NoCard);
      }(this),
      QStringLiteral("RootLogic.openWidgetCatalogue"));
}

void RootLogic::toggleCatalogueCard(int card) {
  if (card < SearchCard || card > FleaCard || isInstalled(card)) return;
  setSelectedCatalogueCard(m_selectedCard == card ? NoCard : card);
}

void RootLogic::installSelectedWidget() {
  const int card = m_selectedCard;
  if (card == NoCard || isInstalled(card)) return;
  setSelectedCatalogueCard(NoCard);
  spawn(installWidget(card), QStringLiteral("RootLogic.installSelectedWidget"));
}

// The slot shows at once; its tab follows once the slot has grown into the dock.
QCoro::Task<> RootLogic::installWidget(int card) {
  QPointer<RootLogic> alive(this);
  setInstalled(card, true);
  auto pause = clock().sleep(kAfterInstallPause);
  co_await std::move(pause);
  if (!alive) co_return;
  const int tabs[] = {Explore, Stays, FleaMarket};
  setTabIndex(tabs[card]);
}

void RootLogic::confirmRemoveWidget(int card) {
  if (card < SearchCard || card > FleaCard) return;
  spawn(removeWidgetAfterConfirming(card), QStringLiteral("RootLogic.confirmRemoveWidget"));
}

QCoro::Task<> RootLogic::removeWidgetAfterConfirming(int card) {
  QPointer<RootLogic> alive(this);
  static const char* const titles[] = {"removeExploreDialogTitle", "removeStaysDialogTitle",
                                       "removeFleaDialogTitle"};
  static const char* const bodies[] = {"removeExploreDialogBody", "removeStaysDialogBody",
                                       "removeFleaDialogBody"};
  auto answer = OverlayService::instance().confirm(
      mrv::tr(QString::fromLatin1(titles[card])), mrv::tr(QString::fromLatin1(bodies[card])),
      mrv::tr(QStringLiteral("cancel")), mrv::tr(QStringLiteral("confirm")));
  const bool confirmed = co_await std::move(answer);
  if (!alive) co_return;
  setDockEditMode(false);
  if (confirmed) setInstalled(card, false);
}

void RootLogic::logout() {
  spawn(logoutTask(), QStringLiteral("RootLogic.logout"));
}

QCoro::Task<> RootLogic::logoutTask() {
  if (m_loggingOut) {
    log(QStringLiteral("⚠️ Logout already in progress, ignoring duplicate call"));
    co_return;
  }
  QPointer<RootLogic> alive(this);
  m_loggingOut = true;
  OverlayService::instance().showLoading();
  try {
    if (m_deps.signOut) {
      auto signOut = m_deps.signOut();
      co_await std::move(signOut);
    }
  } catch (...) {
    log(QStringLiteral("❌ Logout failed: ") + describeCurrent());
  }
  OverlayService::instance().dismissAllLoading();
  if (!alive) co_return;
  m_loggingOut = false;
  try {
    if (m_deps.opening.router) m_deps.opening.router->replaceAll({LandingRoute()});
  } catch (...) {
    log(QStringLiteral("❌ Logout navigation failed: ") + describeCurrent());
  }
}

}  // namespace mrv
