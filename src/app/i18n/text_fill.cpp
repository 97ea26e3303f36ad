/*
 * Fills placeholders in one pass over the source text, copying the stretches between them into a
 * new string. In both functions `from` marks the first character not yet copied, and searching
 * only the source keeps inserted values from being expanded.
 */
#include "app/i18n/text_fill.h"

namespace mrv {
namespace {

bool isNameChar(QChar c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         c == u'_';
}

}  // namespace

QString fillArgs(const QString& text, const QStringList& args) {
  if (args.isEmpty()) return text;
  static const QString kPlaceholder = QStringLiteral("%s");
  QString filled;
  filled.reserve(text.size());
  qsizetype from = 0;
  for (const QString& arg : args) {
    const qsizetype at = text.indexOf(kPlaceholder, from);
    if (at < 0) break;
    filled.append(QStringView(text).sliced(from, at - from)).append(arg);
    from = at + kPlaceholder.size();
  }
  filled.append(QStringView(text).sliced(from));
  return filled;
}

QString fillParams(const QString& text, const QHash<QString, QString>& params) {
  if (params.isEmpty()) return text;
  QString filled;
  filled.reserve(text.size());
  qsizetype from = 0;
  for (qsizetype at = text.indexOf(u'@'); at >= 0; at = text.indexOf(u'@', at + 1)) {
    qsizetype end = at + 1;
    while (end < text.size() && isNameChar(text[end])) ++end;
    const auto value = params.constFind(text.sliced(at + 1, end - at - 1));
    // Skipping leaves `from` where it was, so a lone "@" or an unknown name is copied along with
    // the next stretch.
    if (end == at + 1 || value == params.constEnd()) continue;
    filled.append(QStringView(text).sliced(from, at - from)).append(*value);
    from = end;
    // The loop adds one, so the search resumes exactly at `end`: in "@a@b" the second placeholder
    // is found at index 2.
    at = end - 1;
  }
  filled.append(QStringView(text).sliced(from));
  return filled;
}

}  // namespace mrv
