#include "message_text.h"

#include <QRegularExpression>

#include "app/services/chat_link_preview_service.h"
#include "app/services/share_link_navigator.h"
#include "app/utils/mention_isolation.h"

namespace mrv::chat {
namespace {

// Web links begin with their scheme and are the links previews find; an e-mail address is a word
// with one "@" and a dotted host. Trailing punctuation that closes a sentence or a bracket is left
// out of a web link (see ChatLinkPreviewService::trimTrailingPunctuation).
const QRegularExpression& linkPattern() {
  static const QRegularExpression pattern(
      QStringLiteral("(") + ChatLinkPreviewService::linkPattern().pattern() +
          QStringLiteral(
              R"()|([A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,}))"),
      QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

QString webLinkOf(const QRegularExpressionMatch& m) {
  return ChatLinkPreviewService::trimTrailingPunctuation(m.captured(1));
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
    const bool web = !m.captured(1).isEmpty();
    const QString found = web ? webLinkOf(m) : m.captured(0);
    if (found.isEmpty() || (web && found.indexOf(QStringLiteral("://")) + 3 >= found.size()))
      continue;
    out += escaped(withIsolatedMentions(text.mid(at, m.capturedStart() - at)));
    const QString href = web ? found : QStringLiteral("mailto:") + found;
    const QString shown = web ? found.mid(found.indexOf(QStringLiteral("://")) + 3) : found;
    out += QStringLiteral("<a href=\"%1\">%2</a>")
               .arg(QString::fromLatin1(QUrl(href).toEncoded()).toHtmlEscaped(), escaped(shown));
    at = m.capturedStart() + found.size();
  }
  out += escaped(withIsolatedMentions(text.mid(at)));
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
    if (!m.captured(1).isEmpty()) return webLinkOf(m);
  }
  return {};
}

QString withoutOwnShareLinks(const QString& text, const QString& cardLink) {
  // An own link goes only where its card stands in its place: without a card (previews hidden, or
  // a second own link) it stays, so that nothing the sender wrote is lost.
  if (cardLink.isEmpty() || !ChatLinkPreviewService::isOwnAppShareUrl(cardLink))
    return ChatLinkPreviewService::tidyWhiteSpace(text);
  return ChatLinkPreviewService::stripOwnAppShareUrlsForDisplay(text, cardLink);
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
    // An own link is a live card here; the page of a foreign link is resolved live.
    const QStringList links =
        ChatLinkPreviewService::extractPreviewableUrls(message.content.value_or(QString()));
    if (links.isEmpty()) return out;
    out.cardLink = links.first();
    share(links.first());
    if (out.activityId.isEmpty() && out.venueId.isEmpty()) out.liveLink = links.first();
    return out;
  }
  const models::MessageLinkPreview& stored = *message.linkPreview;
  const QString activity = stored.activityId.value_or(QString()).trimmed();
  if (!activity.isEmpty()) {
    out.activityId = activity;
    out.cardLink = stored.url.trimmed();
    return out;
  }
  share(stored.url);
  const bool own = !out.venueId.isEmpty() || !out.activityId.isEmpty();
  if (own) out.cardLink = stored.url.trimmed();
  // The sender wrote the stored preview: its links are checked as if they were fetched here.
  if (!own && ChatLinkPreview::fromMessage(stored).hasVisual() &&
      ChatLinkPreviewService::storedPreviewIsSafe(stored))
    out.preview = stored;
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

QVariantMap previewCard(const ChatLinkPreview& preview) {
  if (!preview.hasVisual()) return {};
  const QString site = preview.siteName.trimmed();
  return {{QStringLiteral("url"), preview.url},
          {QStringLiteral("title"), preview.title.trimmed()},
          {QStringLiteral("description"), preview.description.trimmed()},
          {QStringLiteral("imageUrl"), preview.imageUrl.trimmed()},
          {QStringLiteral("site"), site.isEmpty() ? fallbackSite(preview.url) : site},
          // The page's own name only (the draft's strip shows no host in its place).
          {QStringLiteral("siteName"), site},
          {QStringLiteral("playBadge"), showsPlayBadge(preview.url)}};
}

}  // namespace mrv::chat
