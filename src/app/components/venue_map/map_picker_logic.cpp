/*
 * Holds the state behind a map place picker: a selected point, an optional result, and the venue
 * chips and search hits offered beside them. Messages from the embedded page come in through
 * receive, and commands go back as pageCommand signals once the page has reported ready. Taps,
 * searched places, venue chips and point lookups meet in apply, which sets the result, its
 * address, the venue name and the point together. Lookups are coroutines that may be overtaken, or
 * outlive the picker, while they wait. Members that change state after a wait therefore check a
 * QPointer first, and the point lookup and the search also compare a counter taken beforehand.
 */
#include "map_picker_logic.h"

#include <QDebug>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/i18n/translator.h"
#include "app/models/record/global_references.h"
#include "app/models/venue.h"
#include "app/services/location_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/utils/place_steps.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/service_registry.h"
#include "platform/store/document_store.h"

namespace mrv {

namespace {

constexpr int kMaxMessageChars = 200;
constexpr auto kFallbackPrefix = "mrvn-venue-";
const QString kSavedAddressNotice = QStringLiteral("Using the saved venue address");
const QString kUnresolvedNotice = QStringLiteral("Unable to resolve this location");
const QString kNoPositionNotice = QStringLiteral("Unable to get current location");

// A number as the page writes it: plain decimal, no exponent, no sign but a leading minus.
bool readNumber(const QString& text, double low, double high, double& out) {
  // Up to three whole digits and 17 decimals are accepted, so "-76.6250249" passes while "1e2",
  // "+5" and ".5" do not.
  static const QRegularExpression kNumber(QStringLiteral("^-?\\d{1,3}(\\.\\d{1,17})?$"));
  if (!kNumber.match(text).hasMatch()) return false;
  bool ok = false;
  out = text.toDouble(&ok);
  // Both bounds are inclusive. The output is written even when the range check fails, so a caller
  // must discard it on false.
  return ok && std::isfinite(out) && out >= low && out <= high;
}

// Fixed notation keeps small coordinates free of exponents, and QString::number ignores the
// locale, so the separator is the point that script needs: 18 gives "18.0000000".
QString number(double value) {
  return QString::number(value, 'f', 7);
}

// Points in this class carry latitude in x and longitude in y, the reverse of the usual
// map-to-screen order. Swapping them would still compile.
QVariantMap locationOf(const QPointF& point) {
  return {{QStringLiteral("lat"), point.x()}, {QStringLiteral("lng"), point.y()}};
}

// A geocoding result of the web service's shape, at `point` when there is one.
QVariantMap resultAt(const std::optional<QPointF>& point, const QString& placeId,
                     const QString& address) {
  QVariantMap result{{QStringLiteral("formatted_address"), address},
                     {QStringLiteral("place_id"), placeId},
                     {QStringLiteral("types"), QVariantList{}},
                     {QStringLiteral("address_components"), QVariantList{}},
                     {QStringLiteral("postcode_localities"), QVariantList{}},
                     {QStringLiteral("partial_match"), false}};
  // The missing geometry key is what marks an address-only result: pointOf finds nothing in it,
  // and apply then keeps the current point.
  if (point) {
    result.insert(QStringLiteral("geometry"),
                  QVariantMap{{QStringLiteral("location"), locationOf(*point)}});
  }
  return result;
}

std::optional<QPointF> pointOf(const QVariantMap& result) {
  const QVariantMap location =
      result.value(QStringLiteral("geometry")).toMap().value(QStringLiteral("location")).toMap();
  bool latOk = false;
  bool lngOk = false;
  const double lat = location.value(QStringLiteral("lat")).toDouble(&latOk);
  const double lng = location.value(QStringLiteral("lng")).toDouble(&lngOk);
  if (!latOk || !lngOk) return std::nullopt;
  return MapPickerLogic::normalised(lat, lng);
}

// An address through the backend's place steps: its first prediction's details.
QCoro::Task<std::optional<QVariantMap>> geocodeThroughBackend(QString query) {
  const QString searchStep = QStringLiteral("placesSearch");
  const QString detailsStep = QStringLiteral("placeDetails");
  try {
    QVariantMap search;
    search.insert(QStringLiteral("query"), query);
    auto searching = callPlaceStep(searchStep, search);
    const QVariant found = co_await std::move(searching);
    const QVariantList places = found.toMap().value(QStringLiteral("places")).toList();
    if (places.isEmpty()) co_return std::nullopt;
    const QString placeId = places.first().toMap().value(QStringLiteral("place_id")).toString();
    QVariantMap asked;
    asked.insert(QStringLiteral("place_id"), placeId);
    auto reading = callPlaceStep(detailsStep, asked);
    QVariantMap details = (co_await std::move(reading)).toMap();
    // Details without a point count as nothing found, which lets geocodeVenue go on to its next
    // query.
    if (!pointOf(details)) co_return std::nullopt;
    // The id from the search replaces whatever id the details carry, so the result names the
    // prediction that was asked for.
    details.insert(QStringLiteral("place_id"), placeId);
    co_return details;
  } catch (const Error&) {
    co_return std::nullopt;
  }
}

// The first place at a point through the backend's geocoding step.
QCoro::Task<std::optional<QVariantMap>> reverseGeocodeThroughBackend(QPointF point,
                                                                     QString language) {
  // Nothing is caught here. A failed step reaches reverseGeocode as an exception and is told to
  // the user, while an empty result list is a quiet "nothing there".
  const QString step = QStringLiteral("reverseGeocode");
  QVariantMap asked{{QStringLiteral("lat"), point.x()}, {QStringLiteral("lng"), point.y()}};
  if (!language.isEmpty()) asked.insert(QStringLiteral("language"), language);
  auto reading = callPlaceStep(step, asked);
  const QVariantList results =
      (co_await std::move(reading)).toMap().value(QStringLiteral("results")).toList();
  if (results.isEmpty()) co_return std::nullopt;
  co_return results.first().toMap();
}

// The page in the web view: the map, one marker at its bottom centre (the pin's tip), and the
// messages of the channel. %1 the key (percent-encoded), %2/%3 the centre, %4 the zoom.
constexpr auto kPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><meta name="viewport" content="width=device-width">
<style>html,body,#map{margin:0;height:100%;}</style></head>
<body><div id="map"></div><script>
let serial = 0;
function post(kind, numbers) {
  document.title = ['mrvn-map', ++serial, kind].concat(numbers.map(
      n => n.toFixed(7).replace(/\.?0+$/, ''))).join(':');
}
window.mrvnMap = null;
function mrvnInit() {
  const centre = {lat: %2, lng: %3};
  const map = new google.maps.Map(document.getElementById('map'), {
    center: centre, zoom: %4, minZoom: 0, maxZoom: 16, disableDefaultUI: true,
    zoomControl: true, clickableIcons: false, gestureHandling: 'greedy'});
  const marker = new google.maps.Marker({position: centre, map: map, title: 'selected-address'});
  map.addListener('click', e => post('tap', [e.latLng.lat(), e.latLng.lng()]));
  map.addListener('idle', () => {
    const c = map.getCenter();
    post('camera', [map.getZoom(), c.lat(), c.lng()]);
  });
  window.mrvnMap = {
    moveTo: (lat, lng, zoom) => { map.panTo({lat: lat, lng: lng}); map.setZoom(zoom); },
    setMarker: (lat, lng) => marker.setPosition({lat: lat, lng: lng})
  };
  post('ready', []);
}
</script>
<script async src="https://maps.googleapis.com/maps/api/js?key=%1&callback=mrvnInit"></script>
</body></html>)";

}  // namespace

