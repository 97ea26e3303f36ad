/*
 * Reduces the many spellings of a share link to ids, parameters, attribution values and one
 * canonical URL. webSharePathSegments chooses the path or the fragment as the route, and
 * parseWebSharePathIds reads the ids from it for the landing check and the canonical path.
 * Parameters are gathered separately by mergeWebShareQueryParams, whose key-sorted map gives
 * canonicalShareUrl a stable order. Segments stay percent-encoded until they have been split, so
 * an encoded slash does not divide an id.
 */
#include "app/utils/web_share_url.h"

#include <QStringDecoder>

#include "app/utils/share_link_attribution.h"
#include "app/utils/share_link_config.h"

namespace mrv {
namespace {

const QStringList kShareHeads = {QStringLiteral("u"), QStringLiteral("a"), QStringLiteral("p"),
                                 QStringLiteral("pl")};
// A non-blank value under one of these keys makes a link a landing link even when its path names
// no id.
const QStringList kLandingKeys = {QStringLiteral("commercial"), QStringLiteral("p"),
                                  QStringLiteral("pl"),         QStringLiteral("id"),
                                  QStringLiteral("a"),          QStringLiteral("activity")};
constexpr auto kGooglePlaceIdPrefix = "google_place_";

QStringList splitSegments(const QString& path) {
  QStringList segments;
  // Blank pieces are dropped, so "/u//abc/" gives "u" and "abc".
  for (const QString& piece : path.split(QLatin1Char('/'))) {
    const QString trimmed = piece.trimmed();
    if (!trimmed.isEmpty()) segments.append(trimmed);
  }
  return segments;
}

bool startsWithHead(const QStringList& segments) {
  return !segments.isEmpty() && kShareHeads.contains(segments.first().toLower());
}

bool isHexDigit(QChar c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Percent-decodes as a URI component ("+" stays "+"); nothing when an escape is malformed or the
// bytes are not UTF-8.
std::optional<QString> decodeComponent(const QString& text) {
  // fromPercentEncoding does not report malformed escapes, so they are looked for first: "a%4"
  // fails because the "%" has one character after it, "%zz" because z is no hexadecimal digit.
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != u'%') continue;
    if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))
      return std::nullopt;
  }
  const QByteArray bytes = QByteArray::fromPercentEncoding(text.toUtf8());
  // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
  // next call.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The conversion to QString is what runs the decoder, so hasError() must be asked after it.
  QString decoded = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return decoded;
}

std::optional<QString> decodePathSegment(const QString& segment) {
  const QString trimmed = segment.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  const std::optional<QString> decoded = decodeComponent(trimmed);
  // A segment that cannot be decoded is kept in its raw form rather than lost; one that decodes to
  // blanks, such as "%20", counts as absent.
  if (!decoded) return trimmed;
  QString result = decoded->trimmed();
  if (result.isEmpty()) return std::nullopt;
  return result;
}

// Form-encoded pairs: "+" is a space, escapes decoded, the last of a repeated key wins, a pair
// without "=" has the empty value.
void parseFormPairs(const QString& text, ShareQueryParams& into) {
  for (const QString& pair : text.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
    const qsizetype eq = pair.indexOf(QLatin1Char('='));
    // "+" is replaced before the escapes are decoded, so that an escaped plus survives: "a+b%2Bc"
    // becomes "a b+c". Text with a malformed escape keeps its escapes but still gets the spaces.
    const auto decode = [](QString part) {
      part.replace(QLatin1Char('+'), QLatin1Char(' '));
      return decodeComponent(part).value_or(part);
    };
    const QString key = decode(eq < 0 ? pair : pair.left(eq));
    // insert() overwrites an earlier value, and mergeWebShareQueryParams relies on this to let the
    // fragment win.
    into.insert(key, eq < 0 ? QString() : decode(pair.mid(eq + 1)));
  }
}

QString fragmentOf(const QUrl& uri) {
  QString fragment = uri.fragment(QUrl::FullyEncoded);
  // Removes one slash, so "#/u/abc" and "#u/abc" route alike.
  if (fragment.startsWith(QLatin1Char('/'))) fragment.remove(0, 1);
  return fragment;
}

