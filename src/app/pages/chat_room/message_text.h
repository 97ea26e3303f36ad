#pragma once

#include <QString>
#include <QUrl>

namespace mrv::chat {

// A member's message text as the bubble shows it: every character escaped, so that nothing a
// member types is read as markup, with web links and e-mail addresses as links (shown without
// their scheme) and line breaks kept.
QString messageRichText(const QString& text);

// Whether a link from a message may be opened: http, https and mailto only.
bool isOpenableMessageLink(const QUrl& url);

}  // namespace mrv::chat
