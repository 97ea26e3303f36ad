/*
 * Reads a tab-separated language table from the app's resources once, and answers lookups by tag,
 * by English name and by free text. Lookups scan the entries in file order, so for the
 * single-result ones the earlier row wins when two would fit. Queries are trimmed and lower-cased
 * before comparison, and a blank query finds nothing.
 */
#include "app/i18n/language_catalog.h"

#include <QFile>
#include <QtDebug>
#include <algorithm>

namespace mrv {
namespace {

constexpr auto kCatalogFile = ":/languages/catalog.tsv";
constexpr qsizetype kCatalogColumns = 8;

std::optional<QString> catalogCell(const QString& text) {
  // A lone "-" marks a cell without a value; an empty cell is returned as an empty string, not as
  // none.
  if (text == QLatin1String("-")) return std::nullopt;
  return text;
}

// The file is compiled in, so a file that cannot be read is a fault of the build: it is reported
// and the catalogue stays empty.
QList<LanguageEntry> readCatalog() {
  QFile file(QString::fromLatin1(kCatalogFile));
  if (!file.open(QIODevice::ReadOnly)) {
    qCritical().noquote() << "language catalogue missing:" << kCatalogFile;
    return {};
  }
  QList<LanguageEntry> entries;
  const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
  for (const QString& line : lines) {
    // Splitting a file that ends in a newline leaves an empty last piece, which is skipped here
    // along with blank lines and "#" lines.
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    const QStringList cells = line.split(QLatin1Char('\t'));
    // The fixed indexes up to `cells[7]` below rely on this check; a row with another count is
    // reported and dropped, and reading goes on.
    if (cells.size() != kCatalogColumns) {
      qCritical().noquote() << "language catalogue row unreadable:" << line;
      continue;
    }
    // The columns are code, pack tag, built-in locale, then the English, native, Chinese, Russian
    // and Spanish names; the second, third and last two may be "-".
    LanguageEntry entry{.code = cells[0],
                        .englishName = cells[3],
                        .nativeName = cells[4],
                        .chineseName = cells[5],
                        .packTag = catalogCell(cells[1])};
    if (const auto locale = catalogCell(cells[2]))
      entry.builtInLocale = TranslationLocale::fromName(*locale);
    entry.russian = catalogCell(cells[6]).value_or(entry.englishName);
    entry.spanish = catalogCell(cells[7]).value_or(entry.englishName);
    entries.append(std::move(entry));
  }
  return entries;
}

QString foldedQuery(const QString& text) {
  return text.trimmed().toLower();
}

}  // namespace

TranslationLocale LanguageEntry::locale() const {
  if (builtInLocale) return *builtInLocale;
  return {tag(), QString()};
}

bool LanguageEntry::matches(const QString& query) const {
  const QString wanted = foldedQuery(query);
  if (wanted.isEmpty()) return false;
  return englishName.toLower().contains(wanted) || nativeName.toLower().contains(wanted) ||
         chineseName.contains(wanted) || russian.toLower().contains(wanted) ||
         spanish.toLower().contains(wanted) || code.toLower() == wanted ||
         tag().toLower() == wanted;
}

const QList<LanguageEntry>& LanguageCatalog::entries() {
  // The list is built at the first call and never changed afterwards, so the entry pointers that
  // `byTag` and `search` hand out stay valid for the run.
  static const QList<LanguageEntry> catalog = readCatalog();
  return catalog;
}

const LanguageEntry* LanguageCatalog::byTag(const std::optional<QString>& tag) {
  if (!tag) return nullptr;
  const QString wanted = foldedQuery(*tag);
  if (wanted.isEmpty()) return nullptr;
  for (const LanguageEntry& entry : entries()) {
    // Either form finds the entry: with code "tl" and pack tag "fil", both "TL" and " fil " lead
    // to the same row.
    if (entry.tag().toLower() == wanted || entry.code.toLower() == wanted) return &entry;
  }
  return nullptr;
}

std::optional<QString> LanguageCatalog::codeForEnglishName(const QString& name) {
  const QString wanted = foldedQuery(name);
  if (wanted.isEmpty()) return std::nullopt;
  for (const LanguageEntry& entry : entries()) {
    const QString english = entry.englishName.toLower();
    // An English name such as "Chinese (Simplified)" is also compared as "chinese". Several rows
    // can share that short form, so their order in the file decides which code is returned.
    if (english == wanted || english.section(QStringLiteral(" ("), 0, 0) == wanted)
      return entry.code;
  }
  return std::nullopt;
}

QList<const LanguageEntry*> LanguageCatalog::search(const QString& query) {
  const QString wanted = foldedQuery(query);
  if (wanted.isEmpty()) return {};
  QList<std::pair<int, const LanguageEntry*>> ranked;
  for (const LanguageEntry& entry : entries()) {
    if (!entry.matches(wanted)) continue;
    // Rank 0 is for names that start with the query. A hit inside a name, or one by Russian or
    // Spanish name, code or tag alone, gets rank 1 and comes after them.
    const bool starts = entry.englishName.toLower().startsWith(wanted) ||
                        entry.nativeName.toLower().startsWith(wanted) ||
                        entry.chineseName.startsWith(wanted);
    ranked.append({starts ? 0 : 1, &entry});
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    // Within a rank the order is by English name, and the stable sort keeps file order for equal
    // names.
    return a.second->englishName < b.second->englishName;
  });
  QList<const LanguageEntry*> results;
  for (const auto& [rank, entry] : ranked) results.append(entry);
  return results;
}

}  // namespace mrv
