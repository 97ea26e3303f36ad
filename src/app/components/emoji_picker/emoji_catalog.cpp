/*
 * Parses the emoji test file into per-category lists and answers lookups, word searches and
 * skin-tone queries from them. Parsing is a single pass that depends on the file's order: a group
 * header sets the category for the lines after it, and a base emoji has to come before its toned
 * forms. Two hashes tie the lists together, one leading from a toned form to its base and the
 * other from a base to its category and index. The shared catalogue is handed out as const, so its
 * readers cannot change it.
 */
#include "emoji_catalog.h"

#include <QFile>
#include <QRegularExpression>
#include <QtDebug>

namespace mrv {
namespace {

// The file's groups as the picker's categories; the "Component" group (bare skin tones and hair
// parts) is no emoji to pick.
int categoryOfGroup(QStringView group) {
  static const std::pair<const char*, int> kGroups[] = {
      {"Smileys & Emotion", EmojiCatalog::Smileys},
      {"People & Body", EmojiCatalog::People},
      {"Animals & Nature", EmojiCatalog::Animals},
      {"Food & Drink", EmojiCatalog::Food},
      {"Travel & Places", EmojiCatalog::Travel},
      {"Activities", EmojiCatalog::Activities},
      {"Objects", EmojiCatalog::Objects},
      {"Symbols", EmojiCatalog::Symbols},
      {"Flags", EmojiCatalog::Flags},
  };
  for (const auto& [name, category] : kGroups) {
    if (group == QLatin1String(name)) return category;
  }
  // A negative category makes the parser skip the lines that follow, until a header of a known
  // group.
  return -1;
}

// The five code points U+1F3FB to U+1F3FF are Unicode's skin-tone modifiers, from light to dark.
bool isToneModifier(char32_t codePoint) {
  return codePoint >= 0x1F3FB && codePoint <= 0x1F3FF;
}

}  // namespace

EmojiCatalog EmojiCatalog::parse(const QString& text) {
  EmojiCatalog catalog;
  int category = -1;
  // "1F44B 1F3FB ; fully-qualified # 👋🏻 E1.0 waving hand: light skin tone"
  static const QRegularExpression kLine(
      QStringLiteral(R"(^([0-9A-F ]+?)\s*;\s*fully-qualified\s*#\s*\S+\s+E\d+\.\d+\s+(.+)$)"));
  static const QString kGroup = QStringLiteral("# group: ");
  // Toned forms find their base by name, because the code points need not match once the modifier
  // is removed: a base may carry a variation selector that its toned forms lack.
  QHash<QString, QString> baseByName;
  for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
    if (line.startsWith(kGroup)) {
      category = categoryOfGroup(line.mid(kGroup.size()).trimmed());
      continue;
    }
    if (category < 0 || line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    const QRegularExpressionMatch match = kLine.match(line);
    if (!match.hasMatch()) continue;
    QList<char32_t> codePoints;
    int tones = 0;
    for (const QStringView hex :
         match.capturedView(1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      bool ok = false;
      const auto codePoint = static_cast<char32_t>(hex.toUInt(&ok, 16));
      if (!ok) break;
      codePoints.append(codePoint);
      if (isToneModifier(codePoint)) ++tones;
    }
    const QString emoji = QString::fromUcs4(codePoints.constData(), codePoints.size());
    const QString name = match.captured(2).trimmed().toLower();
    if (tones == 0) {
      // The size before the append is the index the emoji is about to get, so this line has to
      // stay ahead of the append.
      catalog.m_place.insert(emoji, {category, catalog.m_categories[category].size()});
      catalog.m_categories[category].append(Emoji{emoji, name, {}});
      baseByName.insert(name, emoji);
      continue;
    }
    // One tone of a one-person emoji ("waving hand: light skin tone"); emojis of two people in
    // two tones are not offered as variants.
    const qsizetype colon = name.lastIndexOf(QLatin1String(": "));
    // "waving hand: light skin tone" passes and yields the base name "waving hand". A comma after
    // the last colon means further attributes besides the tone, so such a name is left out.
    if (tones != 1 || colon < 0 || name.indexOf(QLatin1Char(','), colon) >= 0) continue;
    const QString base = baseByName.value(name.left(colon));
    const auto place = catalog.m_place.constFind(base);
    if (base.isEmpty() || place == catalog.m_place.cend()) continue;
    // Tones are appended in file order, and the picker shows them in that same order.
    catalog.m_categories[place->first][place->second].tones.append(emoji);
    catalog.m_baseOfTone.insert(emoji, base);
  }
  return catalog;
}

std::shared_ptr<const EmojiCatalog> EmojiCatalog::shipped() {
  // Built once, on whichever thread asks first; every later reader gets the same catalogue.
  static const std::shared_ptr<const EmojiCatalog> catalog = [] {
    QFile file(QStringLiteral(":/marovine/emoji/emoji-test.txt"));
    if (!file.open(QIODevice::ReadOnly)) {
      qWarning() << "emoji picker: no emoji list in the app";
      // The empty catalogue is kept as well: the file is not tried again while the process runs,
      // and searches and categories come back empty.
      return std::make_shared<const EmojiCatalog>();
    }
    return std::make_shared<const EmojiCatalog>(parse(QString::fromUtf8(file.readAll())));
  }();
  return catalog;
}

const QList<EmojiCatalog::Emoji>& EmojiCatalog::category(Category category) const {
  return m_categories[category];
}

QList<EmojiCatalog::Emoji> EmojiCatalog::search(const QString& query, int limit) const {
  const QStringList words = query.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  QList<Emoji> found;
  if (words.isEmpty()) return found;
  for (const QList<Emoji>& emojis : m_categories) {
    for (const Emoji& emoji : emojis) {
      bool all = true;
      // Each word may match anywhere in the name, even inside a longer word: "hand wav" finds
      // "waving hand".
      for (const QString& word : words) all = all && emoji.name.contains(word);
      if (!all) continue;
      found.append(emoji);
      if (found.size() >= limit) return found;
    }
  }
  return found;
}

QStringList EmojiCatalog::tonesOf(const QString& emoji) const {
  // A toned form is first swapped for its base; anything else is looked up as it is, and an
  // unknown emoji ends in the empty list.
  const QString base = m_baseOfTone.value(emoji, emoji);
  const auto place = m_place.constFind(base);
  if (place == m_place.cend()) return {};
  return m_categories[place->first].at(place->second).tones;
}

// Counts base forms only; the tones stored inside them are not added.
qsizetype EmojiCatalog::size() const {
  qsizetype total = 0;
  for (const QList<Emoji>& emojis : m_categories) total += emojis.size();
  return total;
}

}  // namespace mrv
