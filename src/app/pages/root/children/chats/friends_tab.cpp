/*
 * Runs the friends tab: the chips, the header's count, and the actions on groups and friends.
 * start() opens the live friend list and a live query on the member's groups, whose answers feed
 * both the chips and the list's filter. A selection goes through select(), which passes it to the
 * list, while getGroupCount() reads the matching count separately. The slow work runs in
 * coroutines that may outlast the tab, so they hold a weak pointer to m_alive and test it before
 * they touch the tab after a wait.
 */
#include "friends_tab.h"

#include <QDebug>
#include <QVariantMap>

#include "app/i18n/translator.h"
#include "app/models/person.h"
#include "app/services/followed_venues_service.h"
#include "engine/async.h"
#include "engine/error.h"
#include "platform/store/document_store.h"

namespace mrv {

using platform::store::DocumentSnapshot;
using platform::store::FilterOp;
using platform::store::MapValue;
using platform::store::QuerySnapshot;
using platform::store::Value;

namespace {

bool isFollow(const MapValue& data) {
  return data.value(QStringLiteral("friendship_kind")).toString() == QLatin1String("follow");
}

bool looksDenied(const Error& error) {
  return error.code() == errc::kPermissionDenied;
}

}  // namespace

FriendsTab::FriendsTab(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      m_deps(std::move(dependencies)),
      m_friends(std::make_unique<FriendListModel>()) {
  // The number of edges is part of the count, so each applied friends snapshot announces the count
  // again.
  connect(m_friends.get(), &FriendListModel::edgesChanged, this, &FriendsTab::countChanged);
}

FriendsTab::~FriendsTab() {
  *m_alive = false;
}

QAbstractItemModel* FriendsTab::friends() const {
  return m_friends.get();
}

void FriendsTab::start() {
  // No chip is selected: the header counts the edges listed.
  m_countText = QStringLiteral("--");
  emit countChanged();
  // Without a store or a signed-in member nothing is listened to, and the tab keeps its
  // placeholder count and the fixed chips.
  if (!m_deps.store || !m_deps.uid) return;
  m_friends->start(m_deps.store, *m_deps.uid);
  spawn(readRefused(), QStringLiteral("friends: refused notices"));
  m_groups =
      m_deps.store->collection(QStringLiteral("groups"))
          .whereEqualTo(QStringLiteral("uid"), *m_deps.uid)
          .orderBy(QStringLiteral("created_at"), true)
          .snapshots(
              [this](const QuerySnapshot& snapshot) {
                QList<FriendListModel::GroupView> groups;
                // The two lists are parallel: index i is the same group in both, and chips()
                // relies on it. They are therefore always cleared and filled together.
                m_groupIds.clear();
                m_groupNames.clear();
                for (const DocumentSnapshot& document : snapshot.docs()) {
                  const QString name = document.data().value(QStringLiteral("name")).toString();
                  m_groupIds.append(document.id());
                  m_groupNames.append(name);
                  groups.append({document.id(), name,
                                 FollowedStoresService::stringList(
                                     document.data().find(QStringLiteral("users")))});
                }
                m_friends->setGroups(std::move(groups));
                emit chipsChanged();
              },
              [this](const Error& error) {
                // Refused, no chip shows; any other failure leaves the three fixed ones.
                m_chipsDenied = looksDenied(error);
                if (m_chipsDenied)
                  qDebug().noquote()
                      << "⚠️ Permission denied accessing groups for user:" << *m_deps.uid;
                m_groupIds.clear();
                m_groupNames.clear();
                emit chipsChanged();
              });
}

void FriendsTab::stop() {
  m_groups.cancel();
  m_friends->stop();
}

QVariantList FriendsTab::chips() const {
  QVariantList out;
  if (m_chipsDenied) return out;
  const auto add = [&](const QString& id, const QString& label) {
    out.append(QVariantMap{{QStringLiteral("id"), id},
                           {QStringLiteral("label"), label},
                           {QStringLiteral("selected"), id == m_selectedId}});
  };
  // The fixed text of the first chip is not translated, as on every device.
  add(QString::fromLatin1(pseudo_group::kUngrouped), QStringLiteral("Ungrouped"));
  add(QString::fromLatin1(pseudo_group::kFollowing), mrv::tr(QStringLiteral("groupTagFollowing")));
  add(QString::fromLatin1(pseudo_group::kFollower), mrv::tr(QStringLiteral("groupTagFollowers")));
  for (int i = 0; i < m_groupIds.size(); ++i) add(m_groupIds[i], m_groupNames[i]);
  return out;
}

// Tells a group document from the fixed chips, which have none. Renaming and deleting both ask
// this first, so they never address a document called "following".
bool FriendsTab::groupSelected() const {
  return !m_selectedId.isEmpty() && m_selectedId != QLatin1String(pseudo_group::kUngrouped) &&
         m_selectedId != QLatin1String(pseudo_group::kFollowing) &&
         m_selectedId != QLatin1String(pseudo_group::kFollower);
}

void FriendsTab::select(const QString& id, const QString& name) {
  m_selectedId = id;
  m_selectedName = name;
  // The list needs the id to filter its rows and mark their chips. The count is not touched here;
  // a caller that wants a new one asks getGroupCount() for it.
  m_friends->setSelected(id);
  emit selectionChanged();
  emit chipsChanged();
}

void FriendsTab::toggleGroupSelection(const QString& id) {
  // Choosing the selected chip again clears the selection, and the key "none" puts the header back
  // to its unfiltered state.
  if (id == m_selectedId) {
    select({}, {});
    m_countText = QStringLiteral("-");
    emit countChanged();
    spawn(getGroupCount(QStringLiteral("none")), QStringLiteral("group count"));
    return;
  }
  // The name is taken from the chips as shown, so a fixed chip passes on its label. An id that is
  // not among them leaves it empty.
  QString name;
  for (const QVariant& chip : chips()) {
    const QVariantMap map = chip.toMap();
    if (map.value(QStringLiteral("id")).toString() == id)
      name = map.value(QStringLiteral("label")).toString();
  }
  select(id, name);
  spawn(getGroupCount(id), QStringLiteral("group count"));
}

// Reads the count for one key: "none" restores the placeholder, the follow chips count edges,
// "ungrouped" subtracts the grouped people from the friends, and any other key is a group's id. It
// is a single reading, not a live one.
QCoro::Task<> FriendsTab::getGroupCount(QString key) {
  const std::weak_ptr<bool> alive = m_alive;
  // A count read for an earlier chip that comes back after a newer one was asked for is not shown:
  // the header counts the chip selected last.
  const quint64 asked = ++m_countsAsked;
  const auto setCount = [this, alive, asked](const QString& text) {
    // The order matters: m_countsAsked belongs to the tab and may be read only once the tab is
    // known to exist.
    if (alive.expired() || asked != m_countsAsked) return;
    m_countText = text;
    emit countChanged();
  };
  if (key == QLatin1String("none")) {
    setCount(QStringLiteral("--"));
    co_return;
  }
  if (!m_deps.store || !m_deps.uid) co_return;
  // Copied before the first wait, so that the steps after it need not read them from a tab that
  // may have closed.
  const auto store = m_deps.store;
  const QString me = *m_deps.uid;
  if (key == QLatin1String(pseudo_group::kFollowing) ||
      key == QLatin1String(pseudo_group::kFollower)) {
    auto reading = store->collection(QStringLiteral("friends"))
                       .where(QStringLiteral("users"), FilterOp::ArrayContains, me)
                       .get();
    const QuerySnapshot edges = co_await std::move(reading);
    // Position 0 in users is the follower, position 1 the followee. For u1 with follow edges [u1,
    // u2], [u3, u1] and [u1, u4], "following" gives 2 and "follower" gives 1.
    const int side = key == QLatin1String(pseudo_group::kFollowing) ? 0 : 1;
    int count = 0;
    for (const DocumentSnapshot& edge : edges.docs()) {
      const QStringList users =
          FollowedStoresService::stringList(edge.data().find(QStringLiteral("users")));
      if (isFollow(edge.data()) && users.size() >= 2 && users[side] == me) ++count;
    }
    setCount(QString::number(count));
    co_return;
  }
  if (key == QLatin1String(pseudo_group::kUngrouped)) {
    // Stands in the header while the groups are read one after another.
    setCount(QStringLiteral("-"));
    // A set, so that someone in several groups is subtracted once. With 10 friends and the groups
    // {a, b} and {b, c}, three people are grouped and the count is 7.
    QSet<QString> grouped;
    // Goes over a copy, because a groups snapshot that arrives during a wait clears and refills
    // m_groupIds.
    for (const QString& id : QStringList(m_groupIds)) {
      try {
        auto reading = store->collection(QStringLiteral("groups")).doc(id).get();
        const DocumentSnapshot group = co_await std::move(reading);
        if (!group.exists()) continue;
        for (const QString& user :
             FollowedStoresService::stringList(group.data().find(QStringLiteral("users"))))
          grouped.insert(user);
      } catch (const Error&) {
        // A group that cannot be read counts nobody.
      }
      if (alive.expired()) co_return;
    }
    setCount(QString::number(friendsCount() - int(grouped.size())));
    co_return;
  }
  // A group that no longer exists leaves the header's text as it was.
  auto reading = store->collection(QStringLiteral("groups")).doc(key).get();
  const DocumentSnapshot group = co_await std::move(reading);
  if (group.exists())
    setCount(QString::number(
        FollowedStoresService::stringList(group.data().find(QStringLiteral("users"))).size()));
}

QString FriendsTab::checkGroupName(const QString& name) const {
  return name.trimmed().isEmpty() ? mrv::tr(QStringLiteral("groupNameIsRequired")) : QString();
}

void FriendsTab::renameSelectedGroup(const QString& name) {
  // The tab and the name are parameters, not captures: a coroutine keeps its parameters in its own
  // frame, while captures would go with the temporary lambda. The wrapper also drops the bool
  // result, which spawn() has no use for here.
  spawn(
      [](FriendsTab* self, QString name) -> QCoro::Task<> {
        co_await self->renameSelectedGroupTask(std::move(name));
      }(this, name),
      QStringLiteral("rename a group"));
}

QCoro::Task<bool> FriendsTab::renameSelectedGroupTask(QString name) {
  // The result is false only when nothing was tried. A failed write leaves as an exception, and a
  // tab closed meanwhile still gives true, as the name was written.
  if (!groupSelected() || !checkGroupName(name).isEmpty() || !m_deps.store) co_return false;
  const std::weak_ptr<bool> alive = m_alive;
  // Kept because the member may pick another chip during the write.
  const QString id = m_selectedId;
  // The name is stored as typed, surrounding spaces included.
  auto writing = m_deps.store->collection(QStringLiteral("groups"))
                     .doc(id)
                     .update({{QStringLiteral("name"), name}});
  co_await std::move(writing);
  if (alive.expired()) co_return true;
  // Refreshes the name held for the selection, but only if the group is still the selected one;
  // otherwise the rename would pull the member back to it.
  if (m_selectedId == id) select(id, name);
  emit groupEdited();
  co_return true;
}

void FriendsTab::deleteSelectedGroup() {
  spawn([](FriendsTab* self) -> QCoro::Task<> { co_await self->deleteSelectedGroupTask(); }(this),
        QStringLiteral("delete a group"));
}

QCoro::Task<bool> FriendsTab::deleteSelectedGroupTask() {
  if (!groupSelected() || !m_deps.store) co_return false;
  const std::weak_ptr<bool> alive = m_alive;
  auto removing = m_deps.store->collection(QStringLiteral("groups")).doc(m_selectedId).remove();
  co_await std::move(removing);
  if (alive.expired()) co_return true;
  // Clears the selection once the document is gone, so the list is not left filtering by a group
  // that no longer exists.
  select({}, {});
  m_countText = QStringLiteral("-");
  emit countChanged();
  emit groupEdited();
  co_await getGroupCount(QStringLiteral("none"));
  co_return true;
}

QCoro::Task<> FriendsTab::readRefused() {
  if (!m_deps.store || !m_deps.uid) co_return;
  const std::weak_ptr<bool> alive = m_alive;
  auto reading = m_deps.store->collection(QStringLiteral("users")).doc(*m_deps.uid).get();
  // Read once, not listened to, which is why toggleBellTask() starts this again after each change.
  const DocumentSnapshot me = co_await std::move(reading);
  if (alive.expired()) co_return;
  m_friends->setRefused(FollowedStoresService::stringList(
      me.data().find(QStringLiteral("refuse_to_get_new_activities_notification"))));
}

void FriendsTab::toggleBell(const QString& uid) {
  spawn(toggleBellTask(uid), QStringLiteral("new activity notices of a friend"));
}

QCoro::Task<> FriendsTab::toggleBellTask(QString uid) {
  if (!m_deps.toggleActivityNotices || uid.isEmpty()) co_return;
  const std::weak_ptr<bool> alive = m_alive;
  // The toast tells what the member just switched to, from the list as it was before.
  const QModelIndex found = [&] {
    for (int row = 0; row < m_friends->rowCount(); ++row) {
      const QModelIndex index = m_friends->index(row);
      if (index.data(FriendListModel::UidRole).toString() == uid) return index;
    }
    return QModelIndex();
  }();
  // Taken before the write, since the toast reports the opposite of the old state: someone refused
  // before gets the "on" text, anyone else the "off" text.
  const bool wasRefused = found.isValid() && found.data(FriendListModel::RefusedRole).toBool();
  // The toast shows even when the tab closes during the write or the pause, so it is taken now.
  const auto toast = m_deps.toast;
  auto toggling = m_deps.toggleActivityNotices(uid);
  // A failed write leaves here by exception, before the bell is marked busy, so there is no mark
  // to take back and no toast.
  co_await std::move(toggling);
  if (!alive.expired()) m_friends->setBusy(uid, FriendListModel::BellBusyRole, true);
  co_await clock().sleep(kBellPause);
  if (toast) {
    toast(mrv::tr(wasRefused ? QStringLiteral("newActivityNotificationOn")
                             : QStringLiteral("newActivityNotificationOff")));
  }
  if (alive.expired()) co_return;
  spawn(readRefused(), QStringLiteral("friends: refused notices"));
  m_friends->setBusy(uid, FriendListModel::BellBusyRole, false);
}

void FriendsTab::removeFriend(const QString& uid, bool follower) {
  spawn(removeFriendTask(uid, follower), QStringLiteral("remove a friend"));
}

QCoro::Task<> FriendsTab::removeFriendTask(QString uid, bool follower) {
  if (!m_deps.removeFriend || uid.isEmpty()) co_return;
  const std::weak_ptr<bool> alive = m_alive;
  // Only the removal of a follower marks the row and ends with a toast; for anyone else the friend
  // is removed without either.
  if (follower) m_friends->setBusy(uid, FriendListModel::RemovingRole, true);
  try {
    auto removing = m_deps.removeFriend(uid);
    co_await std::move(removing);
  } catch (...) {
    // The mark must go on failure too, or the row would stay in its removing state. The error is
    // then passed on to the caller.
    if (!alive.expired() && follower) m_friends->setBusy(uid, FriendListModel::RemovingRole, false);
    throw;
  }
  if (alive.expired() || !follower) co_return;
  m_friends->setBusy(uid, FriendListModel::RemovingRole, false);
  if (m_deps.toast) m_deps.toast(mrv::tr(QStringLiteral("removeFollowerSuccessToast")));
}

void FriendsTab::openProfile(const QString& uid) {
  // An edge without another person has an empty uid, and there is no profile to open for it.
  if (m_deps.openProfile && !uid.isEmpty()) m_deps.openProfile(uid);
}

}  // namespace mrv