std::optional<MapPageMessage> MapPageMessage::parse(const QString& text) {
  if (text.size() > kMaxMessageChars) return std::nullopt;
  // "mrvn-map:7:tap:12.5:-3" splits into five parts: the prefix, serial 7, the kind, and two
  // numbers. A ready message has just the first three.
  const QStringList parts = text.split(QLatin1Char(':'));
  if (parts.size() < 3 || parts[0] != QLatin1String("mrvn-map")) return std::nullopt;
  // At most 16 digits fit a quint64 without overflow. Zero is refused, so the page's first serial,
  // 1, is already above the picker's starting value of 0.
  static const QRegularExpression kSerial(QStringLiteral("^[1-9]\\d{0,15}$"));
  if (!kSerial.match(parts[1]).hasMatch()) return std::nullopt;
  MapPageMessage message;
  message.serial = parts[1].toULongLong();
  const QString& kind = parts[2];
  const QStringList numbers = parts.mid(3);
  if (kind == QLatin1String("ready") && numbers.isEmpty()) {
    message.kind = Kind::ready;
    return message;
  }
  if (kind == QLatin1String("tap") && numbers.size() == 2) {
    message.kind = Kind::tap;
    // A failure on the second number leaves the message half filled, which does no harm because
    // nothing is returned then.
    if (readNumber(numbers[0], -90, 90, message.latitude) &&
        readNumber(numbers[1], -180, 180, message.longitude))
      return message;
    return std::nullopt;
  }
  if (kind == QLatin1String("camera") && numbers.size() == 3) {
    message.kind = Kind::camera;
    if (readNumber(numbers[0], 0, MapPickerLogic::kMaxZoom, message.zoom) &&
        readNumber(numbers[1], -90, 90, message.latitude) &&
        readNumber(numbers[2], -180, 180, message.longitude))
      return message;
  }
  // Unknown kinds, a wrong count of numbers and camera values out of range end up here.
  return std::nullopt;
}

