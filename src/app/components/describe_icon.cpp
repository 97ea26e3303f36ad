/*
 * Turns one table of activity tags into the lists, glyphs and icon rows that views draw. The entry
 * list adds translated texts to the table's rows, and the scene list is made from the entries
 * without the aliases, so asking for scenes first builds the entries too. Both lists are built
 * once and keep the texts of that moment, while a glyph lookup reads the table directly and needs
 * no translation. The slot and row functions work on the tags they are given and keep no state.
 */
#include "app/components/describe_icon.h"

#include "app/i18n/translator.h"

namespace mrv {
namespace {

constexpr int kMaxCollapsedIcons = 6;

struct Source {
  const char* tag;
  int glyph;
  const char* textKey;  // the label key; the examples are it followed by 1, 2 and 3
};

// Glyphs of the shipped Material Symbols Outlined font.
constexpr Source kSources[] = {
    {"Outdoor", 0xE407, "outdoor"},        // nature_people
    {"Music", 0xE405, "music"},            // music_note
    {"Arts", 0xE40A, "arts"},              // palette
    {"Drinks", 0xF1F3, "drinks"},          // sports_bar
    {"Coffee", 0xEFEF, "coffee"},          // coffee
    {"Shopping", 0xF1CC, "shopping"},      // shopping_bag
    {"Movies", 0xE02C, "movies"},          // movie
    {"Games", 0xEA28, "games"},            // sports_esports
    {"Explore", 0xE2DB, "explore"},        // travel_explore
    {"Food", 0xE56C, "food"},              // restaurant
    {"Ideas", 0xE0F0, "ideas"},            // lightbulb
    {"Meditation", 0xEB4C, "meditation"},  // spa
    {"Social", 0xEA1D, "social"},          // emoji_people
    {"Kids", 0xEB42, "kids"},              // child_friendly
    {"Pets", 0xE91D, "pets"},              // pets
    // Aliases.
    {"Travel", 0xE40A, "arts"},        // palette, as Arts
    {"Hangout", 0xE0C8, "ideas"},      // location_on
    {"Indoor", 0xE88A, "meditation"},  // home
    {"Party", 0xEA65, "social"},       // celebration
};

}  // namespace

// These names must match the tags of the alias rows letter for letter: an alias row not listed
// here would turn up among the choosable scenes.
const QSet<QString>& kDescribeIconAliases() {
  static const QSet<QString> aliases{QStringLiteral("Travel"), QStringLiteral("Hangout"),
                                     QStringLiteral("Indoor"), QStringLiteral("Party")};
  return aliases;
}

const QList<DescribeIconEntry>& kDescribeIcons() {
  static const QList<DescribeIconEntry> entries = [] {
    QList<DescribeIconEntry> out;
    for (const Source& s : kSources) {
      const QString key = QString::fromLatin1(s.textKey);
      // The key "music" gives the label, and "music1", "music2" and "music3" give the examples;
      // the scene list relies on this order.
      out.append({QString::fromLatin1(s.tag),
                  s.glyph,
                  {tr(key), tr(key + QLatin1Char('1')), tr(key + QLatin1Char('2')),
                   tr(key + QLatin1Char('3'))}});
    }
    return out;
  }();
  return entries;
}

const QList<DescribeIconScene>& kDescribeIconScenes() {
  static const QList<DescribeIconScene> scenes = [] {
    QList<DescribeIconScene> out;
    for (const DescribeIconEntry& e : kDescribeIcons()) {
      if (kDescribeIconAliases().contains(e.tag)) continue;
      // Text 0 is the label and texts 1 to 3 are the examples; the tag "Music" leads to the
      // picture "music.jpg".
      out.append({e.tag, e.texts.at(0), e.glyph, e.texts.mid(1),
                  QStringLiteral("qrc:/marovine/describe_icon_scenes/") + e.tag.toLower() +
                      QStringLiteral(".jpg")});
    }
    return out;
  }();
  return scenes;
}

int iconDataForTag(const QString& tag) {
  for (const Source& s : kSources) {
    if (tag == QLatin1String(s.tag)) return s.glyph;
  }
  // The fallback is whatever row stands first, so putting another tag at the top of the table
  // changes the glyph of unknown tags.
  return kSources[0].glyph;
}

QString toString(DescribeIconSlot slot) {
  switch (slot) {
    case DescribeIconSlot::main:
      return QStringLiteral("DescribeIconSlot.main");
    case DescribeIconSlot::secondary:
      return QStringLiteral("DescribeIconSlot.secondary");
    case DescribeIconSlot::place:
      return QStringLiteral("DescribeIconSlot.place");
  }
  return {};
}

DescribeIconSlot describeIconSlotFor(const QString& tag, const std::optional<QString>& mainTag,
                                     bool isVenue) {
  // Tested first, so a venue gets the place slot even when its tag equals the main tag.
  if (isVenue) return DescribeIconSlot::place;
  if (mainTag && !mainTag->isEmpty() && *mainTag == tag) return DescribeIconSlot::main;
  return DescribeIconSlot::secondary;
}

DescribeIconsRow describeIconsRow(const QString& mainTag, const QStringList& secondaryTags,
                                  bool collapse) {
  DescribeIconsRow row;
  for (const QString& tag : QStringList{mainTag} + secondaryTags) {
    if (!tag.isEmpty()) row.tags.append(tag);
  }
  // Empty texts are already gone and take up no place: seven tags of which one is empty give six
  // icons and no mark, seven real ones give six icons and the mark.
  if (collapse && row.tags.size() > kMaxCollapsedIcons) {
    row.tags = row.tags.mid(0, kMaxCollapsedIcons);
    row.more = true;
  }
  return row;
}

}  // namespace mrv
