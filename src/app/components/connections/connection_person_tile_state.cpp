/*
 * Holds what one member row knows about the viewer's tie to the member, and runs a follow from
 * that row. The view sets the uid and the two relationship flags, and statusKey derives the label
 * from them. follow() sets m_busy, awaits followMemberFromList in a coroutine and then records the
 * result in m_followedHere. One changed signal serves all properties.
 */
#include "connection_person_tile_state.h"

#include "app/components/guest_login_prompt.h"
#include "app/navigation/navigator.h"
#include "app/navigation/routes.h"
#include "app/services/profile_connections_service.h"
#include "engine/async.h"
#include "member_follow.h"

namespace mrv {

ConnectionPersonTileState::~ConnectionPersonTileState() {
  *m_alive = false;
}

void ConnectionPersonTileState::setUid(const QString& uid) {
  if (uid == m_uid) return;
  m_uid = uid;
  // Another member in the same row: what was followed here belonged to the one before.
  m_followedHere = false;
  emit changed();
}

void ConnectionPersonTileState::setIsFriend(bool value) {
  if (value == m_isFriend) return;
  m_isFriend = value;
  emit changed();
}

void ConnectionPersonTileState::setIsFollowing(bool value) {
  if (value == m_isFollowing) return;
  m_isFollowing = value;
  emit changed();
}

QString ConnectionPersonTileState::statusKey() const {
  // The order decides: the viewer's own row comes first, then friendship, which hides a follow.
  const auto viewer = ProfileConnectionsService::viewerUid();
  if (viewer && *viewer == m_uid) return QStringLiteral("profileConnectionsMe");
  if (m_isFriend) return QStringLiteral("alreadyFriendsSearch");
  if (m_followedHere || m_isFollowing) return QStringLiteral("alreadyFollowingSearch");
  return {};
}

void ConnectionPersonTileState::follow() {
  if (m_busy || m_uid.isEmpty()) return;
  if (!ProfileConnectionsService::viewerUid()) {
    spawn(showGuestLoginRequiredDialog(GuestLoginAction::followPerson),
          QStringLiteral("follow from a member list"));
    return;
  }
  m_busy = true;
  emit changed();
  spawn([](ConnectionPersonTileState* self, std::shared_ptr<bool> alive,
           QString uid) -> QCoro::Task<> {
    const bool done = co_await followMemberFromList(uid);
    // Must come before any use of self, which may have been destroyed during the wait.
    if (!*alive) co_return;
    self->m_busy = false;
    // The row may show another member by now; that one must not be marked as followed.
    if (done && self->m_uid == uid) self->m_followedHere = true;
    emit self->changed();
    if (done) emit self->followed();
  }(this, m_alive, m_uid));
}

void ConnectionPersonTileState::open() const {
  Navigator* navigator = registeredNavigator();
  if (!navigator || m_uid.isEmpty()) return;
  navigator->push(UserInfoRoute(m_uid, std::nullopt, false, false));
}

}  // namespace mrv
