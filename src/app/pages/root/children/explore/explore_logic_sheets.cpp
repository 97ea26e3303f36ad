// The Explore controller: the sheets of the tab (filters, recent places, the place picker, the
// join request) and the place search behind the picker.
#include "explore_logic.h"

#include <QPointer>

#include "app/components/describe_icon.h"
#include "app/components/venue_map/map_embed_diagnostics.h"
#include "app/components/venue_map/map_picker_logic.h"
#include "app/i18n/translator.h"
#include "app/models/record/global_references.h"
#include "app/models/virtual_location_history.h"
#include "app/services/location_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/venue_cache.h"
#include "app/utils/module_url.h"
#include "engine/async.h"
#include "engine/error.h"
#include "platform/functions/callable_functions.h"
#include "platform/store/document_store.h"
#include "virtual_location_history_logic.h"

namespace mrv {
namespace {

using models::Activity;
using platform::store::Value;

}  // namespace

// ---- sheets ----

namespace {

// An upper limit: mid() returns fewer entries when the table is shorter.
constexpr int kInterestChoices = 15;
// The venues the picker offers without a place service.
constexpr int kCatalogueLimit = 200;

// Between the history sheet's closing and what was chosen there.
constexpr Millis kAfterHistorySheet{300};

// File names are relative to the ui folder that sheetOf puts in front, so kJoinSheet becomes
// pages/root/children/explore/ui/ExploreJoinSheet.qml.
constexpr auto kFilterSheet = "ExploreFilterSheet.qml";
constexpr auto kHistorySheet = "VirtualLocationHistorySheet.qml";
constexpr auto kLocationSheet = "VenueAwareLocationSheet.qml";
constexpr auto kJoinSheet = "ExploreJoinSheet.qml";

// A sheet of this tab, made outside the coroutines that await it (GCC 12 miscompiles text
// literals in a coroutine's awaited temporaries).
SheetRequest sheetOf(const char* file, QVariantMap properties, double maxHeightRatio) {
  return {.source =
              appModuleUrl(QStringLiteral("pages/root/children/explore/ui/") + QLatin1String(file)),
          .properties = std::move(properties),
          .maxHeightRatio = maxHeightRatio};
}

// Shows the toast for a place that has been applied. The place passed in may lack an address,
// since setVirtualLocation puts its fallback into a copy; the slogan text then fills the gap.
void showChosenPlace(const PickedPlace& place) {
  OverlayService::instance().showToast(mrv::tr("currentLocation") + QStringLiteral(" • ") +
                                       place.formattedAddress.value_or(mrv::tr("slogan")));
}

// Hands the sheet a plain pointer to the controller under the property name "logic". The QVariant
// does not own it or keep it alive.
QVariantMap logicProperty(ExploreLogic* logic) {
  return {{QStringLiteral("logic"), QVariant::fromValue(logic)}};
}

FullScreenRequest filterDialogOf(ExploreLogic* logic) {
  return {.source = sheetOf(kFilterSheet, {}, 1.0).source, .properties = logicProperty(logic)};
}

}  // namespace

// The tags come in the order of the icon table, so reordering that table changes which interests
// are offered here.
QStringList ExploreLogic::interestChoices() const {
  QStringList tags;
  for (const DescribeIconEntry& entry : kDescribeIcons().mid(0, kInterestChoices)) {
    tags.append(entry.tag);
  }
  return tags;
}

void ExploreLogic::openFilterSheet() {
  // Waits on the member, so it is nobody's background work: spawned, not tracked.
  spawn(
      [](QPointer<ExploreLogic> self) -> QCoro::Task<> {
        // Over the whole window; its controls write the filters as they change.
        auto showing = OverlayService::instance().showFullScreen(filterDialogOf(self.data()));
        const QVariant result = co_await std::move(showing);
        // The dialog can stay open for as long as the member likes, so the controller is checked
        // again before it gets the answer.
        if (self) self->filterSheetClosed(result);
      }(this),
      QStringLiteral("openFilterSheet"));
}

// Reads the member's history into two parallel lists: m_historyEntries keeps the full entries that
// chooseFromHistory looks up, m_history the maps meant for display. Without a member both stay as
// they are.
QCoro::Task<> ExploreLogic::loadHistory() {
  QPointer<ExploreLogic> self(this);
  const auto me = member();
  if (!me) co_return;
  const auto entries = co_await models::virtualLocationHistoryRef()
                           .whereUid({.isEqualTo = me->uid})
                           .orderByCreatedAt(true)
                           .get();
  if (!self) co_return;
  // Cleared after the query has answered, not before, so the old rows remain while it runs and
  // also when it throws.
  m_historyEntries.clear();
  m_history.clear();
  for (const auto& doc : entries.docs()) {
    models::VirtualLocationHistory entry = doc.data();
    // The id is set from the document, because chooseFromHistory finds the entry by it and
    // setVirtualLocationFromHistory needs it to touch the right document.
    entry.id = doc.id();
    m_historyEntries.append(entry);
    m_history.append(QVariantMap{{"id", doc.id()},
                                 {"address", entry.address},
                                 {"countryCode", entry.countryCode.value_or(QString())}});
  }
  emit historyChanged();
}

// The lambda captures nothing and takes the controller as a parameter. A parameter lives in the
// coroutine's own frame, whereas a capture would vanish with the temporary lambda at the first
// suspension.
void ExploreLogic::openLocationHistory() {
  // Waits on the member, so it is nobody's background work: spawned, not tracked.
  spawn(
      [](QPointer<ExploreLogic> self) -> QCoro::Task<> {
        const QVariant result = co_await OverlayService::instance().showSheet(
            sheetOf(kHistorySheet, logicProperty(self.data()), 0.75));
        const QVariantMap choice = result.toMap();
        const QString action = choice.value(QStringLiteral("action")).toString();
        if (!self) co_return;
        // A chosen row was applied by the sheet before it closed.
        if (action != QLatin1String("real") && action != QLatin1String("new")) co_return;
        // The sheet slides away before the next step shows.
        co_await clock().sleep(kAfterHistorySheet);
        // Checked a second time because the controller may go during the 300 ms pause.
        if (self) co_await self->chooseFromHistory(result.toMap());
      }(this),
      QStringLiteral("openLocationHistory"));
}

// Takes either an action or an id. "real" restores the device's position, "new" opens the place
// picker, and otherwise the id is looked up among the loaded entries; an id that is not there does
// nothing. choosePlace passes a map with just the id.
QCoro::Task<> ExploreLogic::chooseFromHistory(QVariantMap choice) {
  const QString action = choice.value(QStringLiteral("action")).toString();
  if (action == QLatin1String("real")) co_return co_await restoreRealLocation();
  if (action == QLatin1String("new")) {
    openLocationPicker();
    co_return;
  }
  const QString id = choice.value(QStringLiteral("id")).toString();
  for (const auto& entry : m_historyEntries) {
    // The entry is passed by value, so the coroutine works on its own copy and a loadHistory()
    // that clears the list meanwhile cannot pull it away.
    if (entry.id == id) co_return co_await setVirtualLocationFromHistory(entry);
  }
}

// Rebuilds the entry from the row the sheet showed, so the choice does not depend on
// m_historyEntries having been loaded.
void ExploreLogic::chooseHistoryEntry(const QVariantMap& entry, int sheet) {
  // Waits on the member's write, then closes the sheet: spawned, not tracked.
  spawn(applyHistoryEntry(VirtualLocationHistoryLogic::entryOf(entry), sheet),
        QStringLiteral("setVirtualLocationFromHistory"));
}

// Applies the row and only then closes the sheet. When the write fails, the error is shown, the
// sheet stays open for another try and the result is false.
QCoro::Task<bool> ExploreLogic::applyHistoryEntry(models::VirtualLocationHistory entry, int sheet) {
  OverlayService& overlay = OverlayService::instance();
  try {
    co_await setVirtualLocationFromHistory(entry);
  } catch (const Error& error) {
    overlay.showToast(error.message(), OverlayService::ToastKind::Error);
    co_return false;
  }
  // Zero or a negative number means there is no sheet to close. The answer "chosen" is neither
  // "real" nor "new", so openLocationHistory stops there and does not apply the place twice.
  if (sheet > 0)
    overlay.close(sheet, QVariantMap{{QStringLiteral("action"), QStringLiteral("chosen")}});
  overlay.showToast(mrv::tr("currentLocation") + QStringLiteral(" • ") + entry.address);
  co_return true;
}

// Empties the results of an earlier search and signals it before the sheet opens, so that the
// picker does not start with old rows.
void ExploreLogic::openLocationPicker() {
  m_placeResults.clear();
  m_placesUnavailable = false;
  emit placesChanged();
  // Waits on the member, so it is nobody's background work: spawned, not tracked.
  spawn(openVirtualLocationPicker(), QStringLiteral("openLocationPicker"));
}

// Runs the picker from start to finish: find a starting point, prepare the map and chips, wait for
// the answer, then apply it. Errors are shown as toasts at both stages and do not leave the
// coroutine.
QCoro::Task<> ExploreLogic::openVirtualLocationPicker() {
  const QPointer<ExploreLogic> self(this);
  const QString context = QStringLiteral("explore_virtual_location");
  // The sheet's map and chips; it lives until the sheet has answered.
  const auto picker = std::make_unique<MapPickerLogic>();
  picker->setContext(context);
  QVariant result;
  try {
    MapEmbedDiagnostics::logPhase(QStringLiteral("open_start"), context);
    std::optional<LocationService::Position> position;
    // A position is welcome but not required: with no service, or no answer from it, the picker
    // starts from an invalid QVariant instead of a point.
    if (LocationService* service = location()) position = co_await service->maybeGetPosition();
    MapEmbedDiagnostics::logPhase(QStringLiteral("after_maybe_location"), context);
    if (!self) co_return;
    QVariant start;
    if (position) {
      start = QVariantMap{{QStringLiteral("latitude"), position->latitude},
                          {QStringLiteral("longitude"), position->longitude}};
    }
    picker->start(start);
    // The venues the member keeps for the filter are the chips: one tap browses from there.
    QStringList venueIds;
    for (const models::Venue& venue : m_filters.venues) venueIds.append(venue.id);
    picker->requestVenues(venueIds);
    QVariantMap properties = logicProperty(this);
    properties.insert(QStringLiteral("picker"), QVariant::fromValue(picker.get()));
    SheetRequest request = sheetOf(kLocationSheet, properties, kMapSheetHeightRatio);
    request.dragHandle = false;
    result = co_await OverlayService::instance().showSheet(request);
  } catch (const Error& error) {
    OverlayService::instance().showToast(error.message(), OverlayService::ToastKind::Error);
    co_return;
  }
  // An invalid result means the sheet closed without an answer, and the location is left alone.
  if (!self || !result.isValid()) co_return;
  try {
    // In its own try block because choosePlace can fail in the details call or in the writes,
    // after the sheet has gone.
    co_await self->choosePlace(result.toMap());
  } catch (const Error& error) {
    OverlayService::instance().showToast(error.message(), OverlayService::ToastKind::Error);
  }
}

void ExploreLogic::search(const QString& text) {
  m_background.track(searchPlaces(text), QStringLiteral("searchPlaces"));
}

// Fills the picker's list. A non-blank text goes to the place service first; a blank text, or an
// Error from the service, falls back to the history and the venue catalogue. Each row carries a
// placeId, historyId or venueId, and choosePlace takes its path by which one is set.
QCoro::Task<> ExploreLogic::searchPlaces(QString text) {
  QPointer<ExploreLogic> self(this);
  QVariantMap payload{{QStringLiteral("query"), text}};
  // The position goes along when there is one, and it may be the virtual one, since
  // setVirtualLocation sets m_position too.
  if (m_position) {
    payload.insert(QStringLiteral("lat"), m_position->latitude);
    payload.insert(QStringLiteral("lng"), m_position->longitude);
  }
  const auto callable = functions();
  QVariantList results;
  bool unavailable = false;
  if (!text.trimmed().isEmpty()) {
    try {
      auto calling = callable->call(QString::fromLatin1("placesSearch"), payload);
      const QVariant answer = co_await std::move(calling);
      for (const QVariant& item : answer.toMap().value(QStringLiteral("places")).toList()) {
        const QVariantMap place = item.toMap();
        results.append(QVariantMap{{"placeId", place.value("place_id")},
                                   {"description", place.value("description")}});
      }
    } catch (const Error&) {
      // The failure is kept as a flag instead of being thrown, so the fallback can run and the
      // page can tell that the service did not answer. A blank text never calls the service and
      // leaves the flag false.
      unavailable = true;
    }
  }
  if (text.trimmed().isEmpty() || unavailable) {
    // Without a search (or a place service): the recent places and the catalogue's venues that
    // have a place, matching the text.
    const auto matches = [&](const QString& label) {
      // Blank text matches everything. Otherwise the trimmed text may stand anywhere in the label,
      // in either case: " tok " finds "Tokyo Tower".
      return text.trimmed().isEmpty() || label.contains(text.trimmed(), Qt::CaseInsensitive);
    };
    co_await loadHistory();
    if (!self) co_return;
    for (const auto& entry : m_historyEntries) {
      if (matches(entry.address)) {
        results.append(QVariantMap{{"historyId", entry.id.value_or(QString())},
                                   {"description", entry.address}});
      }
    }
    // The text is matched here and not in the query, so the search covers just the 200 venues at
    // most that the query returns.
    const auto venues = co_await models::globalDocumentStore()
                            ->collection(QString::fromLatin1(models::Venue::kCollectionPath))
                            .limit(kCatalogueLimit)
                            .get();
    for (const auto& doc : venues.docs()) {
      const Value* point = doc.data().find(QStringLiteral("geo"));
      // A venue needs a real geo point, because choosing it sets the location from that point, and
      // it must count as published.
      if (!point || !point->isGeoPoint() || !models::Venue::isPublishedMap(doc.data())) continue;
      models::Venue venue;
      try {
        // Putting the venue into the cache is what lets choosePlace find it later by id. A record
        // that cannot be read is skipped without spoiling the rest of the list.
        venue = VenueCache::putFromMap(doc.id(), doc.data());
      } catch (const Error&) {
        continue;
      }
      // The label holds name and address, as in "Blue Hall · 5 Main Street", so the text can match
      // either; without an address there is no dangling separator.
      const QString label = venue.address.isEmpty()
                                ? venue.displayName
                                : venue.displayName + QStringLiteral(" · ") + venue.address;
      if (!matches(label)) continue;
      m_venuePoints.insert(venue.id, point->toGeoPoint());
      results.append(QVariantMap{{"venueId", venue.id}, {"description", label}});
    }
  }
  if (!self) co_return;
  m_placeResults = results;
  m_placesUnavailable = unavailable;
  emit placesChanged();
}

// Turns a picker answer into a place and applies it. The tests run in order: a history id, a ready
// geocoding result, a venue id, and last a place id, which costs another call to the service.
QCoro::Task<> ExploreLogic::choosePlace(QVariantMap choice) {
  QPointer<ExploreLogic> self(this);
  const QString historyId = choice.value(QStringLiteral("historyId")).toString();
  // History rows go through chooseFromHistory, so the existing entry is touched; this path returns
  // before showChosenPlace.
  if (!historyId.isEmpty()) {
    QVariantMap entry;
    entry.insert(QString::fromLatin1("id"), historyId);
    co_return co_await chooseFromHistory(entry);
  }
  const QString venueId = choice.value(QStringLiteral("venueId")).toString();
  PickedPlace place;
  if (choice.contains(QStringLiteral("result"))) {
    // The map picker's answer: a geocoding result already.
    place = PickedPlace::fromGeocodingResult(choice.value(QStringLiteral("result")).toMap());
  } else if (!venueId.isEmpty()) {
    const auto venue = VenueCache::get(venueId);
    // Both the cached venue and the point collected by searchPlaces are needed. If either is
    // missing, the choice ends without a change.
    if (!venue || !m_venuePoints.contains(venueId)) co_return;
    const QString code = venue->resolvedCountryCode();
    // Empty country texts become nullopt, so they are stored as empty Values and not as blank
    // strings. A venue without an address goes by its display name.
    place = PickedPlace{
        .formattedAddress = venue->address.isEmpty() ? venue->displayName : venue->address,
        .location = m_venuePoints.value(venueId),
        .countryCode = code.isEmpty() ? std::nullopt : std::optional(code),
        .countryName = venue->country.isEmpty() ? std::nullopt : std::optional(venue->country)};
  } else {
    const auto callable = functions();
    QVariantMap payload;
    // The service spells the key place_id while the rows use placeId; searchPlaces made the
    // opposite change when it built them.
    payload.insert(QString::fromLatin1("place_id"), choice.value(QString::fromLatin1("placeId")));
    auto calling = callable->call(QString::fromLatin1("placeDetails"), payload);
    const QVariant details = co_await std::move(calling);
    place = PickedPlace::fromGeocodingResult(details.toMap());
  }
  if (!self) co_return;
  // Awaited before the toast: if a write fails, the Error goes to openVirtualLocationPicker and no
  // success message appears.
  co_await setVirtualLocation(place);
  showChosenPlace(place);
}

// Decides what a tap on an activity does from the state actionOf reports. "joined" opens the
// invitation, "requested" just says so, and any other state leads to the join sheet. An id that is
// no longer found is ignored.
void ExploreLogic::act(const QString& activityId) {
  const auto activity = findActivity(activityId);
  if (!activity) return;
  const QString action = actionOf(*activity);
  if (action == QLatin1String("joined")) {
    openInvitation(activityId);
  } else if (action == QLatin1String("requested")) {
    OverlayService::instance().showToast(mrv::tr("joinRequestAlreadySent"));
  } else {
    openJoinSheet(activityId);
  }
}

// Looks the activity up itself, as it needs the host's uid and may be called without going through
// act().
void ExploreLogic::openJoinSheet(const QString& activityId) {
  const auto activity = findActivity(activityId);
  if (!activity) return;
  QVariantMap properties = logicProperty(this);
  // The sheet follows the host's live record through the controller.
  properties.insert(QStringLiteral("hostUid"), activity->uid);
  properties.insert(QStringLiteral("activityId"), activityId);
  // The sheet sends the request itself and stays open when it is refused.
  spawn(OverlayService::instance().showSheet(sheetOf(kJoinSheet, properties, 0.5)),
        QStringLiteral("openJoinSheet"));
}

}  // namespace mrv
