/*
 * Runs the list of followed venues and the strip of venues with an activity the member has not
 * viewed. The first selected() connects to the followed-venues service and loads both; later ones
 * refresh them. reload() replaces the list, while loadHits() takes its result from fetchHits(),
 * which runs loadOne() for each unmuted venue and sorts the hits by recency. The public actions
 * start coroutines through spawn(). As the tab may be destroyed during any wait, these hold a weak
 * pointer to test before using its members again.
 */
#include "stores_tab.h"

#include <QDebug>
#include <QVariantMap>
#include <algorithm>
#include <vector>

#include "app/i18n/translator.h"
#include "app/services/followed_venues_service.h"
#include "app/services/venue_cache.h"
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

// A missing field and one of another type both give no value, so the caller can go on to its next
// choice.
std::optional<qint64> timestampOf(const MapValue& data, const char* key) {
  const Value* value = data.find(QString::fromLatin1(key));
  if (value && value->isTimestamp()) return value->toTimestamp().toMicros();
  return std::nullopt;
}

}  // namespace

qint64 VenueActivityRules::recencyMicros(const MapValue& activity) {
  // The first field present wins, not the latest time. An activity republished at 50 and started
  // at 70 has recency 50.
  for (const char* key : {"recurrence_republished_at", "started_at", "created_at"}) {
    if (const auto at = timestampOf(activity, key)) return *at;
  }
  // Without any of these times the activity sorts behind all dated ones.
  return 0;
}

QString VenueActivityRules::viewKey(const QString& activityId, const MapValue& activity) {
  // A repeating activity carries its recency in whole seconds, so republishing it gives a new key
  // and it counts as unviewed again. Activity "abc" republished at 1,700,000,000,500,000
  // microseconds has the key "abc@1700000000". Other activities keep their bare id, so viewing
  // them once is enough.
  if (activity.value(QStringLiteral("weekly_repeat")).toBool(false))
    return activityId + "@" + QString::number(recencyMicros(activity) / 1'000'000);
  return activityId;
}

bool VenueActivityRules::isActive(const MapValue& activity) {
  const Value* deleted = activity.find(QStringLiteral("deleted_at"));
  // A deletion field that is present but null still means not deleted.
  return (!deleted || deleted->isNull()) &&
         activity.value(QStringLiteral("state")).toString() == QLatin1String("scheduled");
}

StoresTab::StoresTab(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)) {}

StoresTab::~StoresTab() {
  *m_alive = false;
}

FollowedStoresService& StoresTab::followed() const {
  // A service passed in with the dependencies takes precedence over the shared one.
  return m_deps.followed ? *m_deps.followed : FollowedStoresService::to();
}

QVariantList StoresTab::venues() const {
  QVariantList out;
  const FollowedStoresService& service = followed();
  for (const models::Venue& venue : m_venues) {
    QString subtitle = venue.address.trimmed();
    // An address of nothing but spaces counts as missing, and the headquarters stand in for it.
    if (subtitle.isEmpty()) subtitle = venue.headquarters.trimmed();
    out.append(QVariantMap{{QStringLiteral("id"), venue.id},
                           {QStringLiteral("name"), venue.displayName},
                           {QStringLiteral("subtitle"), subtitle},
                           {QStringLiteral("logoUrl"), venue.displayLogoUrl()},
                           {QStringLiteral("countryCode"), venue.resolvedCountryCode()},
                           {QStringLiteral("muted"), service.isMuted(venue.id)},
                           {QStringLiteral("busy"), m_busy.contains(venue.id)}});
  }
  return out;
}

QVariantList StoresTab::hits() const {
  QVariantList out;
  for (const StoreActivityHit& hit : m_hits) {
    out.append(QVariantMap{{QStringLiteral("id"), hit.venue.id},
                           {QStringLiteral("name"), hit.venue.displayName},
                           {QStringLiteral("logoUrl"), hit.venue.displayLogoUrl()}});
  }
  return out;
}

