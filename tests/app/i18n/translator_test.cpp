/*
 * Checks how a text is found for a locale: first in the table of that exact name, then through its
 * language, then in English, and at last as the key itself. Most tests use a Translator of their
 * own over freshly built tables, so that packs and locales don't spread between tests. The last
 * fixture covers the free functions, which go through the shared Translator and need its locale
 * put back.
 */
#include <gtest/gtest.h>

#include "app/i18n/compiled_translations.h"
#include "app/i18n/translator.h"

namespace mrv {
namespace {

class TranslatorTest : public ::testing::Test {
 protected:
  // Sets the locale and leaves it set, so each call must name the locale it wants.
  QString textIn(const QString& locale, const QString& key) {
    translator.locale().set(TranslationLocale::fromName(locale));
    return translator.text(key);
  }

  CompiledTranslations tables = CompiledTranslations::build();
  // Made from `tables` and therefore declared after it. Packs that a test registers in `tables`
  // later are seen by this translator.
  Translator translator{tables};
};

struct LookupCase {
  const char* locale;
  const char* key;
  const char* text;
};

TEST_F(TranslatorTest, LooksUpTheLocaleThenItsLanguageThenEnglishThenShowsTheKey) {
  // The last two rows show the end of the chain, where the key comes back as its own text whether
  // the locale is known or not.
  const LookupCase cases[] = {
      {"zh_CN", "accept", "同意"},
      {"zh_HK", "accept", "同意"},  // no zh_HK table: the language name "zh" is zh_CN
      {"zh", "accept", "同意"},
      {"zh_TW", "accept", "Accept"},  // zh_TW's own table, which shows English for it
      {"zh_TW", "meta_name", "Marovine"},
      {"ja_JP", "joinRequestNotificationTemplate", "参加を希望"},
      {"en_GB", "cancel", "Cancel"},  // through the language name "en"
      {"en_US", "cancel", "Cancel"},
      {"pt_PT", "confirm", "Confirm"},
      {"xx_YY", "cancel", "Cancel"},  // no table at all: the fallback locale's
      {"bho", "logout", "Log Out"},
      {"", "logout", "Log Out"},
      {"zh_CN", "noSuchKey", "noSuchKey"},
      {"xx", "noSuchKey", "noSuchKey"},
  };
  for (const LookupCase& c : cases) {
    EXPECT_EQ(textIn(c.locale, c.key), QString::fromUtf8(c.text)) << c.locale << " " << c.key;
  }
}

TEST_F(TranslatorTest, APackIsFoundByItsLanguageAndKeysItLacksShowEnglish) {
  tables.registerPack("it", TranslationTable{{"cancel", "Annulla"}});
  EXPECT_EQ(textIn("it", "cancel"), "Annulla");
  EXPECT_EQ(textIn("it", "confirm"), "Confirm");
  // There is no table "it_IT", so the lookup goes on to the language and finds the pack "it".
  EXPECT_EQ(textIn("it_IT", "cancel"), "Annulla");
  EXPECT_EQ(textIn("it", "noSuchKey"), "noSuchKey");
}

TEST_F(TranslatorTest, TheTableOfTheLanguageRegisteredLastIsTaken) {
  // The pack shares its language with zh_CN, zh_TW and "zh". As the newest of them it now answers
  // for zh_HK, which has no table of its own.
  tables.registerPack("zh_Hans", TranslationTable{{"cancel", "取消"}});
  EXPECT_EQ(textIn("zh_HK", "cancel"), QString::fromUtf8("取消"));
  EXPECT_EQ(textIn("zh_HK", "accept"), "Accept");                   // the pack is a copy of English
  EXPECT_EQ(textIn("zh_CN", "accept"), QString::fromUtf8("同意"));  // the exact table comes first
}

TEST_F(TranslatorTest, FillsArgumentsAndParametersOfTheLookedUpText) {
  translator.locale().set(TranslationLocale::fromName("en_US"));
  EXPECT_EQ(translator.text("inviteTemplate", {"2", "6"}), "Invite(2/6)");
  // One argument for two placeholders: the second "%s" stays visible.
  EXPECT_EQ(translator.text("chatSearchMatchCount", {"1"}), "1 of %s");
  EXPECT_EQ(translator.textWithParams("albumPhotoCount", {{"count", "5"}}), "5 photos");
  EXPECT_EQ(translator.textWithParams("beenRemovedNoticeTemplate", {}),
            "You have been removed from \"@name\".");
  // An unknown key goes through the filling as if it were the text; it has no placeholder, so the
  // argument is dropped.
  EXPECT_EQ(translator.text("noSuchKey", {"x"}), "noSuchKey");
}

TEST(TranslationLocaleTest, ReadsAndWritesLocaleNames) {
  EXPECT_EQ(TranslationLocale::fromName("pt_BR"), (TranslationLocale{"pt", "BR"}));
  // Both separators are read, but name() writes the underscore.
  EXPECT_EQ(TranslationLocale::fromName("zh-TW"), (TranslationLocale{"zh", "TW"}));
  EXPECT_EQ(TranslationLocale::fromName("fil"), (TranslationLocale{"fil", ""}));
  EXPECT_EQ((TranslationLocale{"pt", "BR"}).name(), "pt_BR");
  EXPECT_EQ((TranslationLocale{"it", ""}).name(), "it");
}

// The process-wide lookups that controllers call.
class GlobalLookupTest : public ::testing::Test {
 protected:
  // These tests change the shared Translator, and the first one expects English at its start.
  void TearDown() override { Translator::instance().locale().set(Translator::fallbackLocale()); }
};

TEST_F(GlobalLookupTest, FollowTheCurrentLocaleOfTheSharedTranslator) {
  EXPECT_EQ(mrv::tr("meta_name"), "Marovine");
  EXPECT_EQ(mrv::tr("maxParticipantsTemplate", {"4"}), "Max 4 participants");
  EXPECT_EQ(mrv::trParams("eventLeaveNoticeTemplate", {{"participant", "Ann"}, {"name", "Picnic"}}),
            "Participant \"Ann\" has leave from \"Picnic\".");
  Translator::instance().locale().set({"zh", "CN"});
  EXPECT_EQ(mrv::tr("accept"), QString::fromUtf8("同意"));
}

}  // namespace
}  // namespace mrv