MapPickerLogic::MapPickerLogic(QObject* parent) : MapSheetLogic(parent) {
  setContext(QStringLiteral("explore_virtual_location"));
  // Places and addresses answer in the app's language ("pt-BR"), unless a sheet says otherwise.
  const TranslationLocale& locale = Translator::instance().locale().get();
  m_language = locale.country.isEmpty() ? locale.language
                                        : locale.language + QLatin1Char('-') + locale.country;
  // The defaults must be in place before a lookup can run, since calling an empty std::function
  // throws. The setters replace them.
  m_geocoder = geocodeThroughBackend;
  m_pointGeocoder = reverseGeocodeThroughBackend;
}

// The flag is read when a chosen venue's lookup ends, not when the chip is tapped. Turning it off
// does not end a flight under way; that still takes finishFlight.
void MapPickerLogic::setFlightShown(bool shown) {
  if (shown == m_flightShown) return;
  m_flightShown = shown;
  emit pickerChanged();
}

// Point lookups started later use the new language. The address already shown is not looked up
// again.
void MapPickerLogic::setLanguage(const QString& language) {
  if (language == m_language) return;
  m_language = language;
  emit pickerChanged();
}

QPointF MapPickerLogic::normalised(double latitude, double longitude) {
  const double lat = std::clamp(latitude, -90.0, 90.0);
  // Shifting by 180 turns the wrap into a remainder: 190 becomes 370, leaves 10 and ends as -170.
  // Exactly 180 comes out as -180.
  double lng = std::fmod(longitude + 180.0, 360.0);
  // fmod keeps the sign of its first operand, so -190 leaves -10 here; adding 360 gives 350, which
  // ends as 170.
  if (lng < 0) lng += 360.0;
  return {lat, lng - 180.0};
}

// Only the address text is rounded to five decimals; the geometry keeps the full point. The
// fallback point reads "28.89935, 76.62502".
QVariantMap MapPickerLogic::pointResult(const QPointF& point) {
  return resultAt(point, QString(),
                  QStringLiteral("%1, %2").arg(QString::number(point.x(), 'f', 5),
                                               QString::number(point.y(), 'f', 5)));
}

