/*
 * Runs the inbox for whichever member is signed in: it follows the sign-in state, restarts or
 * stops the list when the member changes, stamps when the inbox was viewed, and carries out
 * answers and deletions. Answers and the opening of profiles and activities go through functions
 * in Dependencies, which fromApp() binds to the app; where one is not set, its action does
 * nothing. The list is not edited here after an answer or a deletion, as its rows follow the live
 * query.
 */
#include "inbox_logic.h"

#include <QJSEngine>
#include <algorithm>

#include "app/i18n/translator.h"
#include "app/models/activity.h"
#include "app/models/notification.h"
#include "app/navigation/navigator.h"
#include "app/navigation/routes.h"
#include "app/pages/root/children/chats/chat_logic.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/invitation_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/share_link_navigator.h"
#include "app/services/user_service.h"
#include "app/utils/crash_reports.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "inbox_list_model.h"
#include "platform/auth/auth.h"
#include "platform/prefs/preferences.h"
#include "platform/store/document_store.h"

namespace mrv {
namespace {

enum Action { kAcceptJoin = 0, kAcceptConnect = 1, kRejectConnect = 2 };

// Viewed stamps written in this run, by whichever screen wrote them.
quint64 g_viewedStamps = 0;

}  // namespace

InboxLogic::Dependencies InboxLogic::Dependencies::fromApp() {
  auto& plugins = PluginRegistry::instance();
  auto auth = plugins.tryGet<platform::auth::Auth>();
  Dependencies deps;
  deps.store = plugins.tryGet<platform::store::DocumentStore>();
  deps.preferences = plugins.tryGet<platform::Preferences>();
  // Without an auth plugin this stays empty, and onInit() then follows nobody.
  if (auth) deps.followMember = signedInMemberOf(auth);
  // The service is looked up when the member answers, so it need not be registered yet when the
  // controller is made. The notification comes by value and so lives in the coroutine for the
  // whole wait.
  deps.acceptJoinRequest = [](models::Notification n) -> QCoro::Task<> {
    auto accepting = ServiceRegistry::instance().find<InvitationService>().acceptJoinRequest(n);
    co_await std::move(accepting);
  };
  deps.acceptFriendLetter = [](models::Notification n) -> QCoro::Task<> {
    auto accepting = ServiceRegistry::instance().find<UserService>().acceptFriendLetter(n);
    co_await std::move(accepting);
  };
  deps.rejectFriendLetter = [](models::Notification n) -> QCoro::Task<> {
    auto rejecting = ServiceRegistry::instance().find<UserService>().rejectFriendLetter(n);
    co_await std::move(rejecting);
  };
  deps.openProfile = [](QString uid) {
    if (auto* router = ServiceRegistry::instance().tryFind<MarovineRouter>())
      router->push(UserInfoRoute(uid));
  };
  deps.openActivity = [store = deps.store](QString activityId) {
    // Captures nothing and takes the store and the id as parameters: a coroutine keeps its
    // parameters, while captures live in the lambda object, which is gone once this function
    // returns.
    auto open = [](std::shared_ptr<platform::store::DocumentStore> store,
                   QString id) -> QCoro::Task<> {
      try {
        auto opening =
            openInvitationInfoById(std::move(id), std::move(store), registeredNavigator());
        if (!co_await std::move(opening))
          OverlayService::instance().showToast(mrv::tr(QStringLiteral("activityNotExists")));
      } catch (...) {
        // The work is spawned, so no caller is left to handle a failure; it is recorded and shown
        // to the member here.
        recordNonFatalError(QStringLiteral("open a notice's activity: ") +
                                describeException(std::current_exception()),
                            QString());
        OverlayService::instance().showToast(mrv::tr(QStringLiteral("unknownError")));
      }
    };
    if (store) spawn(open(store, activityId), QStringLiteral("open a notice's activity"));
  };
  deps.showError = [](QString text) {
    OverlayService::instance().showToast(text, OverlayService::ToastKind::Error);
  };
  return deps;
}

std::function<Subscription(std::function<void(std::optional<QString>)>)>
InboxLogic::signedInMemberOf(std::shared_ptr<platform::auth::Auth> auth) {
  // Reduces each auth state to a uid, or nothing when signed out. The captured pointer keeps the
  // auth object alive as long as the returned function exists.
  return [auth](std::function<void(std::optional<QString>)> tell) {
    return auth->authStateChanges([tell](const std::optional<platform::auth::User>& user) {
      tell(user ? std::optional<QString>(user->uid) : std::nullopt);
    });
  };
}

InboxLogic::InboxLogic(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      m_deps(std::move(dependencies)),
      m_list(std::make_unique<InboxListModel>()),
      m_stampsAtStart(g_viewedStamps) {}

InboxLogic::~InboxLogic() {
  *m_alive = false;
}

InboxLogic* InboxLogic::create(QQmlEngine*, QJSEngine*) {
  ServiceRegistry& registry = ServiceRegistry::instance();
  InboxLogic* logic = registry.tryFind<InboxLogic>();
  // The first call makes and registers the controller; later ones find the same object.
  if (!logic) {
    logic = &registry.put(std::make_shared<InboxLogic>(Dependencies::fromApp()),
                          PutOptions{.permanent = true});
  }
  // The registry holds the controller through a shared pointer, so the QML engine must not take
  // ownership and delete it too.
  QJSEngine::setObjectOwnership(logic, QJSEngine::CppOwnership);
  return logic;
}

QAbstractItemModel* InboxLogic::notifications() const {
  return m_list.get();
}

void InboxLogic::onInit() {
  if (m_deps.followMember)
    m_member = m_deps.followMember([this](std::optional<QString> uid) { follow(std::move(uid)); });
}

// The controller lives for the whole run, across members: the list is always the notifications
// of the member signed in now.
void InboxLogic::follow(std::optional<QString> uid) {
  // A repeated report of the same member must not restart the list, which would drop its rows and
  // read everything again.
  if (uid == m_uid) return;
  m_uid = std::move(uid);
  if (m_uid)
    m_list->start(m_deps.store, *m_uid);
  else
    m_list->stop();
  emit memberChanged();
}

// The first frame after registration counts as the first look at the inbox, unless whatever
// opened it (the inbox page, the chat tab's inbox label) stamped it since: one opening, one stamp.
void InboxLogic::onReady() {
  if (m_uid && g_viewedStamps == m_stampsAtStart) stampViewed(m_deps.store, *m_uid);
  loadPendingNotification();
}

void InboxLogic::pageOpened() {
  if (m_uid) stampViewed(m_deps.store, *m_uid);
  loadPendingNotification();
}

void InboxLogic::stampViewed(std::shared_ptr<platform::store::DocumentStore> store, QString uid) {
  if (!store || uid.isEmpty()) return;
  // Counted before the write has finished, so onReady() already sees this opening while the stamp
  // is still on its way.
  ++g_viewedStamps;
  auto stamp = [](platform::store::DocumentReference secrets) -> QCoro::Task<> {
    // A coroutine cannot co_await inside a catch block, so the failure is only noted there and the
    // second write follows after it.
    bool missing = false;
    try {
      auto updating = secrets.update({{QStringLiteral("notification_viewed_at"),
                                       platform::store::FieldValue::serverTimestamp()}});
      co_await std::move(updating);
    } catch (const Error&) {
      // Any Error leads here, not just a missing document. That is why the second write merges: a
      // plain set would wipe the other fields of a document that does exist.
      missing = true;
    }
    if (!missing) co_return;
    // No secrets document yet: made with the device's time.
    auto setting = secrets.set({{QStringLiteral("notification_viewed_at"),
                                 platform::store::Timestamp::fromMicros(clock().nowMicros())}},
                               platform::store::SetOptions::merged());
    co_await std::move(setting);
  };
  spawn(stamp(store->collection(QStringLiteral("secrets")).doc(uid)),
        QStringLiteral("inbox viewed"));
}

void InboxLogic::loadPendingNotification() {
  if (!m_deps.preferences) return;
  const QString id =
      m_deps.preferences->getString(QString::fromLatin1(kPendingKey)).value_or(QString());
  // An empty preference leaves an id loaded earlier in place; clearPendingNotification() is what
  // removes it.
  if (id.isEmpty() || id == m_pendingId) return;
  m_pendingId = id;
  emit pendingChanged();
}

void InboxLogic::clearPendingNotification() {
  // Removed even when no id was loaded, or a later loadPendingNotification() would still pick it
  // up.
  if (m_deps.preferences) m_deps.preferences->remove(QString::fromLatin1(kPendingKey));
  if (m_pendingId.isEmpty()) return;
  m_pendingId.clear();
  emit pendingChanged();
}

void InboxLogic::acceptJoinRequest(const QString& id) {
  spawn(answer(id, kAcceptJoin), QStringLiteral("accept a join request"));
}

void InboxLogic::answerConnect(const QString& id, bool accept) {
  spawn(answer(id, accept ? kAcceptConnect : kRejectConnect), QStringLiteral("answer a request"));
}

// Carries out one answer and shows a failure to the member. The id is marked in m_busy from before
// the wait until after it, on success and on failure alike.
QCoro::Task<> InboxLogic::answer(QString id, int action) {
  // A copy, so the answer can go on even if the live query drops or replaces the row during the
  // wait.
  const auto notification = m_list->notification(id);
  if (!notification) co_return;
  // A reference into m_deps, so it must not be used after the wait, when the controller may be
  // gone.
  const auto& step = action == kAcceptJoin      ? m_deps.acceptJoinRequest
                     : action == kAcceptConnect ? m_deps.acceptFriendLetter
                                                : m_deps.rejectFriendLetter;
  // One answer at a time for each notification: a second tap, or a decline while an accept is
  // running, is dropped.
  if (!step || m_busy.contains(id)) co_return;
  const std::weak_ptr<bool> alive = m_alive;
  m_busy.insert(id,
                action == kRejectConnect ? QStringLiteral("decline") : QStringLiteral("accept"));
  emit busyAnswersChanged();
  QString failure;
  bool failed = false;
  try {
    auto answering = step(*notification);
    co_await std::move(answering);
  } catch (const Error& error) {
    failed = true;
    failure = error.message();
  } catch (const std::exception& error) {
    failed = true;
    failure = QString::fromUtf8(error.what());
  }
  // The controller can be destroyed during the wait, so this has to come before anything touches a
  // member again.
  if (!alive.lock()) co_return;
  m_busy.remove(id);
  emit busyAnswersChanged();
  // The row keeps its buttons, so the member can try again.
  if (failed && m_deps.showError) m_deps.showError(failure);
}

// The row goes when the live query reports the document gone, so a deletion that fails leaves it
// in the list.
void InboxLogic::deleteNotification(const QString& id) {
  if (!m_deps.store || id.isEmpty()) return;
  auto remove = [](std::shared_ptr<platform::store::DocumentStore> store,
                   QString id) -> QCoro::Task<> {
    auto deleting = store->doc(QStringLiteral("notifications/") + id).remove();
    co_await std::move(deleting);
  };
  spawn(remove(m_deps.store, id), QStringLiteral("delete a notification"));
}

void InboxLogic::openSender(const QString& uid) {
  if (!uid.isEmpty() && m_deps.openProfile) m_deps.openProfile(uid);
}

void InboxLogic::openActivity(const QString& activityId) {
  if (!activityId.isEmpty() && m_deps.openActivity) m_deps.openActivity(activityId);
}

// Works on plain numbers without touching the controller; no value means the tab stays as it is.
std::optional<int> InboxLogic::edgeSwipeTarget(double startX, double endX, double width,
                                               int current, int count) {
  // Without a width there are no edges to measure from, and with no tabs the upper bound below
  // would be -1, under the lower one, which std::clamp does not allow.
  if (width <= 0 || count <= 0) return std::nullopt;
  const double moved = endX - startX;
  int target = current;
  if (startX < kEdgeShare * width && moved < -kEdgeSwipeMinDistance) {
    target = current - 1;
  } else if (startX > (1 - kEdgeShare) * width && moved > kEdgeSwipeMinDistance) {
    target = current + 1;
  }
  // Stops at the ends instead of wrapping round: with 3 tabs and the last one, 2, open, a target
  // of 3 comes back as 2, equals current and yields no change.
  target = std::clamp(target, 0, count - 1);
  if (target == current) return std::nullopt;
  return target;
}

// The inbox page opened through its route moves the chat tab too, when one is registered.
void InboxLogic::edgeSwipe(double startX, double endX, double width) {
  auto* chat = ServiceRegistry::instance().tryFind<ChatLogic>();
  if (!chat) return;
  if (const auto target =
          edgeSwipeTarget(startX, endX, width, chat->subTab(), ChatLogic::kSubTabCount))
    chat->setSubTab(*target);
}

}  // namespace mrv
