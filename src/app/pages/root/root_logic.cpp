// The root controller: its start-up and follow-up checks, the tabs and badges, the member the
// drawer shows and its actions, and signing out.
#include "app/pages/root/root_logic.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJSEngine>

#include "app/components/photo/photo_picker_sheet.h"
#include "app/i18n/translator.h"
#include "app/models/person.h"
#include "app/models/room.h"
#include "app/navigation/routes.h"
#include "app/pages/chat_room/notification_chat_navigator.h"
#include "app/pages/edit_profile/edit_profile_logic.h"
#include "app/pages/guards/staff_guard.h"
#include "app/pages/root/children/invitations/invitations_logic.h"
#include "app/pages/root/root_logic_support.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/launch_hints_service.h"
#include "app/services/notifications/app_icon_badge_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/session_restore_service.h"
#include "app/services/user_service.h"
#include "app/services/wallet/wallet_logic.h"
#include "app/utils/app_version.h"
#include "app/utils/crash_reports.h"
#include "app/utils/module_url.h"
#include "engine/async.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"
#include "platform/functions/callable_functions.h"
#include "platform/links/incoming_links.h"
#include "platform/prefs/preferences.h"
#include "platform/store/document_store.h"

namespace mrv {
namespace {

using root_detail::describeCurrent;
using root_detail::log;

}  // namespace

// The plug-ins are looked up once, here, and captured; the services are looked up again on each
// call, so one registered after this runs is still found.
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
        // Without an auth plug-in there is nothing to watch, so the caller holds an empty
        // subscription and is not called back.
        if (!auth) return {};
        return auth->authStateChanges(
            [changed = std::move(changed)](const std::optional<platform::auth::User>&) {
              // The user handed over is dropped: the listener reads the state again through
              // authUid and authEmail.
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
  // Putting the new controller in the registry makes the next create() return this same one
  // instead of building a second.
  if (!logic) logic = &registry.put(std::make_shared<RootLogic>(RootLogicDependencies::fromApp()));
  // The registry's shared pointer owns the controller. Without this the QML engine would take
  // ownership of the singleton and delete it along with itself.
  QJSEngine::setObjectOwnership(logic, QJSEngine::CppOwnership);
  return logic;
}

// Reads the points once from the member's document. A failed read is logged and leaves the points
// shown as they were.
QCoro::Task<> RootLogic::getRewardPoints() {
  const std::optional<QString> uid = m_deps.authUid();
  if (!uid || !m_deps.opening.store) {
    log(QStringLiteral("❌ User not logged in, skipping reward points check"));
    co_return;
  }
  // The controller can be destroyed while the read is suspended, so its fields are touched only
  // after this pointer is tested.
  QPointer<RootLogic> alive(this);
  try {
    auto read = m_deps.opening.store->collection(QStringLiteral("users")).doc(*uid).get();
    const auto member = co_await std::move(read);
    const int points = int(member.data().value(QStringLiteral("reward_points")).toInt());
    // std::exchange stores the new points and returns the old ones, so reading 0 when 0 is already
    // held emits nothing.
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
    // Failures end here, logged and reported, so whoever awaits this task sees no exception from
    // the backend call.
    recordNonFatalError(error, {});
  }
}

// Shown each time the check runs for an unverified member; a "later" is not remembered.
QCoro::Task<> RootLogic::checkFaceVerified() {
  // memberVerified() is also false when no record is loaded, so the first test is what keeps the
  // sheet away from someone whose record is still missing.
  if (!memberLoaded() || memberVerified()) co_return;
  QPointer<RootLogic> alive(this);
  auto sheet = OverlayService::instance().showSheet(
      {.source = appModuleUrl(QStringLiteral("pages/root/ui/FaceVerificationPromptSheet.qml")),
       .properties = {},
       .maxHeightRatio = 0.9});
  // The task stays suspended until the sheet answers, which can take as long as the member likes;
  // hence the alive test before the router is used.
  const QVariant answer = co_await std::move(sheet);
  // The dialog layer lies over every page, so the sheet closes for the page to show.
  if (alive && answer.toString() == QLatin1String("verify") && m_deps.opening.router)
    m_deps.opening.router->push(FaceVerificationRoute());
}

void RootLogic::onInit() {
  if (auto* hints = ServiceRegistry::instance().tryFind<LaunchHintsService>()) {
    connect(hints, &LaunchHintsService::exploreNavSeedPublished, this,
            &RootLogic::applyExploreNavSeed);
    // A seed published before the connection above existed would raise no signal here, so the
    // stored one is applied as well.
    if (const std::optional<bool> seed = hints->exploreNavSeed()) applyExploreNavSeed(*seed);
  }
  spawn(getRewardPoints(), QStringLiteral("RootLogic.getRewardPoints"));
  m_walletCheck = clock().singleShot(
      kWalletCheckDelay, [this] { spawn(checkWallet(), QStringLiteral("RootLogic.checkWallet")); });
  // The member properties are computed on each read and hold no copy, so this signal is what makes
  // QML read them again.
  if (auto* users = ServiceRegistry::instance().tryFind<UserService>())
    connect(users, &UserService::currentChanged, this, &RootLogic::memberChanged);
  if (m_deps.watchSignIn) {
    // Signing in or out changes memberSignedIn and memberEmail even when the member record stays
    // the same, so it raises the same signal.
    m_signIn = m_deps.watchSignIn([alive = QPointer<RootLogic>(this)] {
      if (alive) emit alive->memberChanged();
    });
  }
  // Only the link handling follows, so leaving here skips nothing else. New start-up steps that
  // need no links belong above this line.
  if (!m_deps.links) return;
  m_links = m_deps.links->listen([this](const QString& link) {
    spawn(handleIncomingShareItemUri(QUrl(link)), QStringLiteral("RootLogic.incomingLink"));
  });
  // Links already present at launch take the same path as those that arrive later.
  for (const QString& link : m_deps.links->initialLinks())
    spawn(handleIncomingShareItemUri(QUrl(link)), QStringLiteral("RootLogic.launchLink"));
}

// After the first frame, which may still be the splash's: the checks run once per process.
void RootLogic::onReady() {
  // Each timer is kept in a field so that onClose() can cancel it; its callback uses the
  // controller directly.
  m_followUp = clock().singleShot(kFollowUpDelay, [this] {
    spawn(followUpAfterShellShows(), QStringLiteral("RootLogic.followUp"));
  });
  // The sign-in is tested when the timer fires, not when it is set: a member who signs in within
  // those two seconds is still served, and with nobody signed in by then the check is skipped.
  m_pendingNavigation = clock().singleShot(kNotificationChecksDelay, [this] {
    if (m_deps.authUid())
      spawn(checkPendingNotificationNavigation(), QStringLiteral("RootLogic.pendingNavigation"));
  });
  m_launchCheck = clock().singleShot(kNotificationChecksDelay, [this] {
    if (m_deps.authUid())
      spawn(checkNotificationLaunch(), QStringLiteral("RootLogic.notificationLaunch"));
  });
}

// Cancelling stops only the checks that have not fired yet. A task already spawned runs on, which
// is why tasks such as checkWallet() test their QPointer after waiting.
void RootLogic::onClose() {
  m_links = {};
  m_signIn = {};
  m_followUp.cancel();
  m_pendingNavigation.cancel();
  m_launchCheck.cancel();
  m_walletCheck.cancel();
}

QCoro::Task<> RootLogic::checkWallet() {
  QPointer<RootLogic> alive(this);
  // A member still signing in at start would otherwise count as signed out and wait a whole run
  // for a wallet.
  if (m_deps.awaitStartupLogin) co_await m_deps.awaitStartupLogin();
  if (!alive) co_return;
  // Looked up after the wait, so a wallet service registered during sign-in is found too.
  if (auto* wallet = ServiceRegistry::instance().tryFind<WalletLogic>())
    co_await wallet->checkWallet();
}

void RootLogic::setTabIndex(int index) {
  // The range test relies on Explore being the lowest and FleaMarket the highest value of Tab: -1
  // and 6 are ignored, and so is the tab already shown.
  if (index < Explore || index > FleaMarket || index == m_tabIndex) return;
  m_tabIndex = index;
  // Widget tabs leave the fixed tab alone: going from Chat (2) to Stays (4) keeps 2 as the tab to
  // fall back to.
  if (index == Invitations || index == Chat || index == Profile) m_lastFixedTab = index;
  if (auto* restore = ServiceRegistry::instance().tryFind<SessionRestoreService>())
    restore->recordTab(index);
  // Both tab properties notify through this signal, so it comes after both fields are set.
  emit tabIndexChanged();
}

// setTabIndex() ignores a tab that is already shown, but the page enter below still runs, so
// choosing Invitations again enters it again. Writing tabIndex directly never does.
void RootLogic::selectTab(int index) {
  setTabIndex(index);
  if (index != Invitations) return;
  // Built the first time its tab shows, the invitations page enters on its own then.
  if (auto* invitations = ServiceRegistry::instance().tryFind<InvitationsLogic>())
    invitations->onPageEnter();
}

void RootLogic::setHasUnreadActivityChats(bool unread) {
  // The old value returned by std::exchange decides whether to notify, so writers may repeat a
  // value freely. The three badge setters share one signal.
  if (std::exchange(m_hasUnreadActivityChats, unread) != unread) emit badgesChanged();
}
void RootLogic::setHasUnreadChats(bool unread) {
  if (std::exchange(m_hasUnreadChats, unread) != unread) emit badgesChanged();
}
void RootLogic::setHasPendingInbox(bool pending) {
  if (std::exchange(m_hasPendingInbox, pending) != pending) emit badgesChanged();
}
// Told every time, even for the sub-tab asked for last: the member may have moved away since.
void RootLogic::requestChatSubTab(int subTab) {
  m_chatSubTab = subTab;
  emit chatSubTabChanged();
}

// Runs the follow-up in a fixed order: sign-in settles, the dock's Explore slot loads, then the
// member checks start. Each wait is followed by an alive test before the controller is used again.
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
  // Spawned, not awaited: the sheet may stay open for long, and the join and the badge refresh
  // below must not wait for its answer.
  if (m_deps.authUid() && memberLoaded())
    spawn(checkFaceVerified(), QStringLiteral("RootLogic.checkFaceVerified"));
  auto resume = resumePendingWebActivityLoginJoin();
  co_await std::move(resume);
  if (alive && m_deps.refreshBadge) m_deps.refreshBadge();
}

bool RootLogic::memberLoaded() const {
  // Calling an empty std::function throws, so the function itself is tested before the record it
  // returns.
  return m_deps.currentMember && m_deps.currentMember().has_value();
}

// Independent of memberLoaded(): between sign-in and the arrival of the record this is true while
// that is still false.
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
  // The enum's number is used to look up the name, so the descriptor's names must be arranged by
  // those same numbers.
  return models::enumDescriptor(role).names().value(static_cast<int>(role));
}

