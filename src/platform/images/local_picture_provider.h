#pragma once

#include <QString>
#include <QUrl>

class QQmlEngine;

namespace mrv::platform::images {

// Pictures that are still files on this device (a picked photo before it is sent, an own picture
// while it uploads or after it failed, a report's photo) are shown through the app's own decoder:
// it reads HEIC, which Qt's file loader cannot here, applies the EXIF orientation, and runs on a
// pool thread. An address pasted together from "file://" and a path also loses any name that
// holds "#", "?" or "%XX"; this one carries the path encoded (base64url), so no character of a
// file name can end or change it.
inline constexpr const char* kLocalPictureProvider = "localpicture";

// Gives `engine` the image provider (once; a second call changes nothing).
void installLocalPictureProvider(QQmlEngine& engine);
// The image address of the file at `path`; empty for an empty path.
QUrl localPictureUrl(const QString& path);
// The path that an image id of localPictureUrl() names; empty for anything else.
QString localPicturePath(const QString& imageId);

}  // namespace mrv::platform::images
