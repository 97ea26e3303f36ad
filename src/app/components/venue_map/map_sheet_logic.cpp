/*
 * Tracks whether the embedded map can be shown, and reports the member's choice of a venue or a
 * spot through signals. The opened flag, network state and key together decide `embedActive`, and
 * the embed URL follows from these and the last picked spot. Choosing a venue runs as a coroutine
 * through the geocoder, so its answer can come well after the request.
 */
#include "map_sheet_logic.h"

#include <QNetworkInformation>
#include <QPointer>

#include "engine/async.h"
#include "map_embed_diagnostics.h"
#include "platform/config/maps_key_setting.h"

namespace mrv {

MapSheetLogic::MapSheetLogic(QObject* parent)
    : QObject(parent),
      m_key(platform::MapsKeySetting::readFrom(platform::MapsKeySetting::defaultPath())) {
  // Where the platform tells of reachability, follow it; elsewhere the map is tried and its own
  // failure shows in the web view.
  if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
    auto* network = QNetworkInformation::instance();
    const auto follow = [this](QNetworkInformation::Reachability reachability) {
      setOnline(reachability == QNetworkInformation::Reachability::Online ||
                reachability == QNetworkInformation::Reachability::Unknown);
    };
    // The signal reports later changes only, so the current state is applied by hand first.
    // `Unknown` counts as online, so the map is still tried.
    follow(network->reachability());
    connect(network, &QNetworkInformation::reachabilityChanged, this, follow);
  }
}

void MapSheetLogic::setContext(const QString& context) {
  if (context == m_context) return;
  m_context = context;
  emit changed();
}

void MapSheetLogic::setOnline(bool online) {
  if (online == m_online) return;
  m_online = online;
  emit changed();
}

void MapSheetLogic::setMapsKey(std::optional<QString> key) {
  m_key = std::move(key);
  emit changed();
}

QString MapSheetLogic::unavailableReason() const {
  // Network is tested before key, as in `built`, so with neither the answer is "offline". An
  // unopened sheet gets no reason here, although `embedActive` is false.
  if (!m_online) return QStringLiteral("offline");
  if (!m_key) return QStringLiteral("noKey");
  return {};
}

QUrl MapSheetLogic::embedUrl() const {
  // `embedActive` includes the test for a key, which makes the dereference of `m_key` below valid.
  if (!embedActive()) return {};
  const QPointF centre = m_picked.value_or(QPointF(0, 0));
  return mapsEmbedViewUri(*m_key, centre.x(), centre.y(), 14, m_embedHost);
}

void MapSheetLogic::open() {
  MapEmbedDiagnostics::logPhase(QStringLiteral("open_start"), m_context);
  built();
}

void MapSheetLogic::built() {
  m_opened = true;
  if (!m_online) {
    MapEmbedDiagnostics::append(
        QStringLiteral("offline"),
        m_context + QStringLiteral(": no network, so the map cannot load; the "
                                   "venue can still be chosen from the list"));
  } else if (!m_key) {
    MapEmbedDiagnostics::append(QStringLiteral("no_maps_key"),
                                m_context + QStringLiteral(": no maps key is set, so the map is "
                                                           "off; the venue can still be chosen "
                                                           "from the list"));
  }
  MapEmbedDiagnostics::appendSync(m_context);
  emit changed();
}

void MapSheetLogic::pickLocation(double latitude, double longitude) {
  // Latitude is held as x and longitude as y, the order in which `embedUrl` reads them; geocoded
  // places use the same convention.
  m_picked = QPointF(latitude, longitude);
  emit locationPicked(latitude, longitude);
  // The embed is centred on the picked place.
  emit changed();
}

QCoro::Task<> MapSheetLogic::chooseVenue(QString venueId, QString address) {
  // A venue's place is its own or none: the place picked before never stands in for it.
  m_picked.reset();
  // This object can be destroyed while the geocoder is awaited, so no member may be touched after
  // the await until this pointer has been checked.
  const QPointer<MapSheetLogic> self(this);
  std::optional<QPointF> place;
  if (m_geocoder && !address.trimmed().isEmpty()) {
    try {
      place = co_await m_geocoder(address.trimmed());
    } catch (const std::exception&) {
      // A failed lookup counts as no place: the venue is still answered, with an invalid QVariant
      // as its location.
      place.reset();
    }
  }
  if (!self) co_return;
  QVariant location;
  if (place) {
    location = QVariantMap{{QStringLiteral("latitude"), place->x()},
                           {QStringLiteral("longitude"), place->y()}};
  }
  emit chosen(venueId, location);
}

void MapSheetLogic::requestChooseVenue(const QString& venueId, const QString& address) {
  // The coroutine takes both strings by value, so it keeps its own copies after these references
  // end.
  spawn(chooseVenue(venueId, address), QStringLiteral("map sheet venue"));
}

}  // namespace mrv