QVariantList MapPickerLogic::venueOptions() const {
  QVariantList options;
  for (const VenueOption& option : m_options) {
    options.append(
        QVariantMap{{QStringLiteral("id"), option.id}, {QStringLiteral("label"), option.label}});
  }
  return options;
}

QString MapPickerLogic::pageHtml() const {
  const auto key = mapsKey();
  if (!key) return {};
  // The arguments go in with a single arg call because the encoded key may itself hold sequences
  // such as "%2F". Chained calls would take that "%2" for the latitude's placeholder.
  return QString::fromUtf8(kPage).arg(QString::fromLatin1(QUrl::toPercentEncoding(*key)),
                                      number(m_selected.x()), number(m_selected.y()),
                                      number(zoom()));
}

QUrl MapPickerLogic::pageBaseUrl() const {
  return QUrl(QStringLiteral("https://map.marovine.localhost/"));
}

void MapPickerLogic::start(const QVariant& point) {
  const QVariantMap at = point.toMap();
  if (at.contains(QStringLiteral("latitude")) && at.contains(QStringLiteral("longitude"))) {
    m_selected = normalised(at.value(QStringLiteral("latitude")).toDouble(),
                            at.value(QStringLiteral("longitude")).toDouble());
  } else {
    m_selected = QPointF(kFallbackLatitude, kFallbackLongitude);
  }
  // Dropping the old result makes save answer with an invalid value until something is picked or
  // the lookup below succeeds.
  m_result.reset();
  m_addressText.clear();
  m_venueName.clear();
  emit pickerChanged();
  // The page's HTML is announced through this signal and holds the centre, so the new point has to
  // be set before it. Later moves emit only pickerChanged and reach the page as commands, without
  // reloading it.
  emit changed();
  // The fallback point is not looked up, so a picker started without a point has no result until
  // the user chooses one.
  if (at.contains(QStringLiteral("latitude")) && at.contains(QStringLiteral("longitude")))
    spawn(reverseGeocode(m_selected), QStringLiteral("map picker reverse geocode"));
}

void MapPickerLogic::centreOn(const QVariant& point) {
  const QVariantMap at = point.toMap();
  // A point lacking either coordinate is ignored here, whereas start would go to the fallback.
  if (!at.contains(QStringLiteral("latitude")) || !at.contains(QStringLiteral("longitude"))) return;
  m_selected = normalised(at.value(QStringLiteral("latitude")).toDouble(),
                          at.value(QStringLiteral("longitude")).toDouble());
  emit pickerChanged();
  moveCamera();
  spawn(reverseGeocode(m_selected), QStringLiteral("map picker reverse geocode"));
}

void MapPickerLogic::requestMyLocation() {
  spawn(useMyLocation(), QStringLiteral("_onMyLocationPressed"));
}

QCoro::Task<> MapPickerLogic::useMyLocation() {
  const QPointer<MapPickerLogic> self(this);
  std::optional<LocationService::Position> fix;
  try {
    LocationService* service = ServiceRegistry::instance().tryFind<LocationService>();
    // Throwing inside the try sends a missing service down the same path as a failed position: one
    // notice, and the marker stays.
    if (!service) throw Error(errc::kUnavailable, kNoPositionNotice);
    auto locating = service->determinePosition();
    fix = co_await std::move(locating);
  } catch (const std::exception&) {
    OverlayService::instance().showToast(kNoPositionNotice);
    co_return;
  }
  if (!self) co_return;
  centreOn(QVariantMap{{QStringLiteral("latitude"), fix->latitude},
                       {QStringLiteral("longitude"), fix->longitude}});
}

void MapPickerLogic::showPlace(const QVariantMap& details) {
  // These three cover a chip's whole way: resolving while its lookup runs, then pending and flying
  // until it lands. A place applied in between would be overwritten by the landing.
  if (m_pending || !m_flyingVenue.isEmpty() || !m_resolving.isEmpty()) return;
  const auto point = pointOf(details);
  if (!point) return;
  // A place chosen now makes any lookup still under way stale.
  ++m_requests;
  const QString address = details.value(QStringLiteral("formatted_address")).toString().trimmed();
  // The result is built afresh, so only the id, address, point and the two lists below are taken
  // from the details. An absent list stays empty.
  QVariantMap result =
      resultAt(point, details.value(QStringLiteral("place_id")).toString(), address);
  for (const char* key : {"types", "address_components"}) {
    const QVariant value = details.value(QLatin1String(key));
    if (value.isValid()) result.insert(QLatin1String(key), value);
  }
  apply(result, address, QString(), true);
}

