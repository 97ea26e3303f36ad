#pragma once

#include <QString>
#include <QUrl>

namespace mrv {

// Builds the app's share links: "https://" + web host + path + "?s=<source>&m=qr&g=<token>".
class ShareLinkAttribution {
 public:
  static QUrl shareLandingUri();
  static QUrl buildAttributedPathUri(const QString& path, const QString& token,
                                     const QString& source);
  static QUrl profileShare(const QString& publicId);
  // The token is always that of the activity id, so links with and without a slug carry one g.
  static QUrl activityShare(const QString& activityId, const QString& shareSlug = {});
  static QString activityShareHref(const QString& activityId, const QString& shareSlug = {});
  static QString commercialSharePath(const QString& presenceId);
  static QUrl commercialShare(const QString& presenceId);
  // 32-bit FNV-1a of the trimmed UTF-8 text, in lower-case base 36.
  static QString shortShareToken(const QString& text);
  // The venue path of an untrimmed venue id: "/pl/<place>" for Google places, else "/p/<id>".
  static QString venuePath(const QString& presenceId);
};

}  // namespace mrv
