#pragma once

#include <QString>
#include <QUrl>

namespace mrv {

// A QML file of the App module ("pages/x/XPage.qml"), as the router and the overlay host load it.
QUrl appModuleUrl(const QString& relativePath);

}  // namespace mrv