// A long key with a blank value counts as missing, and the short key is then read.
QString param(const ShareQueryParams& params, const char* longKey, const char* shortKey) {
  const QString value = params.value(QString::fromLatin1(longKey)).trimmed();
  if (!value.isEmpty()) return value;
  return params.value(QString::fromLatin1(shortKey)).trimmed();
}

QString expandSource(const QString& code) {
  if (code == QLatin1String("pc")) return QStringLiteral("share_commercial");
  if (code == QLatin1String("a")) return QStringLiteral("share_activity");
  if (code == QLatin1String("sp")) return QStringLiteral("share_profile");
  return code;
}

QString expandMedium(const QString& code) {
  return code == QLatin1String("gm") ? QStringLiteral("google_maps_review") : code;
}

QString formEncode(const QString& text) {
  // Spaces are exempt from the encoding so that they can become "+" afterwards; a real plus is
  // already "%2B" by then and cannot be confused with them.
  QByteArray encoded = QUrl::toPercentEncoding(text, " ");
  encoded.replace(' ', '+');
  return QString::fromLatin1(encoded);
}

}  // namespace

std::optional<QString> percentDecodeComponent(const QString& text) {
  return decodeComponent(text);
}

QStringList webSharePathSegments(const QUrl& uri) {
  const QStringList fromPath = splitSegments(uri.path(QUrl::FullyEncoded));
  if (startsWithHead(fromPath)) return fromPath;
  const QString fragment = fragmentOf(uri);
  if (fragment.isEmpty()) return fromPath;
  QString routed;
  // The part before "?" is the route: "u/abc?s=a" gives "u/abc". A fragment with "=" but no "?"
  // holds only parameters and routes nothing. mergeWebShareQueryParams divides the fragment by the
  // same test, so the two must change together.
  if (const qsizetype question = fragment.indexOf(QLatin1Char('?')); question >= 0) {
    routed = fragment.left(question);
  } else if (!fragment.contains(QLatin1Char('='))) {
    routed = fragment;
  }
  const QStringList fromFragment = splitSegments(routed);
  // The result may lack a share head, so callers have to check the first segment themselves.
  return startsWithHead(fromFragment) ? fromFragment : fromPath;
}

WebSharePathIds parseWebSharePathIds(const QUrl& uri) {
  const QStringList segments = webSharePathSegments(uri);
  // A head without an id names nothing. With both present, "/pl/X/a/9" gives the presence
  // "google_place_X" and the presence activity "9", while an unknown head leaves all ids absent.
  if (segments.size() < 2) return {};
  const QString head = segments[0].toLower();
  const std::optional<QString> second = decodePathSegment(segments[1]);
  if (!second) return {};
  WebSharePathIds ids;
  if (head == QLatin1String("u")) {
    ids.uid = second;
  } else if (head == QLatin1String("a")) {
    ids.activity = second;
  } else if (head == QLatin1String("p") || head == QLatin1String("pl")) {
    ids.presence =
        head == QLatin1String("pl") ? QString::fromLatin1(kGooglePlaceIdPrefix) + *second : *second;
    if (segments.size() > 3 && segments[2].toLower() == QLatin1String("a"))
      ids.presenceActivity = decodePathSegment(segments[3]);
  }
  return ids;
}

ShareQueryParams mergeWebShareQueryParams(const QUrl& uri) {
  ShareQueryParams params;
  // The query goes in first and the fragment second: "?s=a#/u/x?s=pc" ends with s = "pc".
  parseFormPairs(uri.query(QUrl::FullyEncoded), params);
  const QString fragment = fragmentOf(uri);
  if (fragment.isEmpty()) return params;
  if (const qsizetype question = fragment.indexOf(QLatin1Char('?')); question >= 0) {
    parseFormPairs(fragment.mid(question + 1), params);
  } else if (fragment.contains(QLatin1Char('='))) {
    parseFormPairs(fragment, params);
  }
  return params;
}

