#include "message_text.h"

#include <QRegularExpression>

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

}  // namespace mrv::chat
