#pragma once

#include <QString>
#include <QUrl>

namespace mrv::backend {

class FunctionHost;

// Where the place steps find the maps web services. The key is the backend's own setting: it
// never reaches a client and is never written to a log or an error.
struct PlacesSettings {
  QString key;
  QUrl baseUrl = QUrl(QStringLiteral("https://maps.googleapis.com"));

  // From the backend's environment: MAROVINE_MAPS_WEB_KEY (none: the steps answer "unavailable").
  static PlacesSettings fromEnvironment();
};

// The place steps that the place pickers call, so that no client holds the maps key. Without a
// key, or when the service cannot be reached, they fail with "unavailable", and the app offers
// the venue catalogue and the member's recent places instead.
//
//   placesSearch  {query, lat?, lng?}   -> {places: [{place_id, description}]}
//   placeDetails  {place_id}            -> {name, formatted_address,
//                                           geometry: {location: {lat, lng}},
//                                           address_components: [{types, long_name, short_name}]}
//   reverseGeocode {lat, lng, language?} -> {results: [geocoding results, nearest first]}
void registerPlacesSteps(FunctionHost& host, PlacesSettings settings);

}  // namespace mrv::backend
