/*
 * Builds the list of other members' listings from several live queries and keeps it merged,
 * filtered and sorted. start() opens the strangers' query and launches loadContext(), which reads
 * the friends, has listenToFriends() open a query per batch of hosts, and then looks up the device
 * position. A snapshot goes through onResult() into its query's slot of m_results, and refresh()
 * rebuilds the whole model from the slots. onResult() does not grow m_results, so a slot has to
 * exist before its query is opened. A query error sets Failed, a state nothing here leaves again.
 */
#include "discover_listings_logic.h"

#include <QDebug>
#include <QPointer>
#include <algorithm>

#include "app/components/invitation_card/invitation_list_model.h"
#include "app/models/activity.h"
#include "app/models/friend.h"
#include "app/navigation/routes.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/invitation_service.h"
#include "app/services/location_service.h"
#include "engine/error.h"
#include "engine/service_registry.h"

namespace mrv {

using models::Activity;
using models::ActivityState;
using models::ListingKind;

DiscoverListingsLogic::DiscoverListingsLogic(QObject* parent)
    : DiscoverListingsLogic(Dependencies{}, parent) {}

DiscoverListingsLogic::DiscoverListingsLogic(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      m_dependencies(std::move(dependencies)),
      m_model(new InvitationListModel(this)) {}

DiscoverListingsLogic::~DiscoverListingsLogic() = default;

QList<Activity> DiscoverListingsLogic::shown(const QList<Activity>& candidates, const QString& me,
                                             const QSet<QString>& friends) {
  QList<Activity> kept;
  for (const Activity& a : candidates) {
    if (a.uid == me || a.deletedAt || a.invisible) continue;
    // With friends {B}, a friends-only listing of B is kept and one of C is dropped, while a
    // listing open to strangers stays whoever hosts it.
    const bool visible =
        a.allowStrangersToSee || (a.allowGroupsFriendToSee && friends.contains(a.uid));
    if (visible) kept.append(a);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Activity& x, const Activity& y) {
    // A listing without a start sorts by its creation time: one created on 3 May falls between
    // starts on 2 and 4 May. Equal moments keep their order in `candidates`.
    return x.startedAt.value_or(x.createdAt).isBefore(y.startedAt.value_or(y.createdAt));
  });
  return kept;
}

QString DiscoverListingsLogic::kind() const {
  return models::storedValue(m_kind);
}

void DiscoverListingsLogic::setKind(const QString& kind) {
  // An unknown name changes nothing. Queries take the kind's value when they are opened and are
  // not reopened here, so a change after start() would not reach those already running.
  for (const ListingKind k : models::allListingKinds()) {
    if (models::storedValue(k) == kind && k != m_kind) {
      m_kind = k;
      emit kindChanged();
    }
  }
}

QAbstractItemModel* DiscoverListingsLogic::listings() const {
  return m_model;
}

QVariant DiscoverListingsLogic::viewerPosition() const {
  if (!m_position) return {};
  return QVariantMap{{QStringLiteral("latitude"), m_position->latitude},
                     {QStringLiteral("longitude"), m_position->longitude}};
}

void DiscoverListingsLogic::start() {
  if (m_started) return;
  m_started = true;
  // With neither a hook nor a registered service m_uid stays empty: the tab counts as signed out,
  // opens no query and its status stays Loading.
  if (m_dependencies.signedInUid) {
    m_uid = m_dependencies.signedInUid();
  } else if (auto* service = ServiceRegistry::instance().tryFind<InvitationService>()) {
    m_uid = service->signedInUid();
  }
  emit statusChanged();
  if (!m_uid) return;
  m_results.assign(1, std::nullopt);
  m_queries.push_back(models::activitiesRef()
                          .whereListingKind({.isEqualTo = models::storedValue(m_kind)})
                          .whereState({.isEqualTo = ActivityState::scheduled})
                          .whereAllowStrangersToSee({.isEqualTo = true})
                          .limit(kLimit)
                          .snapshots(
                              [this](const models::ActivityQuerySnapshot& snapshot) {
                                QList<Activity> read;
                                for (const auto& doc : snapshot.docs()) read.append(doc.data());
                                onResult(0, std::move(read));
                              },
                              [this](const Error& error) { onError(error.message()); }));
  m_background.track(loadContext(), QStringLiteral("listings discover context"));
}

QCoro::Task<> DiscoverListingsLogic::loadContext() {
  // The tab can be destroyed during a wait, so `alive` is tested after each co_await before a
  // member is touched, and the uid is copied into the coroutine.
  const QPointer<DiscoverListingsLogic> alive(this);
  const QString me = *m_uid;
  try {
    auto reading = models::friendsRef().whereUsers({.arrayContains = me}).get();
    const auto edges = co_await std::move(reading);
    if (!alive) co_return;
    QSet<QString> friends;
    for (const auto& edge : edges.docs()) {
      const models::Friend& f = edge.data();
      // A follow does not make its users friends. From any other record with users {me, B}, just B
      // is added.
      if (f.friendshipKind == models::FriendshipKind::follow) continue;
      for (const QString& uid : f.users) {
        if (uid != me) friends.insert(uid);
      }
    }
    m_friends = friends;
    listenToFriends();
    refresh();
  } catch (const Error& e) {
    qWarning().noquote() << "listings discover friends: " + e.message();
  } catch (const std::exception& e) {
    qWarning().noquote() << "listings discover friends: " + QString::fromUtf8(e.what());
  }
  // Also reached after a failed friends read: the position is still looked up. The test is
  // repeated because an exception can arrive once the tab is gone.
  if (!alive) co_return;
  LocationService* location = m_dependencies.location
                                  ? m_dependencies.location
                                  : ServiceRegistry::instance().tryFind<LocationService>();
  if (!location) co_return;
  auto locating = location->maybeGetPosition();
  const auto position = co_await std::move(locating);
  if (!alive || !position) co_return;
  m_position = platform::store::GeoPoint{position->latitude, position->longitude};
  emit viewerPositionChanged();
}

void DiscoverListingsLogic::listenToFriends() {
  QStringList hosts(m_friends.cbegin(), m_friends.cend());
  // A QSet has no fixed order, so sorting gives the same batches for the same friends. With 65
  // friends the loop runs at 0, 30 and 60 and names 30, 30 and 5 hosts; with none it opens no
  // query.
  hosts.sort();
  for (qsizetype from = 0; from < hosts.size(); from += kHostsPerQuery) {
    // The callback keeps the slot's number, not a reference, because adding later batches can move
    // the vector's elements.
    const std::size_t source = m_results.size();
    m_results.emplace_back(std::nullopt);
    m_queries.push_back(models::activitiesRef()
                            .whereListingKind({.isEqualTo = models::storedValue(m_kind)})
                            .whereState({.isEqualTo = ActivityState::scheduled})
                            .whereAllowGroupsFriendToSee({.isEqualTo = true})
                            .whereUid({.whereIn = hosts.mid(from, kHostsPerQuery)})
                            .limit(kLimit)
                            .snapshots(
                                [this, source](const models::ActivityQuerySnapshot& snapshot) {
                                  QList<Activity> read;
                                  for (const auto& doc : snapshot.docs()) read.append(doc.data());
                                  onResult(source, std::move(read));
                                },
                                [this](const Error& error) { onError(error.message()); }));
  }
}

void DiscoverListingsLogic::onResult(std::size_t source, QList<Activity> activities) {
  m_results[source] = std::move(activities);
  refresh();
}

void DiscoverListingsLogic::onError(const QString& error) {
  m_status = Failed;
  m_errorText = error;
  emit statusChanged();
}

void DiscoverListingsLogic::refresh() {
  // Nothing to show before the strangers' listings are in, nor after a failure.
  if (m_status == Failed || m_results.empty() || !m_results.front()) return;
  QList<Activity> candidates;
  QSet<QString> seen;
  for (const auto& result : m_results) {
    if (!result) continue;
    for (const Activity& a : *result) {
      const QString id = a.id.value_or(QString());
      // A listing open to both strangers and friends can come from two queries; the first one met
      // is kept, and slot 0 is read first.
      if (seen.contains(id)) continue;
      seen.insert(id);
      candidates.append(a);
    }
  }
  // m_uid is set whenever this is reached, because start() fills m_results only after finding a
  // uid.
  m_model->apply(shown(candidates, *m_uid, m_friends));
  if (m_status != Ready) {
    m_status = Ready;
    emit statusChanged();
  }
}

void DiscoverListingsLogic::open(const QString& activityId) {
  for (const Activity& a : m_model->activities()) {
    if (a.id != activityId) continue;
    if (m_dependencies.openActivity) {
      m_dependencies.openActivity(a);
    } else if (auto* router = ServiceRegistry::instance().tryFind<MarovineRouter>()) {
      router->push(InvitationInfoRoute(a));
    }
    return;
  }
}

}  // namespace mrv
