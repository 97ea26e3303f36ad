#include "venue_profile_logic.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QPointer>
#include <QSet>

#include "app/components/guest_login_prompt.h"
#include "app/components/maps_search.h"
#include "app/components/venue_map/map_sheet_logic.h"
#include "app/components/venue_search/venue_search_logic.h"
#include "app/i18n/translator.h"
#include "app/models/activity.h"
#include "app/models/record/global_references.h"
#include "app/navigation/routes.h"
#include "app/pages/root/children/explore/explore_feed.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/followed_venues_service.h"
#include "app/services/location_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/share_link_index_service.h"
#include "app/services/venue_cache.h"
#include "app/utils/module_url.h"
#include "app/utils/open_link.h"
#include "app/utils/share_link_attribution.h"
#include "engine/async.h"
#include "engine/service_registry.h"
#include "platform/functions/callable_functions.h"
#include "platform/store/document_store.h"
#include "platform/store/query_shape.h"

namespace mrv {
namespace {

using models::Activity;
using models::Venue;
using platform::store::FieldPath;

QVariantMap rowOf(const Activity& activity) {
  return {{QStringLiteral("id"), activity.id.value_or(QString())},
          {QStringLiteral("name"), activity.name},
          {QStringLiteral("address"), activity.address.value_or(QString())},
          {QStringLiteral("hostUid"), activity.uid},
          {QStringLiteral("activity"), QVariant::fromValue(activity)}};
}

}  // namespace

VenueProfileLogic::VenueProfileLogic(QString presenceId, Dependencies dependencies, QObject* parent)
    : QObject(parent), m_presenceId(presenceId.trimmed()), m_deps(std::move(dependencies)) {
  // The id may come from a link or a message: one that names no document leaves the page
  // "invalid" rather than failing while the view builds it.
  if (!platform::store::isValidDocumentId(m_presenceId)) {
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
  // Not tracked: a desktop without a position source may take long to say so.
  spawn(readViewerPosition(), QStringLiteral("venue profile position"));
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
  const auto member = m_deps.signedInUid ? m_deps.signedInUid() : std::nullopt;
  if (!member || member->isEmpty()) {
    // A visitor follows nothing: it is asked to sign in instead, and nothing is kept for after.
    auto asking = showGuestLoginRequiredDialog(GuestLoginAction::followPlace);
    co_await std::move(asking);
    co_return;
  }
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

void VenueProfileLogic::toggleSelected(const QString& activityId) {
  m_selectedActivityId = m_selectedActivityId == activityId ? QString() : activityId;
  emit selectionChanged();
}

QCoro::Task<> VenueProfileLogic::readViewerPosition() {
  LocationService* location =
      m_deps.location ? m_deps.location : ServiceRegistry::instance().tryFind<LocationService>();
  if (!location) co_return;
  const auto alive = m_alive;
  const auto fix = co_await location->maybeGetPosition();
  if (!*alive || !fix) co_return;
  m_viewerPosition = QVariantMap{{QStringLiteral("latitude"), fix->latitude},
                                 {QStringLiteral("longitude"), fix->longitude}};
  emit viewerPositionChanged();
}

// ---- About tab ----

QVariantList VenueProfileLogic::facts() const {
  QVariantList out;
  const auto add = [&](int icon, const QString& key, const QString& value) {
    out.append(QVariantMap{{QStringLiteral("icon"), icon},
                           {QStringLiteral("key"), key},
                           {QStringLiteral("value"), value}});
  };
  if (!m_venue.displayName.trimmed().isEmpty()) add(0xea12, {}, m_venue.displayName.trimmed());
  if (!m_venue.legalEntityName.trimmed().isEmpty())
    add(0xe7ee, {}, m_venue.legalEntityName.trimmed());
  if (m_venue.foundedYear) {
    add(0xe916, QStringLiteral("commercialProfileEstablishedTemplate"),
        QString::number(*m_venue.foundedYear));
  }
  if (!m_venue.headquarters.trimmed().isEmpty()) {
    add(0xe0af, QStringLiteral("commercialProfileHeadquarteredInTemplate"),
        m_venue.headquarters.trimmed());
  }
  return out;
}

QString VenueProfileLogic::normalizeWebsiteUrl(const QString& url) {
  const QString trimmed = url.trimmed();
  if (trimmed.isEmpty()) return trimmed;
  const QString lower = trimmed.toLower();
  if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://")))
    return trimmed;
  return QStringLiteral("https://") + trimmed;
}

std::optional<QUrl> VenueProfileLogic::websiteLaunchUri(const QString& url) {
  const QString normalized = normalizeWebsiteUrl(url);
  if (normalized.isEmpty()) return std::nullopt;
  const QUrl parsed(normalized, QUrl::StrictMode);
  const QString scheme = parsed.scheme().toLower();
  if (!parsed.isValid() || parsed.host().isEmpty() ||
      (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
    return std::nullopt;
  return parsed;
}

QCoro::Task<> VenueProfileLogic::openOutside(std::optional<QUrl> target, QString failureKey) {
  const QPointer<VenueProfileLogic> self(this);
  bool opened = false;
  if (target) opened = co_await openExternalUri(*target);
  if (!opened && self)
    OverlayService::instance().showToast(mrv::tr(failureKey), OverlayService::ToastKind::Error);
}

QCoro::Task<> VenueProfileLogic::openWebsite() {
  return openOutside(websiteLaunchUri(m_venue.websiteUrl),
                     QStringLiteral("commercialProfileWebsiteInvalid"));
}

void VenueProfileLogic::requestOpenWebsite() {
  track(openWebsite());
}

QCoro::Task<> VenueProfileLogic::openAddressInMaps() {
  const QString address = m_venue.address.trimmed();
  return openOutside(address.isEmpty() ? std::nullopt : std::optional(mapsSearchUri(address)),
                     QStringLiteral("commercialProfileMapsOpenFailed"));
}

void VenueProfileLogic::requestOpenAddressInMaps() {
  track(openAddressInMaps());
}

QCoro::Task<> VenueProfileLogic::share() {
  if (m_presenceId.isEmpty()) co_return;
  const QPointer<VenueProfileLogic> self(this);
  const QUrl link = ShareLinkAttribution::commercialShare(m_presenceId);
  if (m_deps.functions) {
    co_await ShareLinkIndexService::upsertGeneratedLink(
        m_presenceId, QStringLiteral("commercial_presence"), link, m_deps.functions);
  }
  if (!self) co_return;
  if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(link.toString());
  OverlayService::instance().showToast(mrv::tr(QStringLiteral("copiedLink")));
}

void VenueProfileLogic::requestShare() {
  track(share());
}

QCoro::Task<std::optional<QString>> VenueProfileLogic::openMap() {
  if (m_mapSheet) co_return std::nullopt;
  const QPointer<VenueProfileLogic> self(this);
  m_mapSheet = std::make_unique<MapSheetLogic>();
  m_mapSheet->setContext(QString::fromLatin1(kMapContext));
  m_mapVenues = std::make_unique<VenueSearchLogic>(m_deps.store);
  SheetRequest request{
      .source = appModuleUrl(QStringLiteral("components/venue_map/MapSheet.qml")),
      .properties = {{QStringLiteral("logic"), QVariant::fromValue(m_mapSheet.get())},
                     {QStringLiteral("venues"), QVariant::fromValue(m_mapVenues.get())}},
      .maxHeightRatio = kMapSheetHeightRatio};
  auto showing = OverlayService::instance().showSheet(std::move(request));
  const QVariant answer = co_await std::move(showing);
  if (!self) co_return std::nullopt;
  // The sheet is gone: its controllers go with it, and a geocoding still on its way finds its
  // controller gone.
  m_mapSheet.reset();
  m_mapVenues.reset();
  const QString chosen = answer.toString().trimmed();
  if (chosen.isEmpty()) co_return std::nullopt;
  if (chosen != m_presenceId) {
    if (auto* router = ServiceRegistry::instance().tryFind<MarovineRouter>())
      router->push(CommercialPresenceProfileRoute(chosen));
  }
  co_return chosen;
}

void VenueProfileLogic::requestOpenMap() {
  track([](VenueProfileLogic* self) -> QCoro::Task<> { co_await self->openMap(); }(this));
}

}  // namespace mrv
