/*
 * Starts, wires and tears down the controller of a member's profile page, and holds the setters of
 * its observable state. onInit opens the live watches and launches the one-off reads; snapshots
 * and answers then reach the page through fields and their change signals. Reads launched through
 * track are counted in m_pending, which is what idle() reports. Work that can finish late checks
 * m_alive, a QPointer or m_closed before it touches the page, and onClose drops the watches and
 * timers.
 */
#include "user_info_logic.h"

#include <QDebug>
#include <QPointer>

#include "app/components/guest_login_prompt.h"
#include "app/components/invitation_apply/join_request_sheet.h"
#include "app/components/invitation_card/invitation_list_model.h"
#include "app/models/record/global_references.h"
#include "app/services/direct_chat_service.h"
#include "app/services/location_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/pending_web_activity_login_join_service.h"
#include "app/services/user_service.h"
#include "app/utils/frame_callbacks.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/functions/callable_functions.h"
#include "platform/store/document_store.h"

namespace mrv {
namespace {

using platform::store::DateTime;
using platform::store::DocumentSnapshot;
using platform::store::FieldPath;
using platform::store::QuerySnapshot;

}  // namespace

// ---- UserInfoState ----

void UserInfoState::setCarouselPage(int page) {
  if (page == m_carouselPage) return;
  m_carouselPage = page;
  emit carouselPageChanged();
}

void UserInfoState::setSelectedActivityId(const QString& id) {
  // Setting the same id again emits nothing, so the getJoined that onInit ties to this signal does
  // not run twice for one selection.
  if (id == m_selectedActivityId) return;
  m_selectedActivityId = id;
  emit selectedActivityIdChanged();
}

void UserInfoState::setActionBarVisible(bool visible) {
  if (visible == m_actionBarVisible) return;
  m_actionBarVisible = visible;
  emit actionBarVisibleChanged();
}

void UserInfoState::setViewerPosition(const QVariant& position) {
  m_viewerPosition = position;
  emit viewerPositionChanged();
}

void UserInfoState::setTitleReveal(double reveal) {
  const double clamped = std::clamp(reveal, 0.0, 1.0);
  // The comparison is with the last written value, not the last call, so small moves add up: from
  // 0.0, a reveal of 0.004 is skipped and 0.008 is written.
  if (std::abs(clamped - m_titleReveal) <= kTitleRevealStep) return;
  m_titleReveal = clamped;
  emit titleRevealChanged();
}

// ---- UserInfoLogic ----

UserInfoLogic::Dependencies UserInfoLogic::Dependencies::fromApp() {
  // The location, chat and user services stay null here and are looked up in the registry when
  // they are used.
  return {.store = models::globalDocumentStore(),
          .functions = PluginRegistry::instance().tryGet<platform::functions::CallableFunctions>(),
          .signedInUid = signedInAccountUid};
}

// The uid is trimmed before anything compares or reads it, and m_hideOnlineUntil starts 24 hours
// before construction.
UserInfoLogic::UserInfoLogic(QString uid, std::optional<QString> invitationId,
                             std::optional<bool> fromWeb, std::optional<bool> fromScanner,
                             Dependencies dependencies, QObject* parent)
    : QObject(parent),
      m_uid(uid.trimmed()),
      m_invitationId(std::move(invitationId)),
      m_fromWeb(fromWeb),
      m_fromScanner(fromScanner.value_or(false)),
      m_deps(std::move(dependencies)),
      m_state(new UserInfoState(this)),
      m_hideOnlineUntil(DateTime::now(false).addSecs(-24 * 3600)) {
  if (!m_deps.store) m_deps.store = models::globalDocumentStore();
  // The viewer is read once, so signedIn and isSelf hold for the life of the page. Without a
  // signedInUid function the page counts as signed out, which an empty m_viewer stands for.
  const auto viewer = m_deps.signedInUid ? m_deps.signedInUid() : std::nullopt;
  m_viewer = viewer.value_or(QString()).trimmed();
  m_cards = new InvitationListModel(this);
}

// Coroutines hold their own copy of this shared flag, so they can still read it after the object
// is gone.
UserInfoLogic::~UserInfoLogic() {
  *m_alive = false;
}

// The parts are joined in another order than the parameters come in. Uid "u1" from the web without
// an invitation gives "UserInfoLogic|u1||true|false"; an unset flag gives the same tag as false.
QString UserInfoLogic::tagFor(const QString& uid, std::optional<bool> fromScanner,
                              std::optional<bool> fromWeb,
                              const std::optional<QString>& invitationId) {
  const auto flag = [](std::optional<bool> value) {
    return value.value_or(false) ? QStringLiteral("true") : QStringLiteral("false");
  };
  return QStringLiteral("UserInfoLogic|") + uid + QLatin1Char('|') +
         invitationId.value_or(QString()) + QLatin1Char('|') + flag(fromWeb) + QLatin1Char('|') +
         flag(fromScanner);
}

QStringList UserInfoLogic::groupIdsForActivityGroupsQuery(const QStringList& groupIds) {
  QStringList out{QStringLiteral("all")};
  for (const QString& id : groupIds) {
    if (id.isEmpty() || id == QLatin1String("all")) continue;
    // The size includes the leading "all", so with 40 usable ids the loop stops after adding 29.
    // Repeated ids are kept and each takes a place.
    if (out.size() >= kMembershipFilterMax) break;
    out.append(id);
  }
  return out;
}

DirectChatService* UserInfoLogic::chats() const {
  return m_deps.chats ? m_deps.chats : ServiceRegistry::instance().tryFind<DirectChatService>();
}

UserService* UserInfoLogic::users() const {
  return m_deps.users ? m_deps.users : ServiceRegistry::instance().tryFind<UserService>();
}

void UserInfoLogic::track(QCoro::Task<> work, QString what) {
  // Counted before the work is spawned, so idle() is already false when this returns. A
  // std::exception is logged and the count still goes down, so a failed read does not keep the
  // page busy.
  ++m_pending;
  // The lambda captures nothing and takes everything as parameters, because those live in the
  // coroutine's frame while captures would go with the temporary lambda.
  spawn(
      [](QCoro::Task<> task, UserInfoLogic* self, std::shared_ptr<bool> alive,
         QString what) -> QCoro::Task<> {
        try {
          co_await std::move(task);
        } catch (const std::exception& error) {
          qWarning().noquote() << what + QStringLiteral(": ") + QString::fromUtf8(error.what());
        }
        if (*alive) --self->m_pending;
      }(std::move(work), this, m_alive, std::move(what)),
      QStringLiteral("UserInfoLogic"));
}

void UserInfoLogic::onInit() {
  // An empty or malformed uid cannot name a document, so no watch is opened and the status becomes
  // "missing".
  if (!m_uid.isEmpty() && platform::store::isValidDocumentId(m_uid)) {
    m_memberWatch = m_deps.store->collection(QStringLiteral("users"))
                        .doc(m_uid)
                        .snapshots(
                            [this](const DocumentSnapshot& snapshot) {
                              onMemberDocument(snapshot.exists(), snapshot.data());
                            },
                            [this](const Error& error) {
                              m_status = QStringLiteral("error");
                              m_errorText = error.message();
                              emit memberChanged();
                            });
  } else {
    m_status = QStringLiteral("missing");
  }
  if (!invitationId().isEmpty()) m_state->setSelectedActivityId(invitationId());
  track(getJoined(invitationId()), QStringLiteral("getJoined"));
  track(checkLatestHideOnlineTime(), QStringLiteral("chechLatestHideOnlineTime"));
  // Not tracked: a desktop without a position source may take long to say so.
  spawn(readViewerPosition(), QStringLiteral("UserInfoLogic position"));
  // Connected after the initial selection above, which would otherwise read the same invitation a
  // second time. Collapsing a card sets an empty id, which reads nothing.
  connect(m_state, &UserInfoState::selectedActivityIdChanged, this, [this] {
    const QString id = m_state->selectedActivityId();
    if (!id.isEmpty()) track(getJoined(id), QStringLiteral("getJoined"));
  });
  track(getMutualFriends(), QStringLiteral("getMultureFriends"));
  // The pending join is consumed last in this condition, so a page without a viewer or an
  // invitation leaves it untouched.
  if (!m_viewer.isEmpty() && !invitationId().isEmpty() &&
      PendingWebActivityLoginJoinService::consumeAutoOpenJoinForm(invitationId())) {
    const QPointer<UserInfoLogic> self(this);
    const QString id = invitationId();
    runAfterNextDrawnFrame([self, id] {
      if (!self) return;
      // The timer is kept in a member so that onClose can drop it. The m_closed check covers a
      // page that is closed but not yet destroyed.
      self->m_joinSheetDelay = clock().singleShot(kJoinSheetDelay, [self, id] {
        if (self && !self->m_closed)
          spawn(showActivityJoinRequestSheet(id), QStringLiteral("join after login"));
      });
    });
  }
  if (!m_viewer.isEmpty() && m_viewer != m_uid) {
    if (auto* direct = chats()) direct->prefetchPeer(m_uid);
  }
  if (fromWeb()) {
    runAfterNextDrawnFrame([] { OverlayService::instance().dismissAllLoading(); });
  }
  // A visitor's list is the opened-for activity alone, known once it is read.
  if (m_viewer.isEmpty())
    connect(this, &UserInfoLogic::guestShareActivityChanged, this,
            [this] { rebuildInvitations(); });
  // One's own profile and a visitor's page have no edge to follow, so m_edgesWatch stays empty for
  // them.
  if (!m_viewer.isEmpty() && m_viewer != m_uid) {
    m_edgesWatch =
        m_deps.store->collection(QStringLiteral("friends"))
            .whereArrayContains(FieldPath(QStringLiteral("users")), m_viewer)
            .snapshots([this](const QuerySnapshot& snapshot) { onEdges(snapshot); },
                       [this](const Error& error) {
                         qWarning().noquote() << "UserInfoLogic edges: " << error.what();
                         m_edge = QStringLiteral("unknown");
                         emit edgeChanged();
                         // Without the viewer's edge no list can be chosen: the tab
                         // says so rather than loading for ever.
                         setInvitations(QStringLiteral("error"), {}, {}, error.message());
                       });
  }
  // Called last, once the signal connection and the edge watch are in place; it also starts the
  // list for pages that have no edge watch.
  rebuildInvitations();
}

void UserInfoLogic::onReady() {
  if (m_viewer.isEmpty() || m_viewer == m_uid || !m_fromScanner) return;
  const QPointer<UserInfoLogic> self(this);
  // The switch to the second tab waits for a drawn frame, by which time the page may be closed or
  // gone, hence both checks.
  runAfterNextDrawnFrame([self] {
    if (self && !self->m_closed) self->setTabIndex(1);
  });
}

void UserInfoLogic::onClose() {
  // Set before the watches and timers are released, so a frame callback still queued sees the page
  // as closed.
  m_closed = true;
  m_memberWatch = {};
  m_edgesWatch = {};
  m_invitationsWatch = {};
  m_aboutSwitch = {};
  m_joinSheetDelay = {};
}

void UserInfoLogic::setTabIndex(int index) {
  // An index outside 0 and 1 is ignored rather than clamped: 2 leaves the current tab as it is.
  if (index == m_tabIndex || index < 0 || index > 1) return;
  m_tabIndex = index;
  emit tabIndexChanged();
}

QCoro::Task<> UserInfoLogic::readViewerPosition() {
  LocationService* location =
      m_deps.location ? m_deps.location : ServiceRegistry::instance().tryFind<LocationService>();
  if (!location) co_return;
  // Copied before the wait, since the page may be destroyed meanwhile and its members must not be
  // read until the flag has been checked.
  const auto alive = m_alive;
  // A position that cannot be had (location off, refused, no source) goes to the error sink; the
  // distances then stay unknown.
  const auto fix = co_await location->determinePosition();
  if (!*alive) co_return;
  m_state->setViewerPosition(QVariantMap{{QStringLiteral("latitude"), fix.latitude},
                                         {QStringLiteral("longitude"), fix.longitude}});
}

}  // namespace mrv