void MapPickerLogic::searchPlaces(const QString& words) {
  // The counter rises for blank words too, so a search still waiting for its answer cannot refill
  // the list after it was cleared.
  const quint64 search = ++m_searches;
  const QString trimmed = words.trimmed();
  if (trimmed.isEmpty()) {
    m_searchPause.cancel();
    m_placeResults.clear();
    m_placeSearchFailed = false;
    emit placeResultsChanged();
    return;
  }
  m_searchPause = clock().singleShot(kSearchPause, [this, search, trimmed] {
    // If "par" is search 1 and "pari" becomes search 2 within the pause, a callback for 1 finds
    // the counter at 2 and asks nothing.
    if (search == m_searches) spawn(lookUpPlaces(trimmed), QStringLiteral("placesSearch"));
  });
}

QCoro::Task<> MapPickerLogic::lookUpPlaces(QString words) {
  // The counter is copied, not raised: searchPlaces has already numbered this search.
  const quint64 search = m_searches;
  const QPointer<MapPickerLogic> self(this);
  QVariantList found;
  bool failed = false;
  try {
    // Places near the marker come first.
    QVariantMap asked{{QStringLiteral("query"), words},
                      {QStringLiteral("lat"), m_selected.x()},
                      {QStringLiteral("lng"), m_selected.y()}};
    auto searching = callPlaceStep(QStringLiteral("placesSearch"), asked);
    const QVariant answer = co_await std::move(searching);
    for (const QVariant& item : answer.toMap().value(QStringLiteral("places")).toList()) {
      const QVariantMap place = item.toMap();
      const QString id = place.value(QStringLiteral("place_id")).toString().trimmed();
      const QString description = place.value(QStringLiteral("description")).toString().trimmed();
      // An entry without an id could not be opened later, and one without a description could not
      // be shown.
      if (id.isEmpty() || description.isEmpty()) continue;
      found.append(QVariantMap{{QStringLiteral("placeId"), id},
                               {QStringLiteral("description"), description}});
    }
  } catch (const std::exception& e) {
    qWarning().noquote() << "map picker search:" << e.what();
    // A failure still goes on to the assignments below, so the earlier results give way to an
    // empty list together with the failure flag.
    failed = true;
  }
  if (!self || search != m_searches) co_return;
  m_placeResults = found;
  m_placeSearchFailed = failed;
  emit placeResultsChanged();
}

void MapPickerLogic::requestPlaceResult(int index) {
  spawn(choosePlaceResult(index), QStringLiteral("placeDetails"));
}

QCoro::Task<> MapPickerLogic::choosePlaceResult(int index) {
  if (index < 0 || index >= m_placeResults.size()) co_return;
  // The entry is copied before the wait because a newer search may replace the list while the
  // details are read.
  const QVariantMap chosen = m_placeResults.at(index).toMap();
  const QString placeId = chosen.value(QStringLiteral("placeId")).toString();
  const QPointer<MapPickerLogic> self(this);
  QVariantMap details;
  try {
    auto reading =
        callPlaceStep(QStringLiteral("placeDetails"), {{QStringLiteral("place_id"), placeId}});
    details = (co_await std::move(reading)).toMap();
  } catch (const std::exception& e) {
    qWarning().noquote() << "map picker place:" << e.what();
  }
  if (!self) co_return;
  // A failed read leaves the details empty, so this one test covers both an error and a place
  // without a point.
  if (!pointOf(details)) {
    OverlayService::instance().showToast(kUnresolvedNotice);
    co_return;
  }
  details.insert(QStringLiteral("place_id"), placeId);
  // The description the user chose from stands in when the details bring no address.
  if (details.value(QStringLiteral("formatted_address")).toString().trimmed().isEmpty())
    details.insert(QStringLiteral("formatted_address"),
                   chosen.value(QStringLiteral("description")));
  m_placeResults.clear();
  emit placeResultsChanged();
  showPlace(details);
}

