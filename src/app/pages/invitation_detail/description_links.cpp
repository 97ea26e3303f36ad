/*
 * Turns plain text into markup in one pass over the address matches: the text between links is
 * escaped piece by piece, and a match becomes a link only if isOpenableDescriptionLink accepts its
 * target.
 */
#include "description_links.h"

#include <QRegularExpression>
#include <QUrl>

namespace mrv {
namespace {

// Web addresses with a scheme or starting "www.", and e-mail addresses. Whatever scheme a text
// names besides http and https stays plain text.
const QRegularExpression& addressPattern() {
  static const QRegularExpression pattern(
      QStringLiteral(
          R"((?:https?://|www\.)[^\s<>"']+|[A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})"),
      QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

}  // namespace

bool isOpenableDescriptionLink(const QString& target) {
  const QUrl url(target, QUrl::StrictMode);
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  // A mailto target has no host; its address is the path.
  if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
  return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

QString linkifyDescription(const QString& text) {
  QString out;
  qsizetype done = 0;
  auto matches = addressPattern().globalMatch(text);
  while (matches.hasNext()) {
    const auto match = matches.next();
    QString address = match.captured();
    while (address.endsWith(QLatin1Char('.'))) address.chop(1);
    if (address.isEmpty()) continue;
    const bool email = !address.contains(QLatin1String("://")) &&
                       !address.startsWith(QLatin1String("www."), Qt::CaseInsensitive);
    QString target = address;
    QString shown = address;
    if (email) {
      target = QStringLiteral("mailto:") + address;
    } else if (address.startsWith(QLatin1String("www."), Qt::CaseInsensitive)) {
      target = QStringLiteral("https://") + address;
    } else {
      shown = address.mid(address.indexOf(QLatin1String("://")) + 3);
    }
    // The position in done stays put, so the skipped match goes out as escaped plain text with the
    // next piece.
    if (!isOpenableDescriptionLink(target)) continue;
    out += text.mid(done, match.capturedStart() - done).toHtmlEscaped();
    // Both values go in with one arg call: an encoded target may hold %2F, which a second call
    // would take for a place marker.
    out += QStringLiteral("<a href=\"%1\">%2</a>")
               .arg(QString::fromLatin1(QUrl(target).toEncoded()).toHtmlEscaped(),
                    shown.toHtmlEscaped());
    // Counts the shortened address: a match of 15 characters at 10 that ends in one full stop
    // gives 24, and the stop goes out with the plain text after it.
    done = match.capturedStart() + address.size();
  }
  out += text.mid(done).toHtmlEscaped();
  // Must follow the escaping, which would turn these tags into visible text.
  out.replace(QLatin1Char('\n'), QLatin1String("<br>"));
  return out;
}

}  // namespace mrv
