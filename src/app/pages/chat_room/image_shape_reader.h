#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace mrv::chat {

// The width-to-height ratio of a picture file as it is shown, so that a row can keep the right
// space before the picture has loaded: from the PNG header, or from the JPEG frame header turned
// by its Exif orientation, else from a small decode. None for a missing or unreadable file.
std::optional<double> readAspectRatio(const QString& path);

// The Exif orientation in the payload of a JPEG APP1 segment; none when it is no Exif block or
// holds no orientation.
std::optional<int> jpegExifOrientation(const QByteArray& payload);

}  // namespace mrv::chat
