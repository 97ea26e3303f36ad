#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QUrl>

namespace mrv {

// The public map search page that places open in (no map is drawn for them in the app):
// "https://www.google.com/maps/search/?api=1&query=" + the percent-encoded query, an address or
// "latitude,longitude". The scheme is fixed: a place never opens anything but a web page.
QUrl mapsSearchUri(const QString& query);

// Opens a map search outside the app; when the desktop does not take it, a toast says so while
// `page` is still there.
QCoro::Task<> openMapsSearch(QUrl target, QPointer<QObject> page);

// Where the embedded map's pages come from.
inline constexpr auto kMapsEmbedHost = "https://www.google.com";

// The embedded map's plain view of a place: centred on the point at `zoom`, with no marker, the
// map's own controls and gestures. It holds the maps key: for the web view only, never to be
// logged.
QUrl mapsEmbedViewUri(const QString& key, double latitude, double longitude, int zoom,
                      const QUrl& host = QUrl(QString::fromLatin1(kMapsEmbedHost)));

}  // namespace mrv