void MapPickerLogic::receive(const QString& text) {
  const auto message = MapPageMessage::parse(text);
  // A title seen again (the page reloaded, or an old one) is no news.
  if (!message || message->serial <= m_lastSerial) return;
  m_lastSerial = message->serial;
  switch (message->kind) {
    case MapPageMessage::Kind::ready:
      // The flag must be set before moveCamera, which does nothing without it. The call then
      // catches up on any move made while the page was loading.
      m_mapReady = true;
      emit pickerChanged();
      moveCamera();
      break;
    case MapPageMessage::Kind::tap:
      tapMap(message->latitude, message->longitude);
      break;
    case MapPageMessage::Kind::camera:
      // Only the zoom is taken from a camera message. Panning therefore leaves the selected point
      // alone, and no command goes back that would set the camera moving again.
      m_zoom = message->zoom;
      emit pickerChanged();
      break;
  }
}

void MapPickerLogic::tapMap(double latitude, double longitude) {
  const QPointF point = normalised(latitude, longitude);
  // The point is an answer at once, so that it can be saved where no geocoder answers; the
  // place's address replaces its coordinates when the lookup finds one.
  const QVariantMap result = pointResult(point);
  apply(result, result.value(QStringLiteral("formatted_address")).toString(), QString(), true);
  spawn(reverseGeocode(point), QStringLiteral("map picker reverse geocode"));
}

QCoro::Task<> MapPickerLogic::reverseGeocode(QPointF point) {
  // Two quick taps get requests 1 and 2. When the answer to 1 arrives the counter stands at 2, so
  // it is dropped, whichever lookup finishes first.
  const quint64 request = ++m_requests;
  const QPointer<MapPickerLogic> self(this);
  // The local copy keeps the callable and its captures alive through the wait, even if the picker
  // is destroyed or the setter replaces the member.
  const PointGeocoder geocoder = m_pointGeocoder;
  std::optional<QVariantMap> answer;
  try {
    answer = co_await geocoder(point, m_language);
  } catch (const std::exception&) {
    // Only the newest request reports its failure; an overtaken one ends silently.
    if (self && request == m_requests) {
      OverlayService::instance().showToast(kUnresolvedNotice);
    }
    co_return;
  }
  // An empty answer changes nothing, so a tapped point keeps its coordinates as address. A chip on
  // its way also wins over this lookup, as its own place is about to apply.
  if (!self || !answer || request != m_requests || m_pending || !m_flyingVenue.isEmpty() ||
      !m_resolving.isEmpty()) {
    co_return;
  }
  QVariantMap result = *answer;
  // An answer without a usable point is given the point that was asked about, so the saved result
  // has a position.
  if (!pointOf(result)) {
    result.insert(QStringLiteral("geometry"),
                  QVariantMap{{QStringLiteral("location"), locationOf(point)}});
  }
  // The last argument is false so that an address arriving late does not pull the camera back from
  // where the user has since panned.
  apply(result, result.value(QStringLiteral("formatted_address")).toString().trimmed(), QString(),
        false);
}

void MapPickerLogic::apply(const QVariantMap& result, const QString& address,
                           const QString& venueName, bool move) {
  m_result = result;
  m_addressText = address;
  m_venueName = venueName;
  // A result without a point leaves the selection as it was. The signal follows once all the
  // fields agree, so a view never reads a new address beside an old venue name.
  if (const auto at = pointOf(result)) m_selected = *at;
  emit pickerChanged();
  if (move) moveCamera();
}

