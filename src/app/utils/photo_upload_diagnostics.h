#pragma once

#include <QLocale>
#include <QString>

namespace mrv {

// The one-line toast after a failed upload: Chinese when the device's language is Chinese,
// English otherwise (support reads these texts, whatever language the app shows).
QString photoUploadFailClipboardUserHint(const QLocale& device = QLocale::system());

}  // namespace mrv
