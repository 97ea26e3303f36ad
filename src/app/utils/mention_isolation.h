#pragma once

#include <QList>
#include <QString>
#include <utility>

namespace mrv {

// Where the mentions of `text` stand, each as [start, end): "@" and a name at the start of a word,
// up to the next white space or "@" (so that an e-mail address is no mention).
QList<std::pair<qsizetype, qsizetype>> mentionSpans(const QString& text);

// `text` with each mention set apart in Unicode isolates (U+2068 ... U+2069), so that a name in
// another script does not turn the whole text around: "@بلال bring your kite!" stays left to
// right, and the words around the name decide the direction. Only shown text gets them; the
// stored text stays as its sender wrote it.
QString withIsolatedMentions(const QString& text);

// Whether `text` reads right to left as shown, its mentions isolated: its first strong character
// outside a mention decides.
bool readsRightToLeft(const QString& text);

}  // namespace mrv
