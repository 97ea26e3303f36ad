/*
 * Checks the icon catalogue against itself, its bundled pictures and the icon font, then the
 * functions that read it. The catalogue's order carries meaning: the first fifteen entries can be
 * chosen and line up by index with the scenes, while the entries after them are aliases. Because
 * of that, moving or inserting an entry breaks several expectations at once. Lookup by tag, the
 * choice of slot and the trimming of a row are tried with plain values, so no window or page is
 * needed.
 */
#include "app/components/describe_icon.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QRawFont>

#include "app/theme/fonts.h"

namespace mrv {
namespace {

// The catalogue is one flat list whose position decides the role of an entry, so the sizes are
// asserted before anything is indexed. A new choosable tag has to go in before the aliases and
// needs a scene at the same index, along with a change to the counts here.
TEST(DescribeIconCatalogueTest, ChoosableTagsFirstAliasesLastEveryGlyphInTheFont) {
  const QList<DescribeIconEntry>& all = kDescribeIcons();
  ASSERT_EQ(all.size(), 19);
  QStringList tags;
  for (const DescribeIconEntry& e : all) tags.append(e.tag);
  EXPECT_EQ(tags.mid(0, 15), (QStringList{"Outdoor", "Music", "Arts", "Drinks", "Coffee",
                                          "Shopping", "Movies", "Games", "Explore", "Food", "Ideas",
                                          "Meditation", "Social", "Kids", "Pets"}));
  for (const QString& tag : tags.mid(0, 15)) EXPECT_FALSE(kDescribeIconAliases().contains(tag));
  for (const QString& tag : tags.mid(15)) EXPECT_TRUE(kDescribeIconAliases().contains(tag));
  for (const DescribeIconEntry& e : all) EXPECT_EQ(e.texts.size(), 4) << e.tag.toStdString();

  // The scenes are the choosable tags, in order.
  const QList<DescribeIconScene>& scenes = kDescribeIconScenes();
  ASSERT_EQ(scenes.size(), 15);
  for (qsizetype i = 0; i < scenes.size(); ++i) EXPECT_EQ(scenes[i].tag, tags[i]);
  EXPECT_EQ(scenes.first().image, "qrc:/marovine/describe_icon_scenes/outdoor.jpg");
  EXPECT_EQ(scenes.last().image, "qrc:/marovine/describe_icon_scenes/pets.jpg");
  // Every scene has its picture, and it is one.
  for (const DescribeIconScene& scene : scenes) {
    // QImage reads a resource under a path that starts with ":/", not under a qrc URL, so the
    // first three characters are cut: "qrc:/marovine/..." becomes ":/marovine/...". A missing or
    // undecodable picture gives a null image.
    EXPECT_FALSE(QImage(scene.image.mid(3)).isNull()) << scene.image.toStdString();
  }
  // An entry's four texts are split for its scene: the first is the label and the other three are
  // the examples.
  EXPECT_EQ(scenes[1].label, all[1].texts[0]);
  EXPECT_EQ(scenes[1].examples, all[1].texts.mid(1));

  // The font has to be loaded before it is asked for by family name. Otherwise Qt would substitute
  // another font and the glyph checks would be about that one.
  ASSERT_TRUE(fonts::ensureLoaded());
  QFont iconFont(QStringLiteral("Material Symbols Outlined"));
  iconFont.setPixelSize(24);
  const QRawFont icons = QRawFont::fromFont(iconFont);
  for (const DescribeIconEntry& e : all)
    EXPECT_TRUE(icons.supportsCharacter(static_cast<uint>(e.glyph))) << e.tag.toStdString();
  EXPECT_TRUE(icons.supportsCharacter(0xE5D3u)) << "the more mark";
}

TEST(DescribeIconCatalogueTest, AliasesBorrowAndUnknownTagsFallBack) {
  const auto entry = [](const char* tag) {
    for (const DescribeIconEntry& e : kDescribeIcons()) {
      if (e.tag == QLatin1String(tag)) return e;
    }
    // A tag that is not in the catalogue gives an empty entry, so a misspelt tag fails the
    // comparison instead of ending the test.
    return DescribeIconEntry{};
  };
  EXPECT_EQ(entry("Travel").glyph, entry("Arts").glyph);
  EXPECT_EQ(entry("Travel").texts, entry("Arts").texts);
  EXPECT_EQ(entry("Hangout").texts, entry("Ideas").texts);
  EXPECT_EQ(entry("Indoor").texts, entry("Meditation").texts);
  EXPECT_EQ(entry("Party").texts, entry("Social").texts);
  EXPECT_EQ(iconDataForTag("Hangout"), 0xE0C8) << "its own pin, not the fallback";
  // Tags are matched whole and with their case, so "outdoor" and "MUSIC" are as unknown as
  // "Skiing". All of them get the glyph of Outdoor.
  for (const char* unknown : {"outdoor", "", "Skiing", "MUSIC"})
    EXPECT_EQ(iconDataForTag(QString::fromUtf8(unknown)), entry("Outdoor").glyph) << unknown;
}

TEST(DescribeIconCatalogueTest, SlotsAndRows) {
  // The place flag outranks the comparison with the main tag: the same pair gives place with the
  // flag and main without it. An empty main tag and an absent one both leave the icon secondary.
  EXPECT_EQ(describeIconSlotFor("Music", QStringLiteral("Music"), true), DescribeIconSlot::place);
  EXPECT_EQ(describeIconSlotFor("Music", QStringLiteral("Music")), DescribeIconSlot::main);
  EXPECT_EQ(describeIconSlotFor("Music", QString()), DescribeIconSlot::secondary);
  EXPECT_EQ(describeIconSlotFor("Music", std::nullopt), DescribeIconSlot::secondary);
  EXPECT_EQ(toString(DescribeIconSlot::place), "DescribeIconSlot.place");

  struct Row {
    const char* what;
    QString main;
    QStringList secondary;
    bool collapse;
    qsizetype shown;
    bool more;
  };
  // These are the five secondary tags that make six together with a main one. Six is the most a
  // collapsed row shows: with "F" added there are seven, so six are shown and more is set, while
  // exactly six need no more mark.
  const QStringList six{"A", "B", "C", "D", "E"};
  const QList<Row> rows = {
      {"nothing", "", {}, true, 0, false},
      {"empty texts are dropped first", "Food", {"", "Pets"}, false, 2, false},
      {"no main tag", "", {"Pets"}, false, 1, false},
      {"seven collapsed", "Food", six + QStringList{"F"}, true, 6, true},
      {"six collapsed", "Food", six, true, 6, false},
      {"seven in full", "Food", six + QStringList{"F"}, false, 7, false},
  };
  for (const Row& row : rows) {
    const DescribeIconsRow r = describeIconsRow(row.main, row.secondary, row.collapse);
    EXPECT_EQ(r.tags.size(), row.shown) << row.what;
    EXPECT_EQ(r.more, row.more) << row.what;
  }
}

}  // namespace
}  // namespace mrv