void MapPickerLogic::moveCamera() {
  // Moves made before the page is ready are not queued. Only the latest point matters, and receive
  // sends it on the ready message.
  if (!m_mapReady) return;
  // The leading test makes the script a no-op while the page's mrvnMap is still null. The zoom is
  // the capped one, so the starting 18 is sent as 16.0000000.
  emit pageCommand(
      QStringLiteral("mrvnMap && (mrvnMap.setMarker(%1, %2), mrvnMap.moveTo(%1, %2, %3))")
          .arg(number(m_selected.x()), number(m_selected.y()), number(zoom())));
}

void MapPickerLogic::requestVenues(const QStringList& venueIds) {
  spawn(loadVenues(venueIds), QStringLiteral("map picker venues"));
}

QCoro::Task<> MapPickerLogic::loadVenues(QStringList venueIds) {
  QStringList ids;
  for (const QString& raw : venueIds) {
    const QString id = raw.trimmed();
    // Ids are compared after trimming, and the first occurrence sets the order of the chips.
    if (!id.isEmpty() && !ids.contains(id)) ids.append(id);
  }
  if (ids.isEmpty()) co_return;
  const QPointer<MapPickerLogic> self(this);
  auto store = models::globalDocumentStore();
  const auto venues = store->collection(QString::fromLatin1(models::Venue::kCollectionPath));
  std::vector<QCoro::Task<platform::store::DocumentSnapshot>> reads;
  // QCoro tasks start when they are called, so the reads run side by side. Awaiting them in order
  // below keeps the chips in the order of the ids.
  for (const QString& id : ids) reads.push_back(venues.doc(id).get());
  QList<VenueOption> options;
  try {
    for (auto& read : reads) {
      const auto snapshot = co_await std::move(read);
      if (!snapshot.exists()) continue;
      const models::Venue venue = models::Venue::fromMap(snapshot.id(), snapshot.data());
      const QString name = venue.displayName.trimmed();
      // A venue without a display name is labelled with its id, so a chip is not blank.
      options.append(
          {snapshot.id(), name.isEmpty() ? snapshot.id() : name, venue.address.trimmed()});
    }
  } catch (const Error& error) {
    qWarning().noquote() << "map picker venues:" << error.message();
    // One failed read gives up the whole list and leaves the earlier chips in place; a venue that
    // merely does not exist is skipped above.
    co_return;
  }
  if (!self) co_return;
  m_options = options;
  emit pickerChanged();
  // Started now, so that most chips are resolved before they are tapped.
  const QString what = QStringLiteral("map picker geocode");
  // The answers are not used here. They stay in m_geocoded, where chooseVenue finds them through
  // the same call.
  for (const VenueOption& option : m_options) spawn(geocodeVenue(option), what);
}

QCoro::Task<std::optional<QVariantMap>> MapPickerLogic::geocodeVenue(VenueOption option) {
  if (const auto known = m_geocoded.constFind(option.id); known != m_geocoded.cend()) {
    co_return co_await *known;
  }
  Completer<std::optional<QVariantMap>> answer;
  // The entry must go in before the first wait. A chip tapped while its early lookup runs then
  // finds it and waits for the same answer instead of asking again.
  m_geocoded.insert(option.id, answer);
  QStringList queries;
  const auto add = [&](const QString& query) {
    if (!query.isEmpty() && !queries.contains(query)) queries.append(query);
  };
  // With address "1 Quay St" and label "Harbour Hall", the queries are "1 Quay St", then "Harbour
  // Hall, 1 Quay St", then "Harbour Hall". Without an address only the label is tried.
  add(option.address);
  if (!option.address.isEmpty() && !option.label.isEmpty())
    add(option.label + QStringLiteral(", ") + option.address);
  add(option.label);
  const AddressGeocoder geocoder = m_geocoder;
  std::optional<QVariantMap> found;
  for (const QString& query : queries) {
    std::optional<QVariantMap> result;
    try {
      result = co_await geocoder(query);
    } catch (const std::exception&) {
      // A query that throws counts as no match, so the next one still gets its turn.
      result.reset();
    }
    if (result && pointOf(*result)) {
      found = *result;
      // The venue's own wording replaces the geocoder's, so the result's address matches the text
      // chooseVenue shows.
      found->insert(QStringLiteral("formatted_address"),
                    option.address.isEmpty() ? option.label : option.address);
      break;
    }
  }
  // Completing is needed even when nothing was found, or those waiting on the entry would never
  // resume. The empty answer is remembered too, so the venue is not asked about again by this
  // picker.
  answer.complete(found);
  co_return found;
}

