#include "venue_profile_logic.h"

#include <QDebug>
#include <QSet>

#include "app/models/activity.h"
#include "app/models/record/global_references.h"
#include "app/pages/root/children/explore/explore_feed.h"
#include "app/services/followed_venues_service.h"
#include "app/services/venue_cache.h"
#include "engine/async.h"
#include "platform/store/document_store.h"

namespace mrv {
namespace {

using models::Activity;
using models::Venue;
using platform::store::FieldPath;

QVariantMap rowOf(const Activity& activity) {
  return {{QStringLiteral("id"), activity.id.value_or(QString())},
          {QStringLiteral("name"), activity.name},
          {QStringLiteral("address"), activity.address.value_or(QString())},
          {QStringLiteral("hostUid"), activity.uid}};
}

}  // namespace

VenueProfileLogic::VenueProfileLogic(QString presenceId, Dependencies dependencies, QObject* parent)
    : QObject(parent), m_presenceId(presenceId.trimmed()), m_deps(std::move(dependencies)) {
  if (m_presenceId.isEmpty()) {
    m_status = QStringLiteral("invalid");
    return;
  }
  if (const auto cached = VenueCache::get(m_presenceId)) {
    m_venue = *cached;
    m_heroUrls = VenueCache::heroUrls(m_venue);
    m_status = QStringLiteral("ready");
  }
  if (!m_deps.store) m_deps.store = models::globalDocumentStore();
  m_venueWatch = m_deps.store->collection(QLatin1String(Venue::kCollectionPath))
                     .doc(m_presenceId)
                     .snapshots(
                         [this](const platform::store::DocumentSnapshot& snapshot) {
                           onVenue(snapshot.exists(), snapshot.data(), snapshot.id());
                         },
                         [this](const Error& error) {
                           qWarning().noquote() << "venue profile: " << error.what();
                           m_status = QStringLiteral("error");
                           emit changed();
                         });
  track(refreshFollowerCount());
  track(loadInvitations());
  restartCarousel();
}

VenueProfileLogic::~VenueProfileLogic() {
  *m_alive = false;
}

void VenueProfileLogic::track(QCoro::Task<> work) {
  ++m_pending;
  spawn(
      [](QCoro::Task<> task, VenueProfileLogic* self,
         std::shared_ptr<bool> alive) -> QCoro::Task<> {
        try {
          co_await std::move(task);
        } catch (const std::exception& error) {
          qWarning().noquote() << "venue profile: " << error.what();
        }
        if (*alive) --self->m_pending;
      }(std::move(work), this, m_alive),
      QStringLiteral("venue profile"));
}

void VenueProfileLogic::onVenue(bool exists, const platform::store::MapValue& data,
                                const QString& id) {
  if (!exists || data.isEmpty()) {
    m_status = QStringLiteral("notFound");
  } else if (!Venue::isPublishedMap(data) &&
             !(m_deps.followed && m_deps.followed->isFollowing(m_presenceId))) {
    m_status = QStringLiteral("unpublished");
  } else {
    try {
      m_venue = VenueCache::putFromMap(id, data);
      m_heroUrls = VenueCache::heroUrls(m_venue);
      m_status = QStringLiteral("ready");
      if (m_heroIndex >= m_heroUrls.size()) {
        m_heroIndex = 0;
        emit heroIndexChanged();
      }
      restartCarousel();
    } catch (const std::exception& error) {
      qWarning().noquote() << "venue profile: " << error.what();
      m_status = QStringLiteral("error");
    }
  }
  emit changed();
}

void VenueProfileLogic::restartCarousel() {
  m_carousel = Timer();
  if (m_heroUrls.size() < 2) return;
  m_carousel = clock().periodic(kHeroInterval, [this] {
    if (m_heroUrls.size() < 2) return;
    m_heroIndex = (m_heroIndex + 1) % m_heroUrls.size();
    emit heroIndexChanged();
  });
}

QString VenueProfileLogic::title() const {
  if (!m_venue.legalEntityName.trimmed().isEmpty()) return m_venue.legalEntityName.trimmed();
  if (!m_venue.displayName.trimmed().isEmpty()) return m_venue.displayName.trimmed();
  return m_presenceId;
}

QString VenueProfileLogic::subtitle() const {
  QStringList parts;
  if (m_venue.foundedYear) parts.append(QString::number(*m_venue.foundedYear));
  if (!m_venue.headquarters.trimmed().isEmpty()) parts.append(m_venue.headquarters.trimmed());
  return parts.join(QStringLiteral(" · "));
}

bool VenueProfileLogic::following() const {
  return m_deps.followed && m_deps.followed->isFollowing(m_presenceId);
}

QCoro::Task<> VenueProfileLogic::refreshFollowerCount() {
  if (!m_deps.followed) co_return;
  const auto alive = m_alive;
  FollowedStoresService* followed = m_deps.followed;
  // The member's own lists first, so the follow button opens in the right state.
  co_await followed->load();
  const qint64 count = co_await followed->countFollowers(m_presenceId);
  if (!*alive) co_return;
  m_followerCount = count;
  emit followersChanged();
}

QCoro::Task<> VenueProfileLogic::toggleFollow() {
  if (!m_deps.followed || m_busy) co_return;
  const auto alive = m_alive;
  FollowedStoresService* followed = m_deps.followed;
  m_busy = true;
  emit followersChanged();
  try {
    co_await followed->load();
    if (followed->isFollowing(m_presenceId)) {
      co_await followed->unfollow(m_presenceId);
    } else {
      co_await followed->follow(m_presenceId);
    }
  } catch (...) {
    if (*alive) {
      m_busy = false;
      emit followersChanged();
    }
    throw;
  }
  if (!*alive) co_return;
  m_busy = false;
  co_await refreshFollowerCount();
}

void VenueProfileLogic::requestToggleFollow() {
  track(toggleFollow());
}

QCoro::Task<> VenueProfileLogic::loadInvitations() {
  const auto member = m_deps.signedInUid ? m_deps.signedInUid() : std::nullopt;
  if (!member || member->isEmpty() || !m_deps.functions) co_return;
  const auto alive = m_alive;
  const QString venue = m_presenceId;
  const ExploreSources sources = co_await ExploreFeed(m_deps.store, m_deps.functions).load(*member);
  const auto own = co_await m_deps.store->collection(QStringLiteral("activities"))
                       .whereEqualTo(FieldPath(QStringLiteral("uid")), *member)
                       .whereArrayContains(FieldPath(QStringLiteral("presence_ids")), venue)
                       .get();
  if (!*alive) co_return;
  QVariantList rows;
  QSet<QString> seen;
  const auto add = [&](const Activity& activity) {
    const QString id = activity.id.value_or(QString());
    if (id.isEmpty() || seen.contains(id) || !activity.presenceIds.contains(venue)) return;
    seen.insert(id);
    rows.append(rowOf(activity));
  };
  for (const auto& doc : own.docs()) {
    platform::store::MapValue data = doc.data();
    data.insert(QStringLiteral("id"), doc.id());
    add(Activity::fromJson(data));
  }
  for (const auto* list : {&sources.friends, &sources.friendsOfFriends, &sources.strangers}) {
    for (const Activity& activity : *list) add(activity);
  }
  m_invitations = rows;
  emit invitationsChanged();
}

}  // namespace mrv
