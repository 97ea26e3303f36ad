/*
 * Carries out what a viewer does on a member's profile: connecting, chatting, ending the
 * connection, sharing, reporting and moving to other pages. Plain methods check their
 * preconditions and hand slow work to coroutines. A connect request goes one of two ways: a visit
 * from a shared profile asks the backend directly, while other visits open a sheet that sends the
 * letter through this object. The layer id in m_connectSheet links sheet and letter, so that a
 * sent letter closes its sheet.
 */
#include "user_info_logic.h"

#include <QDebug>
#include <QPointer>
#include <QScopeGuard>

#include "app/components/group_list/group_list_bottom_sheet.h"
#include "app/components/profile_share_sheet/profile_share_sheet.h"
#include "app/i18n/translator.h"
#include "app/navigation/routes.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/direct_chat_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/share_entries.h"
#include "app/services/user_service.h"
#include "app/utils/module_url.h"
#include "engine/async.h"
#include "engine/error.h"

namespace mrv {
namespace {

using models::Person;

}  // namespace

// A positive delta shows the action bar and a negative one hides it; a zero delta leaves the bar
// as it is.
void UserInfoLogic::onUserScroll(double delta) {
  if (delta == 0) return;
  m_state->setActionBarVisible(delta > 0);
}

// ---- Connect button and action bar ----

void UserInfoLogic::requestConnect() {
  // Both ways below address the loaded member, so nothing starts before m_member is set, nor for a
  // visitor, on the viewer's own profile or for someone already connected.
  if (m_viewer.isEmpty() || m_viewer == m_uid || connected() || !m_member) return;
  if (ProfileShareEntry::isFrom(m_uid)) {
    track(connectFromProfileShare(), QStringLiteral("_connectFromProfileShare"));
    return;
  }
  const QPointer<UserInfoLogic> self(this);
  // The coroutine takes its page and name as parameters, which are kept for as long as it runs;
  // captures would be lost with the temporary lambda at its first wait.
  spawn(
      [](QPointer<UserInfoLogic> self, QString name) -> QCoro::Task<> {
        // The sheet sends through this page and stays open until the letter went, so a refused
        // send leaves the text as typed to try again.
        auto& overlay = OverlayService::instance();
        auto asking = overlay.showSheet(
            {.source = appModuleUrl(QStringLiteral("pages/user_info/ui/ConnectRequestSheet.qml")),
             .properties = {{QStringLiteral("title"),
                             mrv::tr(QStringLiteral("saySomethingToTemplate"), {name})},
                            {QStringLiteral("logic"), QVariant::fromValue<QObject*>(self.data())}},
             .maxHeightRatio = 0.8});
        // The layer id is read before the wait, while the sheet just shown is still the top one.
        const int layer = overlay.topLayer(OverlayService::LayerKind::Sheet);
        if (self) self->m_connectSheet = layer;
        co_await std::move(asking);
        // The id is cleared only if it is still this sheet's. If layer 4 closes after layer 7 was
        // recorded, 7 stays and can still be closed by a sent letter.
        if (self && self->m_connectSheet == layer) self->m_connectSheet = -1;
      }(self, username()),
      QStringLiteral("_connectForm"));
}

// Sends one letter at a time; a second call during a send returns without doing anything. If the
// service throws, the toast and the closing of the sheet are skipped, while the scope guard still
// frees m_sendingConnect for another try.
QCoro::Task<> UserInfoLogic::sendConnectRequest(QString message) {
  UserService* service = users();
  if (!service || !m_member) co_return;
  if (m_sendingConnect) co_return;
  m_sendingConnect = true;
  const QPointer<UserInfoLogic> self(this);
  const auto done = qScopeGuard([self] {
    if (self) self->m_sendingConnect = false;
  });
  QString letter = message;
  if (letter.isEmpty()) letter = mrv::tr(QStringLiteral("canIConnect"));
  co_await service->sendFriendLetter(*m_member, letter);
  OverlayService::instance().showToast(mrv::tr(QStringLiteral("connectHasSent")));
  if (self && self->m_connectSheet >= 0) OverlayService::instance().close(self->m_connectSheet);
}

void UserInfoLogic::requestSendConnectRequest(const QString& message) {
  spawn(sendConnectRequest(message), QStringLiteral("sendFriendLetter"));
}

// Failures are caught and shown here, so the caller's task ends normally either way. The loading
// layer has to be dismissed on both paths, or it would stay over the page.
QCoro::Task<> UserInfoLogic::connectFromProfileShare() {
  UserService* service = users();
  if (!service || !m_member) co_return;
  auto& overlay = OverlayService::instance();
  const int loading = overlay.showLoading();
  // Works on a copy, because a new member document can reset or replace m_member during the wait.
  const Person member = *m_member;
  bool made = false;
  try {
    // A share link carries no connect token of the member: the backend then makes it a request
    // that the member answers, never a friendship on the viewer's word alone.
    auto connecting = service->connectDirectly(member, QString());
    made = co_await std::move(connecting);
  } catch (const std::exception& error) {
    qWarning().noquote() << "connectDirectly: " << error.what();
    overlay.dismissLoading(loading);
    overlay.showToast(mrv::tr(QStringLiteral("firebaseErrorGeneric")),
                      OverlayService::ToastKind::Error);
    co_return;
  }
  overlay.dismissLoading(loading);
  overlay.showToast(made ? mrv::tr(QStringLiteral("connectedTemplate"), {member.username})
                         : mrv::tr(QStringLiteral("connectHasSent")));
}

QCoro::Task<> UserInfoLogic::openChatRoom() {
  if (auto* direct = chats()) co_await direct->openFromProfile(m_uid);
}

void UserInfoLogic::requestOpenChatRoom() {
  spawn(openChatRoom(), QStringLiteral("_openChatRoom"));
}

// Asks first, with wording for a follow or a friendship, then removes the edge of the member as
// copied before the question.
QCoro::Task<> UserInfoLogic::removeFriend() {
  if (!m_member || m_edge == QLatin1String("none") || m_edge == QLatin1String("unknown")) co_return;
  const bool follow = m_edge == QLatin1String("follow");
  const QPointer<UserInfoLogic> self(this);
  const Person member = *m_member;
  auto asking = OverlayService::instance().showAlert(
      {.title = mrv::tr(follow ? QStringLiteral("unfollowAlertHeading")
                               : QStringLiteral("removeFriendAlertHeading")),
       .message = mrv::tr(follow ? QStringLiteral("unfollowAlertBody")
                                 : QStringLiteral("removeFriendAlertBody")),
       .actions = {{QStringLiteral("cancel"), mrv::tr(QStringLiteral("cancel"))},
                   {QStringLiteral("confirm"), mrv::tr(QStringLiteral("confirm")), true}}});
  const QString choice = co_await std::move(asking);
  // Any answer but "confirm" keeps the edge. The page is checked first because users() is called
  // on it next.
  if (!self || choice != QLatin1String("confirm")) co_return;
  if (UserService* service = users()) co_await service->removeFriend(member);
}

void UserInfoLogic::requestRemoveFriend() {
  spawn(removeFriend(), QStringLiteral("_removeFriend"));
}

void UserInfoLogic::openGroupList() {
  if (m_viewer.isEmpty() || m_edge == QLatin1String("none") || m_edge == QLatin1String("unknown"))
    return;
  spawn(showGroupListBottomSheet(GroupListBottomSheetLogic::forFriend(m_uid, m_viewer, this)),
        QStringLiteral("_openGroupList"));
}

void UserInfoLogic::openReport() {
  if (m_viewer.isEmpty() || m_viewer == m_uid) return;
  if (auto* router = ServiceRegistry::instance().tryFind<MarovineRouter>())
    router->push(FlagRoute(m_uid));
}

void UserInfoLogic::share() {
  if (!m_member) return;
  spawn(ProfileShareSheet::openForPerson(*m_member, this), QStringLiteral("share profile"));
}

// Surrounding spaces are trimmed off, and a uid made of spaces alone opens nothing.
void UserInfoLogic::openMember(const QString& uid) {
  const QString member = uid.trimmed();
  if (member.isEmpty()) return;
  if (auto* router = ServiceRegistry::instance().tryFind<MarovineRouter>())
    router->push(UserInfoRoute(member));
}

}  // namespace mrv
