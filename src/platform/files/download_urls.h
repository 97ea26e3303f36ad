#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace mrv::platform::files {

// The form of the backend's download URLs, which both its file store and the app's remote
// adapter read: https URLs on kFilesHost, a name that never resolves on a network, so the app's
// network access manager answers them through the storage's download server, whichever
// backend is behind it.
inline constexpr auto kFilesHost = "files.marovine.localhost";

QString downloadUrlOf(const QString& objectPath, const QString& token);
bool isDownloadUrl(const QUrl& url);
// The object path of a download URL, or nothing for any other URL or an invalid path.
std::optional<QString> objectPathOfDownloadUrl(const QUrl& url);

}  // namespace mrv::platform::files
