/*
 * Runs the address sheet of an activity: it looks up places, finds the device's position and
 * writes the address with or without a point. The request methods start coroutines; those that
 * write go through finishWhen, which emits done() when the step answers true and shows a toast
 * when it throws. A chosen suggestion with coordinates is not written at once but handed out
 * through placeFound, and is stored when the map's result comes back through usePicked. Chosen,
 * picked and typed addresses all end in write(), which updates the store first and then announces
 * the change.
 */
#include "address_editor.h"

#include <QDebug>
#include <QPointer>

#include "app/models/record/global_references.h"
#include "app/services/location_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/utils/place_steps.h"
#include "card_changes.h"
#include "engine/async.h"
#include "platform/store/document_store.h"

namespace mrv {

using platform::store::FieldValue;
using platform::store::GeoPoint;
using platform::store::MapValue;
using platform::store::Value;

namespace {

// The first of the keys that the answer holds.
QVariant firstOf(const QVariantMap& map, std::initializer_list<const char*> keys) {
  // Order matters, as earlier keys win. Missing and null values are skipped, but an empty string
  // that is not null counts as an answer and ends the search.
  for (const char* key : keys) {
    const QVariant v = map.value(QLatin1String(key));
    if (v.isValid() && !v.isNull()) return v;
  }
  return {};
}

}  // namespace

AddressEditor::AddressEditor(models::Activity record, QObject* parent)
    : QObject(parent), m_record(std::move(record)) {}

QVariant AddressEditor::point() const {
  const auto at = m_devicePoint ? m_devicePoint : m_record.geo;
  if (!at) return {};
  return QVariantMap{{QStringLiteral("latitude"), at->latitude},
                     {QStringLiteral("longitude"), at->longitude}};
}

void AddressEditor::requestDevicePosition() {
  spawn(useDevicePosition(), QStringLiteral("_onMyLocationPressed"));
}

QCoro::Task<> AddressEditor::useDevicePosition() {
  // One lookup at a time: a second request while one is running ends here without a signal or a
  // toast.
  if (m_locating) co_return;
  // The editor can be destroyed while the lookup is suspended. The guard is checked after the
  // wait, before a member is touched or a signal emitted.
  const QPointer<AddressEditor> alive(this);
  m_locating = true;
  emit pointChanged();
  std::optional<GeoPoint> found;
  try {
    auto locating = LocationService::to().determinePosition();
    const auto position = co_await std::move(locating);
    found = GeoPoint{position.latitude, position.longitude};
  } catch (const std::exception& e) {
    qWarning().noquote() << "address sheet position:" << e.what();
  }
  if (!alive) co_return;
  m_locating = false;
  // A failed lookup keeps the device point found earlier.
  if (found) m_devicePoint = found;
  // This signal also notifies `locating`, so it is needed on failure too; otherwise the sheet
  // would go on showing a running lookup.
  emit pointChanged();
  if (!found) {
    OverlayService::instance().showToast(QStringLiteral("Unable to get current location"));
    co_return;
  }
  emit devicePositionFound(point());
}

QCoro::Task<> AddressEditor::updateCity(GeoPoint) {
  throw Error(errc::kUnimplemented, QStringLiteral("this desktop has no reverse geocoder"));
  // Never reached, but it makes the function a coroutine. The exception is therefore kept in the
  // returned task; in a plain function it would be thrown straight into usePicked and stop the
  // address from being written.
  co_return;
}

void AddressEditor::requestSearch(const QString& query) {
  spawn(search(query), QStringLiteral("placesSearch"));
}

QCoro::Task<> AddressEditor::search(QString query) {
  const QPointer<AddressEditor> alive(this);
  QVariantList found;
  bool failed = false;
  // A blank query makes no call and falls through with an empty list, which clears the old
  // suggestions and the failure flag.
  if (!query.trimmed().isEmpty()) {
    try {
      QVariantMap request{{QStringLiteral("query"), query.trimmed()}};
      // Places near where the member is (or the activity was) come first.
      if (const auto near = m_devicePoint ? m_devicePoint : m_record.geo) {
        request.insert(QStringLiteral("lat"), near->latitude);
        request.insert(QStringLiteral("lng"), near->longitude);
      }
      auto calling = callPlaceStep(QStringLiteral("placesSearch"), request);
      const QVariant answer = co_await std::move(calling);
      const QVariantMap map = answer.toMap();
      // The answer may be a bare list or a map holding the list under one of these keys. A bare
      // list converts to an empty map, which is how the two are told apart.
      const QVariantList items =
          (map.isEmpty() ? answer : firstOf(map, {"predictions", "results", "places"})).toList();
      for (const QVariant& item : items) {
        const QVariantMap place = item.toMap();
        const QString id = firstOf(place, {"place_id", "placeId", "id"}).toString();
        const QString text =
            firstOf(place, {"description", "formatted_address", "address", "name"}).toString();
        // A row without an id could not be looked up later and one without text could not be
        // shown, so both are dropped.
        if (!id.isEmpty() && !text.isEmpty())
          found.append(
              QVariantMap{{QStringLiteral("placeId"), id}, {QStringLiteral("text"), text}});
      }
    } catch (const std::exception& e) {
      qWarning().noquote() << "placesSearch:" << e.what();
      failed = true;
    }
  }
  if (!alive) co_return;
  // After a failure the list is empty as well, so suggestions of an earlier query never stand
  // beside the failure flag.
  m_suggestions = found;
  m_searchFailed = failed;
  emit suggestionsChanged();
}

// A step that writes: the sheet closes once it is done, and a failure is told in a toast.
void AddressEditor::finishWith(QCoro::Task<> writing) {
  // The task is passed as a parameter, not captured: parameters live in the coroutine's frame,
  // while captures would die with the lambda object as soon as this function returns.
  auto closing = [](QCoro::Task<> writing) -> QCoro::Task<bool> {
    co_await std::move(writing);
    // Normal completion is all that counts here. A step that returned early without writing also
    // answers true and closes the sheet.
    co_return true;
  };
  finishWhen(closing(std::move(writing)));
}

// As above, for a step that may leave the sheet open (it answers false then).
void AddressEditor::finishWhen(QCoro::Task<bool> writing) {
  auto run = [](QPointer<AddressEditor> self, QCoro::Task<bool> writing) -> QCoro::Task<> {
    try {
      const bool closes = co_await std::move(writing);
      // The sheet may be gone by now, hence the check on self. The error toast below does not need
      // the editor and is shown either way.
      if (closes && self) emit self->done();
    } catch (const std::exception& e) {
      OverlayService::instance().showToast(QString::fromUtf8(e.what()),
                                           OverlayService::ToastKind::Error);
    }
  };
  spawn(run(QPointer<AddressEditor>(this), std::move(writing)), QStringLiteral("_openAddress"));
}

void AddressEditor::requestChoose(int index) {
  finishWhen(choose(index));
}

QCoro::Task<bool> AddressEditor::choose(int index) {
  // An index outside the current list answers false, so nothing is written and the sheet stays
  // open.
  if (index < 0 || index >= m_suggestions.size()) co_return false;
  const QPointer<AddressEditor> alive(this);
  // Copied before the wait, because a search that finishes meanwhile replaces the list.
  const QVariantMap chosen = m_suggestions.at(index).toMap();
  QString address = chosen.value(QStringLiteral("text")).toString();
  try {
    auto calling =
        callPlaceStep(QStringLiteral("placeDetails"),
                      {{QStringLiteral("place_id"), chosen.value(QStringLiteral("placeId"))}});
    const QVariantMap details = (co_await std::move(calling)).toMap();
    // The step answers as the details service does: the point is the geometry's location.
    QVariantMap where = firstOf(details, {"geometry"}).toMap();
    if (where.contains(QStringLiteral("location")))
      where = where.value(QStringLiteral("location")).toMap();
    // Some answers carry `location` at the top level, without a geometry around it.
    if (where.isEmpty()) where = firstOf(details, {"location"}).toMap();
    const QVariant lat = firstOf(where, {"lat", "latitude"});
    const QVariant lng = firstOf(where, {"lng", "longitude"});
    const QString formatted = firstOf(details, {"formatted_address", "address"}).toString();
    // The formatted address of the details replaces the suggestion's text, which remains the
    // fallback.
    if (!formatted.isEmpty()) address = formatted;
    if (lat.isValid() && lng.isValid()) {
      if (!alive) co_return false;
      // A place with a point goes to the map: the marker, the camera and the address card show
      // it, and the card's Save writes it as it writes a tapped point.
      QVariantMap shown = details;
      // The address and the point are stored under the keys that usePicked reads, whatever keys
      // the details used, so the map can hand the same shape back.
      shown.insert(QStringLiteral("formatted_address"), address);
      shown.insert(QStringLiteral("geometry"),
                   QVariantMap{{QStringLiteral("location"),
                                QVariantMap{{QStringLiteral("lat"), lat.toDouble()},
                                            {QStringLiteral("lng"), lng.toDouble()}}}});
      emit placeFound(shown);
      co_return false;
    }
  } catch (const std::exception& e) {
    // A failed lookup is only logged; control goes on below and the suggestion's text is written
    // without a point.
    qWarning().noquote() << "placeDetails:" << e.what();
  }
  // No point to show: the place's words are the address, as typed words are.
  if (!alive) co_return false;
  auto writing = write(address, std::nullopt);
  co_await std::move(writing);
  co_return true;
}

void AddressEditor::requestUsePicked(const QVariantMap& result) {
  finishWith(usePicked(result));
}

QCoro::Task<> AddressEditor::usePicked(QVariantMap result) {
  QString address = result.value(QStringLiteral("formatted_address")).toString().trimmed();
  std::optional<GeoPoint> point;
  // A venue whose address found no place comes without a geometry: its address alone, and the
  // point of whatever address stood before goes.
  if (result.contains(QStringLiteral("geometry"))) {
    const QVariantMap where =
        result.value(QStringLiteral("geometry")).toMap().value(QStringLiteral("location")).toMap();
    bool latOk = false;
    bool lngOk = false;
    const double lat = where.value(QStringLiteral("lat")).toDouble(&latOk);
    const double lng = where.value(QStringLiteral("lng")).toDouble(&lngOk);
    // A missing or non-numeric coordinate leaves its flag false. Together with the range check
    // this rejects a latitude of 91, for example, before anything is written.
    if (!latOk || !lngOk || lat < -90 || lat > 90 || lng < -180 || lng > 180) co_return;
    point = GeoPoint{lat, lng};
    // A point without an address of its own, such as a bare tap on the map, keeps the address the
    // record already has.
    if (address.isEmpty()) address = m_record.address.value_or(QString());
  } else if (address.isEmpty()) {
    co_return;
  }
  // Started on its own and not awaited, so its failure cannot hold up or cancel the write below.
  if (point) spawn(updateCity(*point), QStringLiteral("updateCity"));
  auto writing = write(address, point);
  co_await std::move(writing);
}

void AddressEditor::requestUseTyped(const QString& text) {
  finishWith(useTyped(text));
}

QCoro::Task<> AddressEditor::useTyped(QString text) {
  if (text.trimmed().isEmpty()) co_return;
  auto writing = write(text.trimmed(), std::nullopt);
  co_await std::move(writing);
}

QCoro::Task<> AddressEditor::write(QString address, std::optional<GeoPoint> point) {
  if (!m_record.id) co_return;
  // Both fields go into one update, so the store never holds the new address with the old point.
  // Without a point, `geo` is deleted rather than left as it was.
  auto writing = models::globalDocumentStore()
                     ->doc(QStringLiteral("activities/") + *m_record.id)
                     .update(MapValue{{QStringLiteral("address"), address},
                                      {QStringLiteral("geo"),
                                       point ? Value(*point) : Value(FieldValue::deleteField())}});
  co_await std::move(writing);
  // Reached only when the update succeeded; if it throws, the record keeps the old address and no
  // change is announced. The notice is then built from the record with its new address.
  m_record.address = address;
  auto telling =
      card::announceChange(m_record, QStringLiteral("Activity address has been changed!"),
                           card::noticeFor(QStringLiteral("The address of the activity ["),
                                           m_record.name, QStringLiteral("] has been changed!")));
  co_await std::move(telling);
}

}  // namespace mrv
