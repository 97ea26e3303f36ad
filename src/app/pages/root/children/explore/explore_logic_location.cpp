// The Explore controller: the virtual location the feed is measured from.
#include "explore_logic.h"

#include <QPointer>

#include "app/i18n/translator.h"
#include "app/models/record/global_references.h"
#include "app/models/virtual_location_history.h"
#include "app/services/location_service.h"
#include "app/services/overlay/overlay_service.h"
#include "engine/error.h"
#include "platform/store/document_store.h"

namespace mrv {
namespace {

using platform::store::FieldValue;
using platform::store::GeoPoint;
using platform::store::MapValue;
using platform::store::Value;

}  // namespace

// Reads one geocoding result. A key that is missing reads as an empty map or text, so nothing here
// throws: a result without geometry gives latitude 0 and longitude 0, and a blank
// formatted_address leaves the field unset so that setVirtualLocation can pick a fallback text.
PickedPlace PickedPlace::fromGeocodingResult(const QVariantMap& result) {
  PickedPlace place;
  const QString formatted = result.value(QStringLiteral("formatted_address")).toString().trimmed();
  if (!formatted.isEmpty()) place.formattedAddress = formatted;
  const QVariantMap point =
      result.value(QStringLiteral("geometry")).toMap().value(QStringLiteral("location")).toMap();
  place.location = GeoPoint{point.value(QStringLiteral("lat")).toDouble(),
                            point.value(QStringLiteral("lng")).toDouble()};
  for (const QVariant& item : result.value(QStringLiteral("address_components")).toList()) {
    const QVariantMap component = item.toMap();
    // The first component typed "country" wins and ends the loop. For a place in Tokyo it would
    // carry long_name "Japan" and short_name "JP"; with no such component both country fields stay
    // unset.
    if (!component.value(QStringLiteral("types")).toStringList().contains("country")) continue;
    place.countryName = component.value(QStringLiteral("long_name")).toString();
    place.countryCode = component.value(QStringLiteral("short_name")).toString();
    break;
  }
  return place;
}

// ---- virtual location ----

void ExploreLogic::loadVirtualLocationFromMember() {
  // Copies the member's stored virtual place into the controller, without writing anything back.
  const auto me = member();
  // The coordinates are tested for presence, not for value, so latitude 0 on the equator still
  // counts. Both are needed: half a point would leave nothing to measure from.
  if (!me || !me->virtualLocationEnabled || !me->virtualLatitude || !me->virtualLongitude) return;
  m_virtualLocationEnabled = true;
  m_location = GeoPoint{*me->virtualLatitude, *me->virtualLongitude};
  if (me->virtualAddress) m_address = me->virtualAddress;
  if (me->virtualCountryCode) m_countryCode = me->virtualCountryCode;
  if (me->virtualCountryName) m_countryName = me->virtualCountryName;
  m_position = m_location;
  emit locationChanged();
  emit filtersChanged();
}

// Writes the virtual place into the member's record, or switches it off when place is nullopt:
// enabled becomes false and the five place fields are emptied. Both arguments are taken by value
// because the coroutine may still need them after its caller has moved on.
QCoro::Task<> ExploreLogic::writeVirtualLocation(QString uid, std::optional<PickedPlace> place) {
  // An absent text is written as an empty Value instead of being left out, since update() would
  // otherwise keep the previous place's text beside the new coordinates.
  const auto orNull = [](const std::optional<QString>& text) {
    return text ? Value(*text) : Value();
  };
  MapValue fields{{"virtual_location_enabled", place.has_value()},
                  {"virtual_latitude", place ? Value(place->location.latitude) : Value()},
                  {"virtual_longitude", place ? Value(place->location.longitude) : Value()},
                  {"virtual_address", place ? orNull(place->formattedAddress) : Value()},
                  {"virtual_country_code", place ? orNull(place->countryCode) : Value()},
                  {"virtual_country_name", place ? orNull(place->countryName) : Value()},
                  {"last_virtual_switch_at", FieldValue::serverTimestamp()}};
  co_await models::globalDocumentStore()
      ->collection(QStringLiteral("users"))
      .doc(uid)
      .update(fields);
}

// Moves the controller first and signals it, then waits for the two writes and filters the feed
// again. An Error from a write reaches the caller after the in-memory location has already
// changed.
QCoro::Task<> ExploreLogic::setVirtualLocation(PickedPlace place) {
  QPointer<ExploreLogic> self(this);
  const auto me = member();
  if (!me) co_return;
  // The first text present is used: formatted address, country name, country code, then the
  // translated hint. A place with just the country name "Japan" is stored and shown as "Japan".
  const QString address = place.formattedAddress.value_or(
      place.countryName.value_or(place.countryCode.value_or(mrv::tr("locationHint"))));
  m_virtualLocationEnabled = true;
  m_location = place.location;
  m_address = address;
  if (place.countryCode) m_countryCode = place.countryCode;
  if (place.countryName) m_countryName = place.countryName;
  m_position = place.location;
  emit locationChanged();
  emit filtersChanged();
  // The copy carries the fallback text, so the member's record holds the same address that the
  // controller shows.
  PickedPlace stored = place;
  stored.formattedAddress = address;
  co_await writeVirtualLocation(me->uid, stored);
  co_await models::saveVirtualLocation(me->uid, address, place.countryCode, place.countryName,
                                       place.location);
  // The controller may have been destroyed while the writes were pending, and filterActivities()
  // needs it.
  if (self) filterActivities();
}

// Does what setVirtualLocation does for a place already in the history: the address is used as it
// stands, and the entry's own document is touched instead of a place being saved through
// saveVirtualLocation.
QCoro::Task<> ExploreLogic::setVirtualLocationFromHistory(models::VirtualLocationHistory entry) {
  QPointer<ExploreLogic> self(this);
  const auto me = member();
  if (!me) co_return;
  m_virtualLocationEnabled = true;
  m_location = entry.location;
  m_address = entry.address;
  if (entry.countryCode) m_countryCode = entry.countryCode;
  if (entry.countryName) m_countryName = entry.countryName;
  m_position = entry.location;
  emit locationChanged();
  emit filtersChanged();
  // Named, not a braced temporary of the awaited call: GCC 12 miscompiles those in a coroutine
  // and lets the entry's texts go twice.
  const PickedPlace place{.formattedAddress = entry.address,
                          .location = entry.location,
                          .countryCode = entry.countryCode,
                          .countryName = entry.countryName};
  co_await writeVirtualLocation(me->uid, place);
  // An entry without an id names no document, so there is nothing to touch.
  if (entry.id)
    co_await models::touchVirtualLocation(models::virtualLocationHistoryRef().doc(*entry.id));
  if (self) filterActivities();
}

// Goes back to the device's position. The virtual place stays in force until a fix has arrived, so
// a failed fix changes nothing but the toast.
QCoro::Task<> ExploreLogic::restoreRealLocation() {
  QPointer<ExploreLogic> self(this);
  OverlayService& overlay = OverlayService::instance();
  const int loading = overlay.showLoading(mrv::tr("locationHint"));
  try {
    LocationService* service = location();
    // Thrown into the handler below, which takes the loading indicator down before showing the
    // message.
    if (!service) throw Error(errc::kUnavailable, mrv::tr("locationDisabled"));
    const auto fix = co_await service->determinePosition();
    const auto me = member();
    if (!self) co_return;
    m_virtualLocationEnabled = false;
    m_position = GeoPoint{fix.latitude, fix.longitude};
    m_location = m_position;
    // The fix brings coordinates alone, so the virtual place's texts must go or they would
    // describe the wrong point.
    m_address.reset();
    m_countryCode.reset();
    m_countryName.reset();
    emit locationChanged();
    emit filtersChanged();
    if (me) co_await writeVirtualLocation(me->uid, std::nullopt);
    if (!self) co_return;
    filterActivities();
    overlay.dismissLoading(loading);
    overlay.showToast(mrv::tr("useMyCurrentLocation"));
  } catch (const Error& error) {
    overlay.dismissLoading(loading);
    overlay.showToast(error.message(), OverlayService::ToastKind::Error);
  }
}

void ExploreLogic::useRealLocation() {
  m_background.track(restoreRealLocation(), QStringLiteral("restoreRealLocation"));
}

}  // namespace mrv
