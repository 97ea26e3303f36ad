/*
 * Swaps the placeholders in a text for numbered markers, puts them back after translation and
 * checks that none was lost or added. The number in a marker is the index into the list that
 * protect() fills, so restore() needs that same list.
 */
#include "platform/functions/locale_pack_placeholders.h"

#include <QRegularExpression>

namespace mrv::platform::functions {
namespace {

const QRegularExpression& placeholderPattern() {
  // Word characters are ASCII letters, digits and "_", as in the texts' own placeholders.
  static const QRegularExpression pattern(QStringLiteral("%s|@\\w+|\\{\\w+\\}"));
  return pattern;
}

const QRegularExpression& markerPattern() {
  static const QRegularExpression pattern(QStringLiteral("\\x{27E6}\\s*(\\d+)\\s*\\x{27E7}"));
  return pattern;
}

}  // namespace

// "Hi @name, %s" becomes "Hi ⟦0⟧, ⟦1⟧" with "@name" and "%s" found. A repeated placeholder gets a
// new number each time. `found` may be null and is appended to, not cleared, so pass an empty
// list.
QString LocalePackPlaceholders::protect(const QString& text, QStringList* found) {
  QString result;
  qsizetype from = 0;
  qsizetype number = 0;
  for (auto it = placeholderPattern().globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    result += text.mid(from, match.capturedStart() - from);
    result += QChar(0x27E6) + QString::number(number++) + QChar(0x27E7);
    if (found) found->append(match.captured());
    from = match.capturedEnd();
  }
  result += text.mid(from);
  return result;
}

QString LocalePackPlaceholders::restore(const QString& text, const QStringList& placeholders) {
  QString result;
  qsizetype from = 0;
  for (auto it = markerPattern().globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    result += text.mid(from, match.capturedStart() - from);
    bool ok = false;
    const qsizetype number = match.captured(1).toLongLong(&ok);
    // Markers may come back in another order, as the number alone decides. One too large for the
    // integer type fails to convert and stays as it is.
    result += ok && number < placeholders.size() ? placeholders[number] : match.captured();
    from = match.capturedEnd();
  }
  result += text.mid(from);
  return result;
}

QStringList LocalePackPlaceholders::placeholders(const QString& text) {
  QStringList found;
  for (auto it = placeholderPattern().globalMatch(text); it.hasNext();)
    found.append(it.next().captured());
  // Sorting lets a translation reorder placeholders, while repeats still count: "%s %s" does not
  // match "%s".
  found.sort();
  return found;
}

bool LocalePackPlaceholders::sameTokens(const QString& english, const QString& translated) {
  return placeholders(english) == placeholders(translated) &&
         !markerPattern().match(translated).hasMatch();
}

}  // namespace mrv::platform::functions
