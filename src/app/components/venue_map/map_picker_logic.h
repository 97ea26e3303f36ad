#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointF>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "engine/clock.h"
#include "engine/completer.h"
#include "map_sheet_logic.h"

namespace mrv {

// What the page inside the map's web view tells the picker. The page writes each message as its
// document title, "mrvn-map:<serial>:<kind>[:<number>...]":
//   ready                        the map is drawn and takes commands
//   tap:<lat>:<lng>              the member tapped the map there
//   camera:<zoom>:<lat>:<lng>    the camera came to rest there
// Anything else, and any number out of its range, is not a message.
struct MapPageMessage {
  enum class Kind { ready, tap, camera };
  Kind kind = Kind::ready;
  quint64 serial = 0;
  double latitude = 0;
  double longitude = 0;
  double zoom = 0;

  static std::optional<MapPageMessage> parse(const QString& text);
};

// The map place picker: the point under the marker, the camera's zoom, the venues offered as
// chips and the result the sheet answers with (a geocoding result). The map itself is the web
// embed; it tells the picker of taps and camera moves through `receive`, and the picker moves
// it through `pageCommand`. Without a maps key the picker still works from chips and the
// sheet's other ways of picking; the map says it needs a key.
class MapPickerLogic : public MapSheetLogic {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double latitude READ latitude NOTIFY pickerChanged)
  Q_PROPERTY(double longitude READ longitude NOTIFY pickerChanged)
  Q_PROPERTY(double zoom READ zoom NOTIFY pickerChanged)
  Q_PROPERTY(bool mapReady READ mapReady NOTIFY pickerChanged)
  Q_PROPERTY(bool hasResult READ hasResult NOTIFY pickerChanged)
  Q_PROPERTY(QString addressText READ addressText NOTIFY pickerChanged)
  Q_PROPERTY(QString venueName READ venueName NOTIFY pickerChanged)
  Q_PROPERTY(QVariantList venueOptions READ venueOptions NOTIFY pickerChanged)
  Q_PROPERTY(bool resolvingVenue READ resolvingVenue NOTIFY pickerChanged)
  // The chip flying into the address box ("" when none flies); its place applies when it lands.
  Q_PROPERTY(QString flyingVenueId READ flyingVenueId NOTIFY pickerChanged)
  // Set by a view that can fly a chip; without one a chosen venue applies at once.
  Q_PROPERTY(bool flightShown READ flightShown WRITE setFlightShown NOTIFY pickerChanged)
  // The language the place lookups answer in: the app's at first; "" for the service's choice.
  Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY pickerChanged)
  // Whether an address without a point is an answer (the invitation's address sheet). A venue
  // whose address finds no place answers with its saved address alone there; a picker that needs
  // a point (a place to look from) takes no answer from it. The marker's point is never the
  // venue's.
  Q_PROPERTY(bool addressOnlyAllowed READ addressOnlyAllowed WRITE setAddressOnlyAllowed NOTIFY
                 pickerChanged)
  // The place search of the picker: what the backend's places step found for the typed words,
  // {placeId, description} each, best first; `placeSearchFailed` when the places service could
  // not be asked (the picker's other ways still work).
  Q_PROPERTY(QVariantList placeResults READ placeResults NOTIFY placeResultsChanged)
  Q_PROPERTY(bool placeSearchFailed READ placeSearchFailed NOTIFY placeResultsChanged)
  Q_PROPERTY(QString pageHtml READ pageHtml NOTIFY changed)
  Q_PROPERTY(QUrl pageBaseUrl READ pageBaseUrl CONSTANT)

 public:
  // Where the map starts when no point is given.
  static constexpr double kFallbackLatitude = 28.8993468;
  static constexpr double kFallbackLongitude = 76.6250249;
  static constexpr double kStartZoom = 18;
  // The map offers zoom levels 0 to 16; a higher wish is capped.
  static constexpr double kMaxZoom = 16;

  // The first geocoding result (the web service's shape) of an address; none when nothing is
  // found. Failures count as nothing found.
  using AddressGeocoder = std::function<QCoro::Task<std::optional<QVariantMap>>(QString query)>;
  // The first geocoding result at a point; none when nothing is there. Throws when the lookup
  // fails.
  using PointGeocoder =
      std::function<QCoro::Task<std::optional<QVariantMap>>(QPointF point, QString language)>;
  static constexpr Millis kFlight{220};
  // The search waits for the typing to pause this long before it asks the places service.
  static constexpr Millis kSearchPause{300};

  explicit MapPickerLogic(QObject* parent = nullptr);

  double latitude() const { return m_selected.x(); }
  double longitude() const { return m_selected.y(); }
  // The camera's zoom as the map last reported it, capped.
  double zoom() const { return qMin(m_zoom, kMaxZoom); }
  bool mapReady() const { return m_mapReady; }
  bool hasResult() const { return m_result.has_value(); }
  QString addressText() const { return m_addressText; }
  QString venueName() const { return m_venueName; }
  // {id, label} per venue, in the order of the ids given.
  QVariantList venueOptions() const;
  bool resolvingVenue() const { return !m_resolving.isEmpty(); }
  QString flyingVenueId() const { return m_flyingVenue; }
  bool flightShown() const { return m_flightShown; }
  void setFlightShown(bool shown);
  QString language() const { return m_language; }
  void setLanguage(const QString& language);
  bool addressOnlyAllowed() const { return m_addressOnlyAllowed; }
  void setAddressOnlyAllowed(bool allowed);
  std::optional<QVariantMap> result() const { return m_result; }
  // The page for the web view; holds the key, so it is never logged. Empty without a key.
  QString pageHtml() const;
  QUrl pageBaseUrl() const;

  // Through the backend's place steps by default (no key in the client).
  void setAddressGeocoder(AddressGeocoder geocoder) { m_geocoder = std::move(geocoder); }
  void setPointGeocoder(PointGeocoder geocoder) { m_pointGeocoder = std::move(geocoder); }

  // The start: the marker at `point` ({latitude, longitude}; else the fallback), no result yet;
  // a given point is looked up at once, so its address is what the card shows and saves.
  Q_INVOKABLE void start(const QVariant& point);
  // The marker and a ready map's camera go to `point` ({latitude, longitude}), whose place is
  // then looked up; until it answers, what the card shows and saves stays as it was.
  Q_INVOKABLE void centreOn(const QVariant& point);
  // The my-location button: the device's position, centred on as above; "Unable to get current
  // location" when there is none.
  QCoro::Task<> useMyLocation();
  Q_INVOKABLE void requestMyLocation();
  // A place picked in an address search (the details service's answer): it is the result, with
  // the marker and the camera on it. Ignored while a chip's place is on its way, and for a place
  // without a point.
  Q_INVOKABLE void showPlace(const QVariantMap& details);
  QVariantList placeResults() const { return m_placeResults; }
  bool placeSearchFailed() const { return m_placeSearchFailed; }
  // The words typed into the search: looked up once the typing pauses (kSearchPause), near the
  // marker; blank words clear the results. An answer to older words is dropped.
  Q_INVOKABLE void searchPlaces(const QString& words);
  QCoro::Task<> lookUpPlaces(QString words);
  // A search result: its details are read and the place is shown as one picked in the search
  // (`showPlace`), its place id kept for the answer. A place without details is told and changes
  // nothing.
  QCoro::Task<> choosePlaceResult(int index);
  Q_INVOKABLE void requestPlaceResult(int index);

  // The venues offered as chips: their documents read at once, each geocoded once.
  QCoro::Task<> loadVenues(QStringList venueIds);
  Q_INVOKABLE void requestVenues(const QStringList& venueIds);

  // A message of the page (its title); what is not a message is ignored.
  Q_INVOKABLE void receive(const QString& message);
  // The member tapped the map: the marker moves there and the point is the result, its address
  // the point's coordinates until the place there is looked up.
  void tapMap(double latitude, double longitude);
  // The address of the point under the marker; a later request, a chosen venue or a flight make
  // the answer stale, and it is dropped.
  QCoro::Task<> reverseGeocode(QPointF point);
  // A venue chip: its geocoded place; else its saved address without a point where that is an
  // answer, or no answer.
  QCoro::Task<> chooseVenue(QString venueId);
  Q_INVOKABLE void requestChooseVenue(const QString& venueId);
  // The flying chip has landed: the chosen venue's place applies.
  Q_INVOKABLE void finishFlight();
  // The result to answer with, or an invalid value while there is none (the sheet stays open).
  Q_INVOKABLE QVariant save() const;

  // A point as the map takes it: latitude clamped to -90..90, longitude wrapped into -180..180.
  static QPointF normalised(double latitude, double longitude);
  // A result for a bare point (no reverse geocoder answers here): its coordinates as address.
  static QVariantMap pointResult(const QPointF& point);

 signals:
  void pickerChanged();
  void placeResultsChanged();
  // JavaScript for the page: made here of numbers only.
  void pageCommand(const QString& script);

 private:
  struct VenueOption {
    QString id;
    QString label;
    QString address;
  };
  QCoro::Task<std::optional<QVariantMap>> geocodeVenue(VenueOption option);
  static QVariantMap addressOnlyResult(const VenueOption& option);
  void apply(const QVariantMap& result, const QString& address, const QString& venueName,
             bool moveCamera);
  void moveCamera();

  QPointF m_selected{kFallbackLatitude, kFallbackLongitude};
  double m_zoom = kStartZoom;
  bool m_mapReady = false;
  quint64 m_lastSerial = 0;
  std::optional<QVariantMap> m_result;
  QString m_addressText;
  QString m_venueName;
  QList<VenueOption> m_options;
  // One lookup per venue while the picker lives, its answer shared by later asks.
  QHash<QString, Completer<std::optional<QVariantMap>>> m_geocoded;
  QString m_resolving;
  // What a chosen venue applies once its chip has flown.
  struct PendingVenue {
    QVariantMap result;
    QString address;
    QString label;
  };
  std::optional<PendingVenue> m_pending;
  QString m_flyingVenue;
  bool m_flightShown = false;
  // Counts lookups and venue taps: an answer to an older one is stale.
  quint64 m_requests = 0;
  QString m_language;
  PointGeocoder m_pointGeocoder;
  bool m_addressOnlyAllowed = false;
  AddressGeocoder m_geocoder;
  QVariantList m_placeResults;
  bool m_placeSearchFailed = false;
  Timer m_searchPause;
  // Counts searches: an answer to older words is stale.
  quint64 m_searches = 0;
};

}  // namespace mrv
