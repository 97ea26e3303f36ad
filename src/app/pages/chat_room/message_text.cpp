#include "message_text.h"

#include <QRegularExpression>

#include "app/services/share_link_navigator.h"

namespace mrv::chat {
namespace {

// Web links begin with their scheme; an e-mail address is a word with one "@" and a dotted host.
// Trailing punctuation that closes a sentence is left out of a link.
const QRegularExpression& linkPattern() {
  static const QRegularExpression pattern(
      QStringLiteral(R"((https?://[^\s<>"]+[^\s<>".,;:!?)\]'])|)"
                     R"(([A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,}))"),
      QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

QString escaped(const QString& text) {
  QString out = text.toHtmlEscaped();
  out.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
  return out;
}

// Only the app's own links to a venue or an activity; a member's profile link stays a link.
ShareLinkTarget ownShare(const QString& link) {
  return classifyShareLink(QUrl(link, QUrl::TolerantMode));
}

}  // namespace

QString messageRichText(const QString& text) {
  QString out;
  qsizetype at = 0;
  auto matches = linkPattern().globalMatch(text);
  while (matches.hasNext()) {
    const QRegularExpressionMatch m = matches.next();
    out += escaped(text.mid(at, m.capturedStart() - at));
    const QString found = m.captured(0);
    const bool web = !m.captured(1).isEmpty();
    const QString href = web ? found : QStringLiteral("mailto:") + found;
    const QString shown = web ? found.mid(found.indexOf(QStringLiteral("://")) + 3) : found;
    out += QStringLiteral("<a href=\"%1\">%2</a>")
               .arg(QString::fromLatin1(QUrl(href).toEncoded()).toHtmlEscaped(), escaped(shown));
    at = m.capturedEnd();
  }
  out += escaped(text.mid(at));
  return out;
}

bool isOpenableMessageLink(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (!url.isValid()) return false;
  if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
  return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

QString firstWebLink(const QString& text) {
  auto matches = linkPattern().globalMatch(text);
  while (matches.hasNext()) {
    const QRegularExpressionMatch m = matches.next();
    if (!m.captured(1).isEmpty()) return m.captured(1);
  }
  return {};
}

QString withoutOwnShareLinks(const QString& text) {
  QString out;
  qsizetype at = 0;
  auto matches = linkPattern().globalMatch(text);
  while (matches.hasNext()) {
    const QRegularExpressionMatch m = matches.next();
    if (m.captured(1).isEmpty() || ownShare(m.captured(1)).kind == ShareLinkTarget::Kind::None)
      continue;
    out += text.mid(at, m.capturedStart() - at);
    at = m.capturedEnd();
    // One of the two spaces around the link goes with it.
    if (at < text.size() && text.at(at) == QLatin1Char(' ') && out.endsWith(QLatin1Char(' '))) ++at;
  }
  out += text.mid(at);
  return out.trimmed();
}

MessageShares messageShares(const models::Message& message) {
  MessageShares out;
  if (message.hideLinkPreview) return out;
  const auto share = [&out](const QString& link) {
    const ShareLinkTarget target = ownShare(link);
    if (target.kind == ShareLinkTarget::Kind::Activity) out.activityId = target.id;
    if (target.kind == ShareLinkTarget::Kind::Presence) out.venueId = target.id;
  };
  if (!message.linkPreview) {
    // The page of a foreign link is previewed elsewhere; an own link is a live card here.
    share(firstWebLink(message.content.value_or(QString())));
    return out;
  }
  const models::MessageLinkPreview& stored = *message.linkPreview;
  const QString activity = stored.activityId.value_or(QString()).trimmed();
  if (!activity.isEmpty()) {
    out.activityId = activity;
    return out;
  }
  share(stored.url);
  const bool own = !out.venueId.isEmpty() || !out.activityId.isEmpty();
  const bool visual = !stored.title.trimmed().isEmpty() ||
                      !stored.description.trimmed().isEmpty() ||
                      !stored.imageUrl.trimmed().isEmpty();
  if (!own && visual) out.preview = stored;
  return out;
}

QString fallbackSite(const QString& url) {
  const QUrl parsed(url.trimmed(), QUrl::StrictMode);
  if (!parsed.isValid()) return {};
  QString host = parsed.host();
  if (host.startsWith(QLatin1String("www."), Qt::CaseInsensitive)) host = host.mid(4);
  return host;
}

bool showsPlayBadge(const QString& url) {
  const QString host = QUrl(url.trimmed()).host().toLower();
  return host == QLatin1String("youtu.be") || host.endsWith(QLatin1String("youtube.com")) ||
         host.endsWith(QLatin1String("youtube-nocookie.com"));
}

}  // namespace mrv::chat
