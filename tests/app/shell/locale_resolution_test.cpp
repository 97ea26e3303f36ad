/*
 * Checks how a saved language tag or the device's locale becomes one of the locales the app can
 * show. The first test sends a table of cases through restoreLanguage, with a fresh in-memory
 * preferences store for each row and a lambda that says which packs are installed. The others call
 * canonicalLanguageCode, matchSupported and resolveLocaleList directly.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "app/i18n/locale_resolution.h"
#include "app/i18n/saved_language_tag.h"
#include "app/look_and_feel_fixture.h"

namespace mrv {
namespace {

// A saved tag that names a language settles the matter even when that language is not supported:
// "it" without its pack on a de_DE device gives en_US, not de_DE. Only a tag with no language in
// it, such as "--", hands the choice to the device.
TEST(LocaleResolutionTest, TheSavedTagOrTheDeviceLocaleIsMatchedToATableAPackOrAmericanEnglish) {
  const struct {
    const char* saved;  // null: nothing saved
    const char* device;
    // Tags the pack lookup answers yes to, compared exactly. "tl" is looked up as "fil", so a pack
    // stored as "tl" is not found and the row ends at en_US.
    QSet<QString> packs;
    const char* expected;
  } cases[] = {
      {"zh_TW", "en_US", {}, "zh_TW"},
      {"zh-Hant-TW", "en_US", {}, "zh_TW"},
      {"zh-CN", "en_US", {}, "zh_CN"},
      {"zh", "en_US", {}, "zh_CN"},
      {"zh-HK", "en_US", {}, "zh_CN"},
      {"fr-CA", "en_US", {}, "fr_FR"},
      {"en", "de_DE", {}, "en_US"},
      {"en-GB", "de_DE", {}, "en_US"},
      {"pt-PT", "de_DE", {}, "pt_BR"},
      {"it", "de_DE", {QStringLiteral("it")}, "it"},
      {"it", "de_DE", {}, "en_US"},
      {"   ", "de_AT", {}, "de_DE"},
      {"--", "de_AT", {}, "de_DE"},
      {nullptr, "de_AT", {}, "de_DE"},
      {nullptr, "sw_KE", {}, "en_US"},
      {nullptr, "he_IL", {QStringLiteral("he")}, "he"},
      // Filipino's pack is stored under its own tag, not the translator's code.
      {"tl", "de_DE", {QStringLiteral("fil")}, "fil"},
      {"fil", "de_DE", {QStringLiteral("fil")}, "fil"},
      {"tl", "de_DE", {QStringLiteral("tl")}, "en_US"},
  };
  for (const auto& c : cases) {
    test::MemoryPreferences prefs;
    // A null row leaves the key unset, which is a different start from the stored blank text of
    // the "   " row, though both must end at the device's locale.
    if (c.saved) prefs.setString(QString::fromLatin1(kLocalePrefKey), QString::fromLatin1(c.saved));
    const auto installed = [&](const QString& tag) { return c.packs.contains(tag); };
    EXPECT_EQ(restoreLanguage(&prefs, QLocale(QString::fromLatin1(c.device)), installed).name(),
              QString::fromLatin1(c.expected))
        << (c.saved ? c.saved : "(none)") << " on " << c.device;
  }
  // No preferences store: the device decides.
  EXPECT_EQ(restoreLanguage(nullptr, QLocale(QStringLiteral("ja_JP")), {}).name(),
            QStringLiteral("ja_JP"));
}

TEST(LocaleResolutionTest, RetiredLanguageCodesAreComparedInTheirCurrentForm) {
  EXPECT_EQ(canonicalLanguageCode(QStringLiteral("iw")), QStringLiteral("he"));
  EXPECT_EQ(canonicalLanguageCode(QStringLiteral("in")), QStringLiteral("id"));
  EXPECT_EQ(canonicalLanguageCode(QStringLiteral("DE")), QStringLiteral("de"));
  EXPECT_EQ(canonicalLanguageCode(QStringLiteral("qqq")), QStringLiteral("qqq"));
  // Knows only "he", so a match for iw_IL shows that the code is converted before the packs are
  // asked.
  const auto hebrew = [](const QString& tag) { return tag == QStringLiteral("he"); };
  EXPECT_EQ(matchSupported({QStringLiteral("iw"), QStringLiteral("IL")}, hebrew).name(),
            QStringLiteral("he"));
}

TEST(LocaleResolutionTest, QtsOwnTextsFollowTheFirstPreferredLocaleThatIsSupported) {
  const auto supported = supportedLocales({QStringLiteral("it"), QStringLiteral("qqq")});
  EXPECT_EQ(supported.size(), 14);  // the thirteen tables and the one pack Qt knows
  const struct {
    QList<TranslationLocale> preferred;
    const char* expected;
  } cases[] = {
      {{}, "en_US"},
      {{{QStringLiteral("pt"), QStringLiteral("PT")}}, "pt_BR"},
      {{{QStringLiteral("sw"), QString()}, {QStringLiteral("ko"), QStringLiteral("KR")}}, "ko_KR"},
      {{{QStringLiteral("it"), QString()}}, "it"},
      {{{QStringLiteral("qqq"), QString()}}, "en_US"},
  };
  // The list is walked in order: sw has no table, so the second entry gives ko_KR. An empty list,
  // or one with nothing supported, ends at en_US.
  for (const auto& c : cases) {
    EXPECT_EQ(resolveLocaleList(c.preferred, supported).name(), QString::fromLatin1(c.expected))
        << c.expected;
  }
}

}  // namespace
}  // namespace mrv
