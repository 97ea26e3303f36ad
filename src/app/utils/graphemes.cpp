#include "app/utils/graphemes.h"

#include <QList>
#include <QTextBoundaryFinder>

namespace mrv {
namespace {

bool isRegionalIndicator(char32_t c) {
  return c >= 0x1F1E6 && c <= 0x1F1FF;
}

char32_t codePointAt(const QString& text, qsizetype at) {
  if (text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
    return QChar::surrogateToUcs4(text[at], text[at + 1]);
  return text[at].unicode();
}

// Where each grapheme of `text` ends, in UTF-16 offsets. Qt 6.4's finder splits a flag in two
// when it follows an emoji joined by zero-width joiners, so inside a run of regional indicators
// the pairs are counted here: a grapheme ends after every second one, and nowhere else.
QList<qsizetype> graphemeEnds(const QString& text) {
  QList<bool> ends(text.size() + 1, false);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary())
    ends[end] = true;
  qsizetype indicators = 0;
  for (qsizetype at = 0; at < text.size();) {
    const char32_t c = codePointAt(text, at);
    const qsizetype next = at + (QChar::requiresSurrogates(c) ? 2 : 1);
    if (isRegionalIndicator(c)) {
      ++indicators;
      if (next < text.size() && isRegionalIndicator(codePointAt(text, next)))
        ends[next] = indicators % 2 == 0;
    } else {
      indicators = 0;
    }
    at = next;
  }
  QList<qsizetype> out;
  for (qsizetype at = 1; at < ends.size(); ++at)
    if (ends[at]) out.append(at);
  return out;
}

}  // namespace

qsizetype graphemeCount(const QString& text) {
  return graphemeEnds(text).size();
}

QString leadingGraphemes(const QString& text, qsizetype count) {
  if (count <= 0) return {};
  const QList<qsizetype> ends = graphemeEnds(text);
  return ends.size() <= count ? text : text.left(ends.at(count - 1));
}

void GraphemeLimit::setMaximum(int maximum) {
  if (maximum == m_maximum) return;
  m_maximum = maximum;
  emit maximumChanged();
  emit changed();
}

QValidator::State GraphemeLimit::validate(QString& input, int& /*pos*/) const {
  return graphemeCount(input) <= m_maximum ? Acceptable : Invalid;
}

}  // namespace mrv
