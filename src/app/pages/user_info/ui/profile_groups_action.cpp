/*
 * Decides whether the groups button shows by watching the viewer's friend edges. Setting the
 * member uid ends the previous watch and starts another; each snapshot then settles the visibility
 * afresh, and opening the sheet uses the uid pair of that watch.
 */
#include "profile_groups_action.h"

#include "app/components/group_list/group_list_bottom_sheet.h"
#include "app/models/friend.h"
#include "app/services/user_service.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/service_registry.h"

namespace mrv {

ProfileGroupsAction::ProfileGroupsAction(QObject* parent) : QObject(parent) {}

void ProfileGroupsAction::setMemberUid(const QString& uid) {
  const QString member = uid.trimmed();
  if (member == m_memberUid) return;
  m_memberUid = member;
  emit memberUidChanged();
  // The old watch goes first, since its callback reads m_memberUid and would otherwise judge the
  // new member from the old query.
  m_edges = {};
  setShown(false);
  auto* users = ServiceRegistry::instance().tryFind<UserService>();
  const auto viewer = users ? users->uid() : std::nullopt;
  // Signed out, no member or one's own profile: no watch starts and the button stays hidden.
  if (!viewer || member.isEmpty() || *viewer == member) return;
  m_viewerUid = *viewer;
  // Until the first answer, and after a failure, there is no button.
  m_edges = models::friendsRef()
                .whereUsers({.arrayContains = m_viewerUid})
                .snapshots(
                    [this](const models::FriendQuerySnapshot& snapshot) {
                      // The query covers all of the viewer's edges, so the member is picked out
                      // here.
                      const auto edge = models::Friend::preferMutualEdge(
                          snapshot.docs(), [](const auto& d) { return d.data().friendshipKind; },
                          m_memberUid, [](const auto& d) { return d.data().users; });
                      setShown(edge.has_value());
                    },
                    [this](const Error&) { setShown(false); });
}

void ProfileGroupsAction::setShown(bool shown) {
  if (shown == m_shown) return;
  m_shown = shown;
  emit shownChanged();
}

void ProfileGroupsAction::open() {
  // Only a snapshot sets this true, so m_viewerUid is filled in by now.
  if (!m_shown) return;
  spawn(showGroupListBottomSheet(
            GroupListBottomSheetLogic::forFriend(m_memberUid, m_viewerUid, this)),
        QStringLiteral("_openGroupList"));
}

}  // namespace mrv
