#pragma once

#include <QString>
#include <QUrl>

namespace mrv {

// The public map search page that places open in (no map is drawn for them in the app):
// "https://www.google.com/maps/search/?api=1&query=" + the percent-encoded query, an address or
// "latitude,longitude". The scheme is fixed: a place never opens anything but a web page.
QUrl mapsSearchUri(const QString& query);

}  // namespace mrv
