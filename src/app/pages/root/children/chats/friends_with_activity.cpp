/*
 * Turns four live queries into two ordered strips of people. The member's edges give the linked
 * users and, without the follows, the hosts whose activities are queried; the member's own
 * document gives the ids already viewed. Each of those results goes through recompute(), which
 * ranks the hosts and hands changed uid lists to listenPeople() for names and photos. split() then
 * deals the people read into the strips and emits changed() only when a strip differs. The static
 * ranking functions use nothing but their arguments.
 */
#include "friends_with_activity.h"

#include <QDebug>
#include <QVariantMap>
#include <algorithm>

#include "app/pages/root/children/chats/friend_list_model.h"
#include "app/services/followed_venues_service.h"
#include "app/services/person_photo_cache.h"
#include "engine/error.h"
#include "platform/store/document_store.h"

namespace mrv {

using platform::store::ArrayValue;
using platform::store::DocumentSnapshot;
using platform::store::FilterOp;
using platform::store::MapValue;
using platform::store::QuerySnapshot;
using platform::store::Value;

namespace {

// Separates a refusal by the access rules from other failures: for the member's own document only
// a refusal blanks the strips.
bool denied(const Error& error) {
  return error.code() == errc::kPermissionDenied;
}

// Each host once, in the order of their newest activity.
QStringList byNewestActivity(QStringList hosts, const QList<FriendsWithActivity::Activity>& all) {
  // Repeats come from hosts with several activities, as the callers append a host once per match.
  hosts.removeDuplicates();
  QHash<QString, qint64> latest;
  for (const auto& activity : all) {
    // The newest time is taken over all the host's activities, not only those that put it in this
    // strip. A host with a viewed activity at 9 and an unviewed one at 2 ranks before a host whose
    // only unviewed one is at 5.
    if (!latest.contains(activity.host) || latest[activity.host] < activity.createdMicros)
      latest[activity.host] = activity.createdMicros;
  }
  // Hosts with equal times keep the order in which their activities arrived, so they do not swap
  // places when the same data is ranked again.
  std::stable_sort(hosts.begin(), hosts.end(), [&](const QString& a, const QString& b) {
    return latest.value(a) > latest.value(b);
  });
  return hosts;
}

}  // namespace

QStringList FriendsWithActivity::unviewedHosts(const QList<Activity>& activities,
                                               const QStringList& linked,
                                               const QStringList& viewed) {
  QStringList hosts;
  for (const Activity& activity : activities) {
    // The activities stay in memory when the edges fail and the linked list is cleared, so this
    // test is what empties the strips then.
    if (linked.contains(activity.host) && !viewed.contains(activity.id))
      hosts.append(activity.host);
  }
  return byNewestActivity(hosts, activities);
}

QStringList FriendsWithActivity::viewedHosts(const QList<Activity>& activities,
                                             const QStringList& linked, const QStringList& viewed) {
  // One unopened activity keeps a host out of this strip. With x viewed and y not, both hosted by
  // the same person, that person is listed only as unviewed, so no one stands in both strips.
  const QStringList unviewed = unviewedHosts(activities, linked, viewed);
  QStringList hosts;
  for (const Activity& activity : activities) {
    if (linked.contains(activity.host) && viewed.contains(activity.id) &&
        !unviewed.contains(activity.host))
      hosts.append(activity.host);
  }
  return byNewestActivity(hosts, activities);
}

FriendsWithActivity::FriendsWithActivity(QObject* parent) : QObject(parent) {}

FriendsWithActivity::~FriendsWithActivity() = default;

void FriendsWithActivity::start(std::shared_ptr<platform::store::DocumentStore> store,
                                QString uid) {
  // Listeners of an earlier start must end before the store and uid they work with are replaced.
  stop();
  m_store = std::move(store);
  m_uid = std::move(uid);
  // Without a store or a signed member no query is opened.
  if (!m_store || m_uid.isEmpty()) return;
  m_edges = m_store->collection(QStringLiteral("friends"))
                .where(QStringLiteral("users"), FilterOp::ArrayContains, m_uid)
                .snapshots(
                    [this](const QuerySnapshot& snapshot) {
                      // Both lists are rebuilt from the whole snapshot, so an edge that is gone
                      // drops out by itself.
                      QStringList linked;
                      QStringList friends;
                      for (const DocumentSnapshot& edge : snapshot.docs()) {
                        for (const QString& user : FollowedStoresService::stringList(
                                 edge.data().find(QStringLiteral("users")))) {
                          // The other side of the edge is the first user that is not the member;
                          // the break below takes just that one. An edge of kind "follow" between
                          // the member and Ann puts Ann in the linked list but not among the hosts
                          // to query.
                          if (user == m_uid) continue;
                          linked.append(user);
                          if (edge.data().value(QStringLiteral("friendship_kind")).toString() !=
                              QLatin1String("follow"))
                            friends.append(user);
                          break;
                        }
                      }
                      m_linked = linked;
                      // The membership filter takes 30 values. With 35 friends, the first 30 in
                      // snapshot order are asked about and the activities of the other five are
                      // not read.
                      friends = friends.mid(0, kInLimit);
                      // The activities listener is replaced only when the host list differs, order
                      // included. A new follow edge changes the linked list alone and leaves the
                      // running query untouched.
                      if (friends != m_hosts) {
                        m_hosts = friends;
                        listenActivities();
                      }
                      recompute();
                    },
                    [this](const Error& error) {
                      // Only a refusal is logged, but each failure clears the linked users, and
                      // with them both strips.
                      if (denied(error))
                        qDebug().noquote()
                            << "⚠️ Permission denied accessing friends for user:" << m_uid;
                      m_linked.clear();
                      recompute();
                    });
  m_me = m_store->collection(QStringLiteral("users"))
             .doc(m_uid)
             .snapshots(
                 [this](const DocumentSnapshot& me) {
                   // A successful read lifts an earlier refusal, so the strips can fill again.
                   m_meDenied = false;
                   m_viewedIds = FollowedStoresService::stringList(
                       me.data().find(QStringLiteral("viewed_activities")));
                   recompute();
                 },
                 [this](const Error& error) {
                   // Refused the member's own document, the strip cannot tell what was viewed
                   // and shows nothing; any other failure reads as nothing viewed.
                   m_meDenied = denied(error);
                   if (m_meDenied)
                     qDebug().noquote() << "⚠️ Permission denied accessing person:" << m_uid;
                   m_viewedIds.clear();
                   recompute();
                 });
}

void FriendsWithActivity::stop() {
  m_edges.cancel();
  m_me.cancel();
  m_activityQuery.cancel();
  m_people.cancel();
  m_activities.clear();
  m_shownUids.clear();
  m_peopleById.clear();
  m_meDenied = false;
}

void FriendsWithActivity::listenActivities() {
  // The old listener is cancelled first, so it cannot put activities of the former hosts back into
  // the cleared list. With no hosts left no query is opened, and the recompute() that follows in
  // the edges listener empties the strips.
  m_activityQuery.cancel();
  m_activities.clear();
  if (m_hosts.isEmpty()) return;
  ArrayValue hosts;
  for (const QString& uid : std::as_const(m_hosts)) hosts.append(Value(uid));
  // What the access rules let a member list: the scheduled activities that friends share with
  // every friend. Groups belong to their owners, and a follow shows no activity.
  m_activityQuery =
      m_store->collection(QStringLiteral("activities"))
          .whereIn(QStringLiteral("uid"), hosts)
          .whereArrayContains(QStringLiteral("groups"), QStringLiteral("all"))
          .whereEqualTo(QStringLiteral("state"), QStringLiteral("scheduled"))
          .snapshots(
              [this](const QuerySnapshot& snapshot) {
                QList<Activity> activities;
                for (const DocumentSnapshot& document : snapshot.docs()) {
                  const Value* created = document.data().find(QStringLiteral("created_at"));
                  activities.append(
                      {document.id(), document.data().value(QStringLiteral("uid")).toString(),
                       created && created->isTimestamp() ? created->toTimestamp().toMicros() : 0});
                }
                m_activities = std::move(activities);
                recompute();
              },
              [this](const Error& error) {
                qDebug().noquote() << "friends with activity:" << error.message();
                // A failed query counts as no activities, which takes everyone off the strips.
                m_activities.clear();
                recompute();
              });
}

void FriendsWithActivity::recompute() {
  const QStringList unviewed =
      m_meDenied ? QStringList() : unviewedHosts(m_activities, m_linked, m_viewedIds);
  const QStringList viewed =
      m_meDenied ? QStringList() : viewedHosts(m_activities, m_linked, m_viewedIds);
  // Snapshots often change nothing that matters here, such as an edit to an unrelated field;
  // stopping early spares the prefetch and the people query.
  if (unviewed == m_unviewedUids && viewed == m_viewedUids) return;
  m_unviewedUids = unviewed;
  m_viewedUids = viewed;
  PersonPhotoCache::prefetchUids(unviewed);
  listenPeople();
}

void FriendsWithActivity::listenPeople() {
  // One membership filter for both strips: the people of the unviewed strip come first, so a
  // member linked to more hosts than the filter takes loses the oldest ones.
  QStringList uids = m_unviewedUids + m_viewedUids;
  // With 20 unviewed and 15 viewed hosts, all 20 stay and the last five viewed ones are cut.
  uids = uids.mid(0, kInLimit);
  // Only the joined list is compared. When unviewed [a] and viewed [b] become [] and [a, b], the
  // joined list is still a, b, so the people already read are dealt anew without a query.
  if (uids == m_shownUids) {
    split();
    return;
  }
  m_shownUids = uids;
  // The former listener must end before the map is emptied, or it could refill it with people no
  // longer listed. The strips on show are not touched here; they change at the next split() or
  // clear().
  m_people.cancel();
  m_peopleById.clear();
  if (uids.isEmpty()) {
    clear();
    return;
  }
  m_people =
      m_store->collection(QStringLiteral("users"))
          .whereDocumentIdIn(uids)
          .snapshots(
              [this](const QuerySnapshot& snapshot) {
                // Each snapshot carries all matching people, so starting from an empty map also
                // drops those who have vanished from it.
                m_peopleById.clear();
                for (const DocumentSnapshot& document : snapshot.docs()) {
                  const MapValue& data = document.data();
                  // A deleted member is shown nowhere.
                  const Value* deleted = data.find(QStringLiteral("deleted_at"));
                  if (deleted && !deleted->isNull()) continue;
                  const ArrayValue photos = data.value(QStringLiteral("photos")).toArray();
                  m_peopleById.insert(
                      document.id(),
                      {{QStringLiteral("uid"), document.id()},
                       {QStringLiteral("name"), data.value(QStringLiteral("username")).toString()},
                       {QStringLiteral("initial"),
                        faceInitialOf(data.value(QStringLiteral("username")).toString())},
                       {QStringLiteral("photoUrl"),
                        photos.isEmpty() ? QString() : photos.front().toString()}});
                }
                split();
              },
              [this](const Error&) {
                m_peopleById.clear();
                clear();
              });
}

// Deals the people read into the two strips. A person moves between them without the people
// being read again: the same uids may be split anew when the member views an activity.
void FriendsWithActivity::split() {
  QVariantList unviewed;
  QVariantList viewed;
  for (const QString& uid : std::as_const(m_unviewedUids)) {
    // A uid without an entry is passed over: the person is deleted, was not returned by the query
    // or fell beyond the limit.
    if (m_peopleById.contains(uid)) unviewed.append(m_peopleById[uid]);
  }
  for (const QString& uid : std::as_const(m_viewedUids)) {
    if (m_peopleById.contains(uid)) viewed.append(m_peopleById[uid]);
  }
  // Comparing the full maps lets a new name or photo through while an identical result stays
  // silent.
  if (unviewed == m_unviewedPeople && viewed == m_viewedPeople) return;
  m_unviewedPeople = std::move(unviewed);
  m_viewedPeople = std::move(viewed);
  emit changed();
}

void FriendsWithActivity::clear() {
  // Strips that are empty already need no signal.
  if (m_unviewedPeople.isEmpty() && m_viewedPeople.isEmpty()) return;
  m_unviewedPeople.clear();
  m_viewedPeople.clear();
  emit changed();
}

}  // namespace mrv
