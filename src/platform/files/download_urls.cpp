/*
 * Writes an object path and token as a download URL and reads the path back. The path is escaped
 * into one segment after "/o/": "a/b.png" with token "t" ends in "/o/a%2Fb.png?token=t".
 */
#include "platform/files/download_urls.h"

#include "engine/error.h"
#include "platform/files/file_storage.h"

namespace mrv::platform::files {
namespace {
constexpr auto kUrlPathPrefix = "/o/";
}

QString downloadUrlOf(const QString& objectPath, const QString& token) {
  // One arg() call fills all four places in a single pass; with chained calls the "%2" of an
  // escaped "%2F" would be taken for a place marker. The token goes in unescaped.
  return QStringLiteral("https://%1%2%3?token=%4")
      .arg(QLatin1String(kFilesHost), QLatin1String(kUrlPathPrefix),
           QString::fromLatin1(QUrl::toPercentEncoding(objectPath)), token);
}

bool isDownloadUrl(const QUrl& url) {
  return url.scheme() == QLatin1String("https") && url.host() == QLatin1String(kFilesHost);
}

std::optional<QString> objectPathOfDownloadUrl(const QUrl& url) {
  if (!isDownloadUrl(url)) return std::nullopt;
  // The encoded form keeps an escaped slash apart from a real one, which the single-segment test
  // below relies on.
  const QString encoded = url.path(QUrl::FullyEncoded);
  if (!encoded.startsWith(QLatin1String(kUrlPathPrefix))) return std::nullopt;
  const QString rest = encoded.mid(int(qstrlen(kUrlPathPrefix)));
  if (rest.contains(QLatin1Char('/'))) return std::nullopt;
  const QString path = QUrl::fromPercentEncoding(rest.toLatin1());
  try {
    // Checked after decoding, so that an escaped ".." is seen as one.
    checkObjectPath(path);
  } catch (const Error&) {
    return std::nullopt;
  }
  return path;
}

}  // namespace mrv::platform::files
