/*
 * Finds mentions with one pattern and copies the text around them, adding isolate marks; the
 * direction test works on that marked copy.
 */
#include "app/utils/mention_isolation.h"

#include <QRegularExpression>

namespace mrv {

QList<std::pair<qsizetype, qsizetype>> mentionSpans(const QString& text) {
  // The lookbehind demands white space or the text's start before "@", so "a@b" has no match.
  static const QRegularExpression mention(QStringLiteral(R"((?<!\S)@[^\s@]+)"));
  QList<std::pair<qsizetype, qsizetype>> spans;
  auto matches = mention.globalMatch(text);
  while (matches.hasNext()) {
    const QRegularExpressionMatch m = matches.next();
    spans.append({m.capturedStart(), m.capturedEnd()});
  }
  return spans;
}

QString withIsolatedMentions(const QString& text) {
  QString out;
  // Room for four mentions at two marks each; more just grow the string.
  out.reserve(text.size() + 8);
  qsizetype at = 0;
  for (const auto& [start, end] : mentionSpans(text)) {
    out += QStringView(text).mid(at, start - at);
    out += QChar(0x2068);
    out += QStringView(text).mid(start, end - start);
    out += QChar(0x2069);
    at = end;
  }
  out += QStringView(text).mid(at);
  return out;
}

bool readsRightToLeft(const QString& text) {
  return withIsolatedMentions(text).isRightToLeft();
}

}  // namespace mrv
