/*
 * Checks the translation tables built into the app against JSON layers in Qt resources and against
 * text files of agreed keys and texts. A fixture builds a fresh set of tables for each test and
 * holds the English one, which the other tables are measured against. The tests go from the names
 * and the key order, through the way two English maps are merged, to the locales and the packs
 * registered at run time. The last test uses the process-wide map instead of a fresh set, so what
 * it registers stays there.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include "app/i18n/compiled_translations.h"

namespace mrv {
namespace {

// The order matters: names() is compared with this list followed by kLanguages, and en_US must
// stay first because one test skips it by position.
const QStringList kLocales = {"en_US", "zh_CN", "zh_TW", "ja_JP", "ko_KR", "de_DE", "es_ES",
                              "fr_FR", "pt_BR", "ru_RU", "sv_SE", "fi_FI", "et_EE"};
// In the order of kLocales, with a single "zh" standing where that list has zh_CN and zh_TW.
const QStringList kLanguages = {"en", "zh", "ja", "ko", "de", "es",
                                "fr", "pt", "ru", "sv", "fi", "et"};
// The first 606 of the 1084 fixture keys come from the base map; the remaining 478 are found only
// in the second.
constexpr int kBaseKeyCount = 606;

// A file that can't be opened fails the test but doesn't stop it, since ASSERT can't be used in a
// function that returns a value; the caller then gets empty data.
QByteArray readFile(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll();
}

// Every translation key, in table order.
QStringList fixtureKeys() {
  return QString::fromUtf8(readFile(MAROVINE_TEST_FIXTURES_DIR "/i18n/translation_keys.txt"))
      .split(u'\n', Qt::SkipEmptyParts);
}

// Parses one of the JSON maps that the English table is made from. On bad data the test is marked
// failed with the parser's message and goes on with an empty table.
TranslationTable layer(const QString& file) {
  QString error;
  auto table = TranslationTable::fromJson(readFile(":/i18n/" + file + ".json"), &error);
  EXPECT_TRUE(table.has_value()) << file.toStdString() << ": " << error.toStdString();
  return table.value_or(TranslationTable{});
}

class CompiledTranslationsTest : public ::testing::Test {
 protected:
  CompiledTranslations tables = CompiledTranslations::build();
  // Declared after `tables` because members are initialised in that order and this one reads from
  // it.
  CompiledTranslations::Table english = tables.table("en_US");
};

TEST_F(CompiledTranslationsTest, HoldsTheThirteenLocalesThenTheTwelveLanguageNames) {
  EXPECT_EQ(tables.names(), kLocales + kLanguages);
  for (int i = 0; i < kLanguages.size(); ++i) {
    const QString& language = kLanguages[i];
    // Past "zh" the locale index runs one ahead: "ja" is language 2 and ja_JP is locale 3, "et" is
    // 11 and et_EE is 12.
    const QString& locale = kLocales[i < 2 ? i : i + 1];  // zh_TW has no language name
    EXPECT_EQ(tables.table(language), tables.table(locale)) << language.toStdString();
  }
  // No other name, "zh" included, may lead to the table of zh_TW.
  for (const QString& name : tables.names()) {
    if (name != "zh_TW") {
      EXPECT_NE(tables.table(name), tables.table("zh_TW")) << name.toStdString();
    }
  }
}

TEST_F(CompiledTranslationsTest, TheEnglishTableHoldsEveryKeyInTableOrder) {
  ASSERT_TRUE(english);
  const QStringList keys = fixtureKeys();
  ASSERT_EQ(keys.size(), 1084);
  EXPECT_EQ(english->keys(), keys);
  for (const QString& key : keys) EXPECT_FALSE(english->value(key).isEmpty()) << key.toStdString();
}

TEST_F(CompiledTranslationsTest, TheSecondEnglishMapIsLaidOverTheBase) {
  const TranslationTable base = layer("en_US.base");
  const TranslationTable second = layer("en_US.second");
  const QStringList keys = fixtureKeys();
  EXPECT_EQ(base.keys(), keys.first(kBaseKeyCount));

  // The base's keys keep their places; the keys only the second map has follow in its order.
  QStringList added;
  for (const QString& key : second.keys()) {
    // Keys found in both maps are skipped, as they already have their place from the base.
    if (!base.contains(key)) added.append(key);
  }
  EXPECT_EQ(added, keys.sliced(kBaseKeyCount));

  // Where both have a text, the second map's wins.
  EXPECT_EQ(base.value("accountDeletionInitiated"),
            "Your account has been permanently deleted, see you next time.");
  EXPECT_EQ(
      english->value("accountDeletionInitiated"),
      "The deletion has been initiated, all your data will be permanently deleted in 30 days, "
      "if you sign in in the next 30 days, you can keep your account and stop the deletion "
      "process");
  for (const QString& key : second.keys()) EXPECT_EQ(english->value(key), second.value(key));
  // The replaced text must not move its key: its index in the whole table is still the one it has
  // in the base.
  EXPECT_EQ(keys.indexOf("accountDeletionInitiated"),
            base.keys().indexOf("accountDeletionInitiated"));
}

TEST_F(CompiledTranslationsTest, TheEnglishTextsOfTheNamedKeysAreTheAgreedOnes) {
  const QStringList lines =
      QString::fromUtf8(readFile(MAROVINE_TEST_FIXTURES_DIR "/i18n/english_texts.tsv"))
          .split(u'\n', Qt::SkipEmptyParts);
  ASSERT_GT(lines.size(), 100);
  for (const QString& line : lines) {
    const QString key = line.section(u'\t', 0, 0);
    // Takes everything after the first tab, so a text that has tabs itself is compared whole.
    EXPECT_EQ(english->value(key), line.section(u'\t', 1)) << key.toStdString();
  }
}

TEST_F(CompiledTranslationsTest, PlaceholdersAreOnlyInTheTextsThatTakeArguments) {
  int positional = 0;
  int named = 0;
  static const QRegularExpression namedPlaceholder(QStringLiteral("@\\w+"));
  for (const QString& key : english->keys()) {
    // contains() adds 0 or 1, so texts are counted and not placeholders: "%s of %s" adds one.
    positional += english->value(key).contains("%s");
    named += english->value(key).contains(namedPlaceholder);
  }
  EXPECT_EQ(positional, 62);
  EXPECT_EQ(named, 10);
}

TEST_F(CompiledTranslationsTest, EveryLocaleIsTheEnglishTableWithItsOwnTextsLaidOver) {
  for (const QString& locale : kLocales) {
    const CompiledTranslations::Table table = tables.table(locale);
    ASSERT_TRUE(table) << locale.toStdString();
    // Equal key lists mean that a locale can neither add a key, nor drop one, nor change the
    // order.
    EXPECT_EQ(table->keys(), english->keys()) << locale.toStdString();
    EXPECT_EQ(table->value("meta_name"), "Marovine") << locale.toStdString();
  }
  // A text of the locale's own map wins, and a key its maps lack shows the English text.
  const CompiledTranslations::Table chinese = tables.table("zh_CN");
  EXPECT_EQ(chinese->value("accept"), QString::fromUtf8("同意"));                     // first map
  EXPECT_EQ(chinese->value("friendRequestActionAccept"), QString::fromUtf8("接受"));  // second map
  EXPECT_EQ(chinese->value("cancel"), "Cancel");
  // zh_CN has its own text for this key, yet zh_TW shows the English one: its gaps aren't filled
  // from the other Chinese table.
  EXPECT_EQ(tables.table("zh_TW")->value("accept"), "Accept");
  EXPECT_EQ(tables.table("de_DE")->value("versionTemplate"), "VERSION %s");
}

// Explore tells of a failed load and of an unknown distance in the member's own language.
TEST_F(CompiledTranslationsTest, ExploreFailureAndDistanceTextsAreTranslatedInEveryLocale) {
  for (const char* key : {"exploreLoadFailed", "distanceUnknown"}) {
    // Leaves out en_US, whose texts would be compared with themselves.
    for (const QString& locale : kLocales.sliced(1)) {
      const QString text = tables.table(locale)->value(key);
      EXPECT_FALSE(text.isEmpty()) << locale.toStdString() << " " << key;
      EXPECT_NE(text, english->value(key)) << locale.toStdString() << " " << key;
    }
  }
}

TEST_F(CompiledTranslationsTest, APackIsACopyOfEnglishWithItsTextsLaidOverUnderItsTag) {
  const CompiledTranslations::Table pack =
      tables.registerPack("it", TranslationTable{{"cancel", "Annulla"}, {"packOnlyKey", "Solo"}});
  ASSERT_TRUE(pack);
  EXPECT_EQ(tables.table("it"), pack);
  EXPECT_EQ(tables.names().last(), "it");
  EXPECT_EQ(pack->value("cancel"), "Annulla");
  EXPECT_EQ(pack->value("confirm"), "Confirm");
  // A key that English lacks is kept and goes to the end, after the English keys.
  EXPECT_EQ(pack->keys(), english->keys() + QStringList{"packOnlyKey"});
  EXPECT_EQ(english->value("cancel"), "Cancel");  // the English table is untouched

  // Registering a tag again replaces its table and keeps its place.
  tables.registerPack("fil", TranslationTable{{"cancel", "Kanselahin"}});
  tables.registerPack("it", TranslationTable{{"cancel", "Annulla!"}});
  // Skips the 25 built-in names. "it" was registered again after "fil" and still comes before it.
  EXPECT_EQ(tables.names().sliced(kLocales.size() + kLanguages.size()), (QStringList{"it", "fil"}));
  EXPECT_EQ(tables.table("it")->value("cancel"), "Annulla!");
}

TEST(CompiledTranslationsMapTest, IsBuiltOnceAndShowsPacksRegisteredLater) {
  CompiledTranslations& first = CompiledTranslations::map();
  EXPECT_EQ(&CompiledTranslations::map(), &first);
  // Nothing here takes the pack out again, so the tag must be one that no other test in the
  // process counts on being absent.
  first.registerPack("qa", TranslationTable{{"cancel", "Cancel (qa)"}});
  EXPECT_EQ(CompiledTranslations::map().table("qa")->value("cancel"), "Cancel (qa)");
}

}  // namespace
}  // namespace mrv
