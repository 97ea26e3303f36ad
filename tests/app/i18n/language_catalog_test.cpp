/*
 * Checks the catalog of languages a member can choose from, and the reading of a saved language
 * tag. The catalog is a fixed, ordered list whose entries carry a code, names in several languages
 * and, for the built-in ones, a locale. The tests pin entries by index, then look them up by tag
 * and by English name, and then search by typed text. Most cases stand in tables of rows, where a
 * null or empty expectation means that nothing is found.
 */
#include "app/i18n/language_catalog.h"

#include <gtest/gtest.h>

#include <QSet>

#include "app/i18n/saved_language_tag.h"

namespace mrv {
namespace {

// Keeps the order of the entries, which the ranking test depends on.
QStringList codesOf(const QList<const LanguageEntry*>& entries) {
  QStringList codes;
  for (const LanguageEntry* entry : entries) codes.append(entry->code);
  return codes;
}

TEST(LanguageCatalogTest, HoldsEveryLanguageOnceWithItsOwnNamesAndTheBuiltInsFirst) {
  const QList<LanguageEntry>& all = LanguageCatalog::entries();
  // Must be checked first: the rows below index into the list up to 236, its last place.
  ASSERT_EQ(all.size(), 237);
  QSet<QString> codes;
  for (const LanguageEntry& entry : all) {
    // The code is looked for before it is inserted, so a second entry with the same code is
    // reported by name.
    EXPECT_FALSE(codes.contains(entry.code)) << entry.code.toStdString();
    codes.insert(entry.code);
    EXPECT_FALSE(entry.nativeName.isEmpty() || entry.chineseName.isEmpty() ||
                 entry.russian.isEmpty() || entry.spanish.isEmpty())
        << entry.code.toStdString();
  }
  // The rows sit at the edges of the list's groups. Index 12 is the last with a built-in locale
  // and 13 the first without one, so an entry added or moved shifts the indexes here.
  const struct {
    int index;
    const char* code;
    const char* english;
    const char* native;
    const char* chinese;
    const char* locale;  // "" for none
  } rows[] = {
      {0, "en", "English", "English", "英语", "en_US"},
      {4, "ko", "Korean", "한국어", "韩语", "ko_KR"},
      {6, "es", "Spanish", "Español", "西班牙语", "es_ES"},
      {12, "et", "Estonian", "Eesti", "爱沙尼亚语", "et_EE"},
      {13, "af", "Afrikaans", "Afrikaans", "南非荷兰语", ""},
      {15, "am", "Amharic", "አማርኛ", "阿姆哈拉语", ""},
      {16, "ar", "Arabic", "العربية", "阿拉伯语", ""},
      {131, "zu", "Zulu", "isiZulu", "祖鲁语", ""},
      {132, "ab", "Abkhaz", "Аԥсуа", "阿布哈兹语", ""},
      {236, "quc", "K'iche'", "K'iche'", "基切语", ""},
  };
  for (const auto& row : rows) {
    const LanguageEntry& entry = all[row.index];
    EXPECT_EQ(entry.code, QString::fromUtf8(row.code)) << row.index;
    EXPECT_EQ(entry.englishName, QString::fromUtf8(row.english)) << row.code;
    EXPECT_EQ(entry.nativeName, QString::fromUtf8(row.native)) << row.code;
    EXPECT_EQ(entry.chineseName, QString::fromUtf8(row.chinese)) << row.code;
    // An entry without a built-in locale is turned into an empty name, to match the "" of its row.
    EXPECT_EQ(entry.builtInLocale ? entry.builtInLocale->name() : QString(),
              QString::fromUtf8(row.locale))
        << row.code;
  }
  EXPECT_EQ(all[0].russian, "Английский");
  EXPECT_EQ(all[0].spanish, "Inglés");
}

TEST(LanguageCatalogTest, LooksUpByTagCodeAndEnglishName) {
  const struct {
    std::optional<QString> tag;
    const char* code;  // null: no entry
  } tags[] = {
      {QStringLiteral("  ZH-cn "), "zh-CN"},
      {QStringLiteral("fil"), "tl"},
      {QStringLiteral("TL"), "tl"},
      {QStringLiteral(""), nullptr},
      {std::nullopt, nullptr},
      {QStringLiteral("xx-YY"), nullptr},
  };
  for (const auto& c : tags) {
    const LanguageEntry* entry = LanguageCatalog::byTag(c.tag);
    // A missing entry and a null expectation both become an empty string, so one comparison covers
    // found and not found.
    EXPECT_EQ(entry ? entry->code : QString(), c.code ? QString::fromLatin1(c.code) : QString())
        << c.tag.value_or(QStringLiteral("(none)")).toStdString();
  }
  // The locale's name can differ from the entry's code: the entry with code "tl" gives "fil", and
  // "pt" gives its built-in locale pt_BR.
  EXPECT_EQ(LanguageCatalog::byTag(QStringLiteral("fil"))->locale().name(), "fil");
  EXPECT_EQ(LanguageCatalog::byTag(QStringLiteral("pt"))->locale().name(), "pt_BR");

  // English names are compared without outer blanks and without regard to case; a blank or unknown
  // name gives no code.
  EXPECT_EQ(LanguageCatalog::codeForEnglishName(QStringLiteral(" Chinese ")), "zh-CN");
  EXPECT_EQ(LanguageCatalog::codeForEnglishName(QStringLiteral("chinese (traditional)")), "zh-TW");
  EXPECT_EQ(LanguageCatalog::codeForEnglishName(QStringLiteral("Kurdish")), "ku");
  EXPECT_EQ(LanguageCatalog::codeForEnglishName(QStringLiteral("  ")), std::nullopt);
  EXPECT_EQ(LanguageCatalog::codeForEnglishName(QStringLiteral("Klingon")), std::nullopt);
}

TEST(LanguageCatalogTest, SearchRanksNamesThatStartWithTheQueryFirstAndMatchesInFiveLanguages) {
  const QStringList es = codesOf(LanguageCatalog::search(QStringLiteral("  ES ")));
  // Starts with "es": Esperanto, Estonian, and Spanish through "Español", by English name.
  ASSERT_GE(es.size(), 4);
  // The order follows the English names Esperanto, Estonian, Spanish. Sorted by code, "es" would
  // come before "et".
  EXPECT_EQ(es.mid(0, 3), QStringList({"eo", "et", "es"}));
  // Only contains it, after them: Japanese ("Japanese"), Portuguese ("Portuguese").
  EXPECT_GT(es.indexOf("ja"), 2);
  // As "ja" lies beyond index 2, this also proves that "pt" was found, because a missing code
  // would have index -1.
  EXPECT_LT(es.indexOf("ja"), es.indexOf("pt"));

  const struct {
    const char* query;
    const char* found;
  } cases[] = {
      {"韩语", "ko"},          // Chinese name, as typed
      {"Китайский", "zh-CN"},  // Russian name, case aside
      {"inglés", "en"},        // Spanish name
      {"한국", "ko"},          // native name
      {"fil", "tl"},           // the pack's tag
      {"BHO", "bho"},          // the code, whole
  };
  // Only membership is checked, as a query may find other languages too.
  for (const auto& c : cases) {
    EXPECT_TRUE(codesOf(LanguageCatalog::search(QString::fromUtf8(c.query)))
                    .contains(QString::fromLatin1(c.found)))
        << c.query;
  }
  // Blanks and words of no language find nothing.
  EXPECT_TRUE(LanguageCatalog::search(QStringLiteral("   ")).isEmpty());
  EXPECT_TRUE(LanguageCatalog::search(QStringLiteral("qqqq")).isEmpty());
}

// Only the language and the region are kept: "zh-Hant-TW" loses its script and reads as zh_TW,
// "sr-Latn" as plain "sr". A tag with no language in it, such as "-", gives no locale.
TEST(LanguageCatalogTest, ASavedLanguageTagReadsAsItsLocale) {
  const struct {
    std::optional<QString> tag;
    const char* locale;  // null: none
  } cases[] = {
      {QStringLiteral("zh-Hant-TW"), "zh_TW"}, {QStringLiteral("sr-Latn"), "sr"},
      {QStringLiteral("en_us"), "en_US"},      {QStringLiteral("-"), nullptr},
      {QStringLiteral("   "), nullptr},        {std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    const auto locale = localeFromSavedLanguageTag(c.tag);
    EXPECT_EQ(locale ? locale->name() : QString(),
              c.locale ? QString::fromLatin1(c.locale) : QString())
        << c.tag.value_or(QStringLiteral("(none)")).toStdString();
  }
}

}  // namespace
}  // namespace mrv