void StoresTab::selected() {
  // The connections below must be made only once; a second set would run each reload twice per
  // change.
  if (m_activated) {
    spawn(refreshTask(), QStringLiteral("stores tab"));
    return;
  }
  m_activated = true;
  FollowedStoresService& service = followed();
  // The list follows the member's followed venues, and the bells the muted ones, wherever they
  // change.
  connect(&service, &FollowedStoresService::followedIdsChanged, this,
          [this] { spawn(reload(true), QStringLiteral("stores tab")); });
  // No reload is needed here: venues() asks the service for the muted state each time it is read.
  connect(&service, &FollowedStoresService::mutedIdsChanged, this, &StoresTab::venuesChanged);
  spawn(reload(false), QStringLiteral("stores tab"));
  spawn(loadHits(), QStringLiteral("stores strip"));
}

void StoresTab::refresh() {
  spawn(refreshTask(), QStringLiteral("stores tab"));
}

QCoro::Task<> StoresTab::refreshTask() {
  const std::weak_ptr<bool> alive = m_alive;
  // Refreshes may overlap, so they are counted. Two at once take the count 0, 1, 2 and back, and
  // the signal goes out only on leaving 0 and on returning to it.
  if (m_refreshing++ == 0) emit refreshingChanged();
  std::exception_ptr failure;
  try {
    co_await reload(true);
    if (!alive.expired()) co_await loadHits();
  } catch (...) {
    // The failure is held back until the count has been lowered, otherwise the tab would show as
    // refreshing for good.
    failure = std::current_exception();
  }
  if (!alive.expired() && --m_refreshing == 0) emit refreshingChanged();
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> StoresTab::reload(bool quiet) {
  const std::weak_ptr<bool> alive = m_alive;
  // Only a load that is not quiet raises the loading flag; a quiet one leaves the present list on
  // show until the new one arrives.
  if (!quiet && !m_loading) {
    m_loading = true;
    emit venuesChanged();
  }
  try {
    auto loading = followed().loadFollowedPresences();
    QList<models::Venue> venues = co_await std::move(loading);
    if (alive.expired()) co_return;
    m_venues = std::move(venues);
  } catch (const Error& error) {
    // After an Error the earlier venues stay, and the code below still ends the loading state.
    qDebug().noquote() << "StoresTab._reload:" << error.message();
    if (alive.expired()) co_return;
  }
  m_loading = false;
  emit venuesChanged();
}

void StoresTab::toggleMute(const QString& venueId) {
  spawn(toggleMuteTask(venueId), QStringLiteral("mute a venue"));
}

QCoro::Task<> StoresTab::toggleMuteTask(QString venueId) {
  // A second tap on the same venue while its change is under way is dropped.
  if (m_busy.contains(venueId)) co_return;
  const std::weak_ptr<bool> alive = m_alive;
  m_busy.insert(venueId);
  emit venuesChanged();
  FollowedStoresService& service = followed();
  try {
    auto toggling = service.toggleMute(venueId);
    co_await std::move(toggling);
  } catch (...) {
    // The busy mark has to go on failure too, or the check at the top would refuse this venue from
    // then on.
    if (!alive.expired()) {
      m_busy.remove(venueId);
      emit venuesChanged();
    }
    throw;
  }
  if (alive.expired()) co_return;
  if (m_deps.toast) {
    // The state is read after the toggle, so the text tells the new setting: a venue now muted
    // announces that notices are off.
    m_deps.toast(mrv::tr(service.isMuted(venueId) ? QStringLiteral("newActivityNotificationOff")
                                                  : QStringLiteral("newActivityNotificationOn")));
  }
  // No signal is sent here, because the quiet reload ends with venuesChanged even after an Error.
  m_busy.remove(venueId);
  co_await reload(true);
}

void StoresTab::unfollow(const QString& venueId) {
  spawn(unfollowTask(venueId), QStringLiteral("unfollow a venue"));
}

QCoro::Task<> StoresTab::unfollowTask(QString venueId) {
  const std::weak_ptr<bool> alive = m_alive;
  auto leaving = followed().unfollow(venueId);
  // If this throws, neither the toast nor the reload happens, and the list stays as it was.
  co_await std::move(leaving);
  if (alive.expired()) co_return;
  if (m_deps.toast) m_deps.toast(mrv::tr(QStringLiteral("storeUnfollowedToast")));
  co_await reload(true);
}

void StoresTab::openVenue(const QString& venueId) {
  if (m_deps.openVenue && !venueId.isEmpty()) m_deps.openVenue(venueId);
}

QCoro::Task<QList<StoreActivityHit>> StoresTab::fetchHits() {
  FollowedStoresService& service = followed();
  const std::weak_ptr<bool> alive = m_alive;
  // The followed, muted and viewed lists are read from the service below, so they must be loaded
  // first.
  co_await service.load();
  // The tab may have gone while the member's lists were read: no hit is wanted then.
  if (alive.expired()) co_return {};
  QStringList candidates;
  for (const QString& id : service.followedIds()) {
    // Muted venues are left out before any read is spent on them.
    if (!service.mutedIds().contains(id)) candidates.append(id);
  }
  m_venueReads = 0;
  // All tasks write their venue's hit into this one map, and each holds a share of it.
  auto best = std::make_shared<QHash<QString, StoreActivityHit>>();
  for (qsizetype start = 0; start < candidates.size(); start += kBatch) {
    std::vector<QCoro::Task<>> batch;
    // A QCoro task starts running when it is called, so the venues of a batch load side by side;
    // kBatch limits how many do so at once.
    for (const QString& id : candidates.mid(start, kBatch)) batch.push_back(loadOne(id, best));
    std::exception_ptr failure;
    for (auto& task : batch) {
      try {
        co_await std::move(task);
      } catch (...) {
        // The remaining tasks are still awaited after a failure. The first exception is rethrown
        // once the batch has ended, and no further batch starts.
        if (!failure) failure = std::current_exception();
      }
    }
    if (failure) std::rethrow_exception(failure);
  }
  // The hash gives its values in no set order, so the strip's order comes from this sort alone.
  QList<StoreActivityHit> hits = best->values();
  std::stable_sort(hits.begin(), hits.end(),
                   [](const auto& a, const auto& b) { return a.recencyMicros > b.recencyMicros; });
  for (const StoreActivityHit& hit : hits) VenueCache::warmImages(hit.venue);
  co_return hits;
}

QCoro::Task<> StoresTab::loadOne(QString venueId,
                                 std::shared_ptr<QHash<QString, StoreActivityHit>> best) {
  const auto store = m_deps.store;
  if (!store) co_return;
  const std::weak_ptr<bool> alive = m_alive;
  // Both must be known to skip the read: a venue may be cached although its automatic activity was
  // never noted here.
  if (!VenueCache::get(venueId) || !m_autoActivity.contains(venueId)) {
    ++m_venueReads;
    auto reading = store->collection(QStringLiteral("commercial_presences")).doc(venueId).get();
    const DocumentSnapshot venue = co_await std::move(reading);
    if (alive.expired() || !venue.exists()) co_return;
    VenueCache::putFromMap(venueId, venue.data());
    const Value* automatic = venue.data().find(QStringLiteral("auto_activity_id"));
    std::optional<QString> automaticId;
    if (automatic && automatic->isString()) automaticId = automatic->toString();
    // An empty optional is stored as well. It records that the venue was read and has no automatic
    // activity, so the next run need not read it again.
    m_autoActivity.insert(venueId, automaticId);
  }
  // Keeps at most one hit per venue, the most recent activity that is scheduled, not deleted and
  // not yet viewed. With recencies 5, 9 and 9 the first 9 stays, since an equal one does not
  // replace it.
  const auto consider = [&](const QString& activityId, const MapValue& data) {
    if (!VenueActivityRules::isActive(data)) return;
    const QString key = VenueActivityRules::viewKey(activityId, data);
    if (followed().viewedActivityIds().contains(key)) return;
    const auto venue = VenueCache::get(venueId);
    if (!venue) return;
    const qint64 recency = VenueActivityRules::recencyMicros(data);
    const auto held = best->constFind(venueId);
    if (held != best->cend() && held->recencyMicros >= recency) return;
    best->insert(venueId, {*venue, key, recency});
  };
  // The venue's activities come as ids from the backend (the access rules let no member query
  // another host's activities by venue) and are read as the member.
  try {
    // The throw lands in the catch below, so without a backend the automatic activity is still
    // tried.
    if (!m_deps.venueActivityIds) throw Error(errc::kUnavailable, QStringLiteral("no backend"));
    auto asking = m_deps.venueActivityIds(venueId);
    const QStringList ids = (co_await std::move(asking)).mid(0, kActivitiesPerVenue);
    for (const QString& id : ids) {
      if (alive.expired()) co_return;
      // This inner try confines a failed read to its own id; the outer one would end the loop for
      // the rest.
      try {
        auto reading = store->collection(QStringLiteral("activities")).doc(id).get();
        const DocumentSnapshot activity = co_await std::move(reading);
        if (activity.exists()) consider(activity.id(), activity.data());
      } catch (const Error&) {
        // One the member may not read is no hit.
      }
    }
  } catch (const Error& error) {
    qDebug().noquote() << "StoresWithActivityList query:" << error.message();
  }
  if (alive.expired()) co_return;
  // The automatic activity is a fallback, read only when the listed ones gave no hit. No entry and
  // an entry without an id both come out as an empty string.
  const QString automatic = m_autoActivity.value(venueId).value_or(QString());
  if (automatic.isEmpty() || best->contains(venueId)) co_return;
  // An Error from this read is not caught here. It passes through fetchHits() to loadHits(), which
  // then keeps the earlier strip.
  auto reading = store->collection(QStringLiteral("activities")).doc(automatic).get();
  const DocumentSnapshot activity = co_await std::move(reading);
  if (!alive.expired() && activity.exists()) consider(activity.id(), activity.data());
}

QCoro::Task<> StoresTab::loadHits() {
  const std::weak_ptr<bool> alive = m_alive;
  try {
    auto fetching = fetchHits();
    QList<StoreActivityHit> hits = co_await std::move(fetching);
    if (alive.expired()) co_return;
    m_hits = std::move(hits);
  } catch (const Error& error) {
    // A failed load leaves the earlier hits in place but still ends the loading state and signals.
    qDebug().noquote() << "StoresWithActivityList._load:" << error.message();
    if (alive.expired()) co_return;
  }
  m_hitsLoading = false;
  emit hitsChanged();
}

void StoresTab::tapHit(int index) {
  spawn(tapHitTask(index), QStringLiteral("stores strip"));
}

QCoro::Task<> StoresTab::tapHitTask(int index) {
  // The index comes from the view and may be out of date if the strip has been reloaded with fewer
  // hits.
  if (index < 0 || index >= m_hits.size()) co_return;
  // A copy is needed, as a reload may replace the list while this coroutine waits.
  const StoreActivityHit hit = m_hits[index];
  const std::weak_ptr<bool> alive = m_alive;
  // The venue opens before the marking is awaited, so the member does not wait for the write.
  openVenue(hit.venue.id);
  QStringList keys;
  keys.append(hit.viewKey);
  auto marking = followed().markActivitiesViewed(keys);
  co_await std::move(marking);
  // The strip is chosen anew against the viewed keys. A venue with unviewed activities at 9 and 5
  // can show the one at 5 once the one at 9 is marked.
  if (!alive.expired()) co_await loadHits();
}

}  // namespace mrv
