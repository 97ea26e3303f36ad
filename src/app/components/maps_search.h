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

}  // namespace mrv
