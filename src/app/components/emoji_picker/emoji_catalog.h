#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace mrv {

// Every emoji the picker offers, read from the Unicode emoji test file (its groups, its names and
// its skin-tone variants): the base form of each fully qualified emoji in its category, and for
// an emoji of one person or hand its five skin tones.
class EmojiCatalog {
 public:
  // The picker's categories, in the order of the category bar (the recents come before them).
  enum Category { Smileys, People, Animals, Food, Travel, Activities, Objects, Symbols, Flags };
  static constexpr int kCategoryCount = 9;

  struct Emoji {
    QString text;
    QString name;       // lower case, as the file names it
    QStringList tones;  // light to dark; empty when the emoji has none
  };

  // Reads the file's text; lines that are no emoji of a category are left out.
  static EmojiCatalog parse(const QString& text);
  // The catalogue of the app's own copy of the file, read once and then kept.
  static std::shared_ptr<const EmojiCatalog> shipped();

  const QList<Emoji>& category(Category category) const;
  // The base emojis whose name holds every word of `query` (any case), in catalogue order, at
  // most `limit`.
  QList<Emoji> search(const QString& query, int limit) const;
  // The skin tones of an emoji (in its base form or one of its tones); empty when it has none.
  QStringList tonesOf(const QString& emoji) const;
  qsizetype size() const;

 private:
  QList<Emoji> m_categories[kCategoryCount];
  // A toned emoji's base, and a base's place: category and index.
  QHash<QString, QString> m_baseOfTone;
  QHash<QString, std::pair<int, qsizetype>> m_place;
};

}  // namespace mrv
