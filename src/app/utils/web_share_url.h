#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace mrv {

// The ids a share link names. Each field is absent or non-empty.
struct WebSharePathIds {
  std::optional<QString> uid;       // after "/u/": the member's public ID
  std::optional<QString> activity;  // after "/a/": an activity id or share slug
  std::optional<QString> presence;  // after "/p/", or "google_place_" + the segment after "/pl/"
  std::optional<QString> presenceActivity;  // "/p/<venue>/a/<activity>"

  bool hasAny() const { return uid || activity || presence; }
  bool operator==(const WebSharePathIds&) const = default;
};

// A link's four attribution values, read with the long key winning over the short one and the
// short codes of source and medium expanded; empty when the link carries none.
struct ShareAttribution {
  QString source;
  QString medium;
  QString campaign;
  QString key;
};

using ShareQueryParams = QMap<QString, QString>;

// Percent-decodes as a URI component ("+" stays "+"); nothing when an escape is malformed (a "%"
// not followed by two hexadecimal digits) or the bytes are not UTF-8.
std::optional<QString> percentDecodeComponent(const QString& text);
// Non-empty, trimmed, still percent-encoded segments of the path, or of a hash-routed fragment
// when the path itself has no share head.
QStringList webSharePathSegments(const QUrl& uri);
WebSharePathIds parseWebSharePathIds(const QUrl& uri);
// The query's parameters with those of the fragment written over them.
ShareQueryParams mergeWebShareQueryParams(const QUrl& uri);
bool isWebShareLandingUri(const QUrl& uri);
// "/u/<uid>", "/a/<activity>", the venue path (with "/a/<activity>"), or "/"; ids decoded.
QString normalizeShareCanonicalPath(const QUrl& uri);

ShareAttribution readShareAttribution(const ShareQueryParams& params);

// Whether `uri` is an http(s) link on the web host, a host below it ("app.", "www."), or one of
// the other own hosts (exact names).
bool isOwnShareHost(const QUrl& uri);
// "localhost", "127.0.0.1" and "[::1]" exactly: links a developer serves on this machine.
bool isLoopbackShareHost(const QUrl& uri);

// The identity of a link: independent of parameter order, fragment routing, host aliases and
// percent-encoding. Loopback links keep their scheme, host and port; every other host becomes the
// web host over https.
QString canonicalShareUrl(const QUrl& uri);
// A canonical URL as a document id of the link index: encoded as a URI component.
QString shareLinkDocumentId(const QString& canonicalUrl);

}  // namespace mrv