QVariantMap MapPickerLogic::addressOnlyResult(const VenueOption& option) {
  // The id is made from the venue's own, so venue "abc" gives "mrvn-venue-abc".
  return resultAt(std::nullopt, QLatin1String(kFallbackPrefix) + option.id,
                  option.address.isEmpty() ? option.label : option.address);
}

void MapPickerLogic::setAddressOnlyAllowed(bool allowed) {
  if (allowed == m_addressOnlyAllowed) return;
  m_addressOnlyAllowed = allowed;
  emit pickerChanged();
}

void MapPickerLogic::requestChooseVenue(const QString& venueId) {
  spawn(chooseVenue(venueId), QStringLiteral("map picker venue"));
}

QCoro::Task<> MapPickerLogic::chooseVenue(QString venueId) {
  if (!m_resolving.isEmpty() || !m_flyingVenue.isEmpty()) co_return;
  const auto option = std::find_if(m_options.cbegin(), m_options.cend(),
                                   [&](const VenueOption& o) { return o.id == venueId; });
  if (option == m_options.cend()) co_return;
  // A copy is taken because loadVenues may replace m_options during the wait, which would leave
  // the iterator dangling.
  const VenueOption chosen = *option;
  // Raising the counter makes a point lookup already under way stale, so its address cannot land
  // on top of the venue.
  ++m_requests;
  m_resolving = venueId;
  emit pickerChanged();
  const QPointer<MapPickerLogic> self(this);
  const auto answer = co_await geocodeVenue(chosen);
  if (!self) co_return;
  m_resolving.clear();
  const QString address = chosen.address.isEmpty() ? chosen.label : chosen.address;
  if (answer) {
    m_pending = PendingVenue{*answer, address, chosen.label};
  } else if (m_addressOnlyAllowed) {
    OverlayService::instance().showToast(kSavedAddressNotice);
    // Without a point: the marker's is not the venue's.
    m_pending = PendingVenue{addressOnlyResult(chosen), address, chosen.label};
  } else {
    // Nothing is pending on this path, so the signal only tells the view that resolving has ended.
    // The earlier result stays.
    emit pickerChanged();
    OverlayService::instance().showToast(kUnresolvedNotice);
    co_return;
  }
  if (!m_flightShown) {
    // Without a flight the landing happens at once, and finishFlight emits the signal for the
    // cleared resolving state as well.
    finishFlight();
    co_return;
  }
  // The view flies the chip into the address box and lands it through finishFlight.
  m_flyingVenue = chosen.id;
  // One signal reports both the end of resolving and the start of the flight, so the view does not
  // see a moment between them.
  emit pickerChanged();
}

void MapPickerLogic::finishFlight() {
  m_flyingVenue.clear();
  // A landing with nothing pending changes no result; the signal only reports the cleared flight.
  if (!m_pending) {
    emit pickerChanged();
    return;
  }
  // The venue is copied out and the pending state emptied before apply emits, so a handler that
  // calls back into the picker finds the flight over.
  const PendingVenue landed = *m_pending;
  m_pending.reset();
  // A result without a point leaves the marker and the camera where they are.
  apply(landed.result, landed.address, landed.label, pointOf(landed.result).has_value());
}

QVariant MapPickerLogic::save() const {
  // The invalid value is distinct from an address-only result, which is a filled map that merely
  // lacks geometry.
  if (!m_result) return {};
  return *m_result;
}

}  // namespace mrv