QString RootLogic::versionText() const {
  // Version 1.4.0 with build number 27 fills the template with "1.4.0+27".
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
  // Cropping ends long after this method returns, so the editor is held weakly and tested again
  // when the pictures arrive.
  const QPointer<EditProfileLogic> editor(&EditProfileLogic::findOrRegister());
  PhotoPickerArgs args;
  args.slot = 0;
  // Captures the editor and not this controller, so the callback does not depend on the
  // controller's lifetime.
  args.onCropped = [editor](QByteArray display, QByteArray original, int slot) -> QCoro::Task<> {
    if (!editor) co_return;
    auto update = editor->updatePhotoWithIndex(std::move(display), std::move(original), slot);
    co_await std::move(update);
  };
  spawn(openPhotoPickerSheet(std::move(args)), QStringLiteral("RootLogic.replaceCoverPhoto"));
}

void RootLogic::logout() {
  spawn(logoutTask(), QStringLiteral("RootLogic.logout"));
}

QCoro::Task<> RootLogic::logoutTask() {
  // The flag is set before the first suspension, so a second call made while the sign-out is
  // pending finds it set and returns.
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
    // A failed sign-out does not stop the task: the loading layer is still removed and the landing
    // page still opens.
    log(QStringLiteral("❌ Logout failed: ") + describeCurrent());
  }
  // Comes before the alive test because the loading layer belongs to the overlay service; it would
  // stay over the window if the controller were gone.
  OverlayService::instance().dismissAllLoading();
  if (!alive) co_return;
  // Cleared before navigating, so a navigation that throws does not block the next logout.
  m_loggingOut = false;
  try {
    // Replaces the whole stack, so going back cannot lead to a page of the member who left.
    if (m_deps.opening.router) m_deps.opening.router->replaceAll({LandingRoute()});
  } catch (...) {
    log(QStringLiteral("❌ Logout navigation failed: ") + describeCurrent());
  }
}

}  // namespace mrv
