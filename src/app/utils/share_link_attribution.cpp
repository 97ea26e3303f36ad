/*
 * Builds share links for profiles, activities and venues. Each kind trims its id, chooses a path,
 * derives a token with its own prefix from the id and hands these to buildAttributedPathUri(),
 * which encodes the parts and adds the configured host.
 */
#include "app/utils/share_link_attribution.h"

#include "app/utils/share_link_config.h"
#include "engine/short_token.h"

namespace mrv {
namespace {

constexpr auto kGooglePlacePrefix = QLatin1String("google_place_");

// Characters in "keep" stay unencoded. The result of percent-encoding is plain ASCII, so Latin-1
// loses nothing.
QString encoded(const QString& text, const char* keep = "") {
  return QString::fromLatin1(QUrl::toPercentEncoding(text, keep));
}

}  // namespace

QUrl ShareLinkAttribution::shareLandingUri() {
  QUrl uri;
  uri.setScheme(QStringLiteral("https"));
  uri.setHost(shareLinkConfig().webHost);
  return uri;
}

QUrl ShareLinkAttribution::buildAttributedPathUri(const QString& path, const QString& token,
                                                  const QString& source) {
  // Without the leading slash, the path would run into the host name.
  const QString rooted = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
  // Only the path keeps its slashes; a "?" or "#" in it is encoded and cannot start a query or
  // fragment. The text is fully encoded by now, so strict parsing leaves it without corrections.
  return QUrl(QStringLiteral("https://") + shareLinkConfig().webHost + encoded(rooted, "/") +
                  QStringLiteral("?s=") + encoded(source) + QStringLiteral("&m=qr&g=") +
                  encoded(token),
              QUrl::StrictMode);
}

QUrl ShareLinkAttribution::profileShare(const QString& publicId) {
  const QString id = publicId.trimmed();
  return buildAttributedPathUri(QStringLiteral("/u/") + id,
                                QStringLiteral("pq_") + shortShareToken(id), QStringLiteral("sp"));
}

QUrl ShareLinkAttribution::activityShare(const QString& activityId, const QString& shareSlug) {
  const QString id = activityId.trimmed();
  const QString slug = shareSlug.trimmed();
  // The slug replaces the id in the path only: id "42" with slug "kite-day" gives "/a/kite-day",
  // and a blank slug gives "/a/42".
  return buildAttributedPathUri(QStringLiteral("/a/") + (slug.isEmpty() ? id : slug),
                                QStringLiteral("aq_") + shortShareToken(id), QStringLiteral("a"));
}

QString ShareLinkAttribution::activityShareHref(const QString& activityId,
                                                const QString& shareSlug) {
  return activityShare(activityId, shareSlug).toString(QUrl::FullyEncoded);
}

QString ShareLinkAttribution::venuePath(const QString& presenceId) {
  // The prefix is cut off only when something follows it: "google_place_abc" gives "/pl/abc", but
  // the bare prefix is kept as an ordinary id under "/p/".
  if (presenceId.startsWith(kGooglePlacePrefix) && presenceId.size() > kGooglePlacePrefix.size())
    return QStringLiteral("/pl/") + presenceId.mid(kGooglePlacePrefix.size());
  return QStringLiteral("/p/") + presenceId;
}

QString ShareLinkAttribution::commercialSharePath(const QString& presenceId) {
  return venuePath(presenceId.trimmed());
}

QUrl ShareLinkAttribution::commercialShare(const QString& presenceId) {
  const QString id = presenceId.trimmed();
  return buildAttributedPathUri(commercialSharePath(id),
                                QStringLiteral("cq_") + shortShareToken(id), QStringLiteral("pc"));
}

QString ShareLinkAttribution::shortShareToken(const QString& text) {
  return shortToken(text);
}

}  // namespace mrv
