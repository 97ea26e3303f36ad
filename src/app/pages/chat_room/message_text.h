#pragma once

#include <QString>
#include <QUrl>
#include <optional>

#include <QVariantMap>

#include "app/models/message.h"

namespace mrv {
struct ChatLinkPreview;
}

namespace mrv::chat {

// A member's message text as the bubble shows it: every character escaped, so that nothing a
// member types is read as markup, with web links and e-mail addresses as links (shown without
// their scheme) and line breaks kept; mentions are isolated so that a name in another script does
// not set the direction of the whole text.
QString messageRichText(const QString& text);

// Whether a link from a message may be opened: http, https and mailto only.
bool isOpenableMessageLink(const QUrl& url);

// The link of a text that gets a card: its first web link; empty when it has none.
QString firstWebLink(const QString& text);
// The text as the bubble shows it, its white space tidied: without the app's own link whose card
// stands under the bubble instead (`cardLink`, see MessageShares).
QString withoutOwnShareLinks(const QString& text, const QString& cardLink);

// What a text or a reply shows besides its words: the stored preview of a foreign page inside the
// bubble, and the live card of an activity or a venue that it shares under the bubble.
// A stored preview is shown only when its links would be fetched here; a text without one
// resolves its foreign link live (`liveLink`).
struct MessageShares {
  std::optional<models::MessageLinkPreview> preview;
  QString activityId;
  QString venueId;
  QString liveLink;
  // The link whose card stands under the bubble (own or foreign); empty when none does.
  QString cardLink;
};
MessageShares messageShares(const models::Message& message);

// A preview card's site line when the page gave no site name: the host without "www.".
QString fallbackSite(const QString& url);
// Video pages get a play badge on their picture.
bool showsPlayBadge(const QString& url);
// A preview's card for the views: url, title, description, imageUrl, site (the host when the
// page gave no name), siteName (the page's own only), playBadge; empty
// when there is nothing to show.
QVariantMap previewCard(const ChatLinkPreview& preview);

}  // namespace mrv::chat