bool isWebShareLandingUri(const QUrl& uri) {
  if (parseWebSharePathIds(uri).hasAny()) return true;
  const ShareQueryParams params = mergeWebShareQueryParams(uri);
  for (const QString& key : kLandingKeys) {
    if (!params.value(key).trimmed().isEmpty()) return true;
  }
  return false;
}

QString normalizeShareCanonicalPath(const QUrl& uri) {
  const WebSharePathIds ids = parseWebSharePathIds(uri);
  // One head fills just one of uid, activity and presence, so the order of these tests does not
  // decide between ids.
  if (ids.uid) return QStringLiteral("/u/") + *ids.uid;
  if (ids.activity) return QStringLiteral("/a/") + *ids.activity;
  if (!ids.presence) return QStringLiteral("/");
  QString path = ShareLinkAttribution::venuePath(*ids.presence);
  if (ids.presenceActivity) path += QStringLiteral("/a/") + *ids.presenceActivity;
  return path;
}

ShareAttribution readShareAttribution(const ShareQueryParams& params) {
  // Expansion follows the choice of key, so a short code under the long key is expanded as well.
  return {.source = expandSource(param(params, "utm_source", "s")),
          .medium = expandMedium(param(params, "utm_medium", "m")),
          .campaign = param(params, "utm_campaign", "c"),
          .key = param(params, "mv_src", "g")};
}

bool isOwnShareHost(const QUrl& uri) {
  const QString scheme = uri.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
  const QString host = uri.host().toLower();
  if (host.isEmpty()) return false;
  // The app holds its web domain and every name below it.
  const QString domain = shareLinkConfig().webHost.toLower();
  // The dot keeps the match on a label boundary: for the domain "d.test", "x.d.test" matches and
  // "xd.test" does not.
  if (!domain.isEmpty() && (host == domain || host.endsWith(QLatin1Char('.') + domain)))
    return true;
  return shareLinkConfig().ownHosts.contains(host);
}

bool isLoopbackShareHost(const QUrl& uri) {
  // QUrl::host() gives an IPv6 address without its brackets, hence "::1" here; canonicalShareUrl
  // puts them back.
  const QString host = uri.host().toLower();
  return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") ||
         host == QLatin1String("::1");
}

QString canonicalShareUrl(const QUrl& uri) {
  QString origin;
  if (isLoopbackShareHost(uri)) {
    const QString scheme = uri.scheme().isEmpty() ? QStringLiteral("http") : uri.scheme().toLower();
    const QString host = uri.host().toLower();
    origin = scheme + QStringLiteral("://") +
             (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host);
    // port() is -1 when the URL names none, and then none is written.
    if (uri.port() >= 0) origin += QLatin1Char(':') + QString::number(uri.port());
  } else {
    origin = QStringLiteral("https://") + shareLinkConfig().webHost;
  }
  // The ids arrive decoded and are encoded afresh here, so different escapings of one id give the
  // same path.
  const QString path = QString::fromLatin1(
      QUrl::toPercentEncoding(normalizeShareCanonicalPath(uri), "/!$&'()*+,;=:@"));
  QStringList pairs;
  const ShareQueryParams params = mergeWebShareQueryParams(uri);
  // QMap iterates in key order, which removes the link's own parameter order. An empty value is
  // written as the bare key, so "k" and "k=" agree.
  for (auto it = params.cbegin(); it != params.cend(); ++it) {
    pairs.append(it.value().isEmpty()
                     ? formEncode(it.key())
                     : formEncode(it.key()) + QLatin1Char('=') + formEncode(it.value()));
  }
  // The "?" is written even without parameters. Document ids are made from this string, so
  // changing its form would change them.
  return origin + path + QLatin1Char('?') + pairs.join(QLatin1Char('&'));
}

QString shareLinkDocumentId(const QString& canonicalUrl) {
  // Slashes are encoded too, so the id holds none.
  return QString::fromLatin1(QUrl::toPercentEncoding(canonicalUrl, "!*'()"));
}

}  // namespace mrv
