#include "app/components/current_language_flag.h"

#include <gtest/gtest.h>

namespace mrv {
namespace {

TEST(CurrentLanguageFlagTest, TheCountryOfTheLocaleElseTheFlagOfItsLanguage) {
  const struct {
    const char* locale;
    const char* flag;
  } cases[] = {
      {"zh_TW", "tw"},       // the country wins over the language's row
      {"zh", "cn"},          // no country: the language's row
      {"pt-BR", "br"},       // either separator
      {"cy", "gb-wls"},      // a regional flag
      {"fr_ZR", "cd"},       // a retired region code is read as its successor
      {"zh_Hant_TW", "tw"},  // a script is not a country
      {"iw", "il"},          // a retired language code is read as its successor
      {"eo", ""},            // neither a country nor a row: the globe
      {"de_419", "de"},      // a region that is no country: the language's row
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(CurrentLanguageFlagCodes::countryFor(QString::fromLatin1(c.locale)),
              QString::fromLatin1(c.flag));
  }
}

TEST(CurrentLanguageFlagTest, TheServiceIsAskedOnlyWhenOneIsSet) {
  const QString before = CurrentLanguageFlagCodes::setServiceBase({});
  EXPECT_EQ(CurrentLanguageFlagCodes::serviceUrl(QStringLiteral("us")), QString());
  CurrentLanguageFlagCodes::setServiceBase(QStringLiteral("https://flags.example"));
  EXPECT_EQ(CurrentLanguageFlagCodes::serviceUrl(QStringLiteral("gb-wls")),
            QStringLiteral("https://flags.example/w160/gb-wls.png"));
  EXPECT_EQ(CurrentLanguageFlagCodes::serviceUrl(QStringLiteral("ee"), 320),
            QStringLiteral("https://flags.example/w320/ee.png"));
  EXPECT_EQ(CurrentLanguageFlagCodes::serviceUrl(QString()), QString());
  CurrentLanguageFlagCodes::setServiceBase(before);
}

// The country flags are built into the app; a code without a picture has none to warm.
TEST(CurrentLanguageFlagTest, TheShippedPicturesAreUsedAndWarmed) {
  EXPECT_EQ(CurrentLanguageFlagCodes::assetUrl(QStringLiteral("ee")),
            QStringLiteral("qrc:/marovine/flags/ee.png"));
  EXPECT_EQ(CurrentLanguageFlagCodes::assetUrl(QStringLiteral("gb-wls")), QString());
  EXPECT_TRUE(CurrentLanguageFlagCodes::precache(QStringLiteral("et_EE")));
  EXPECT_FALSE(CurrentLanguageFlagCodes::precache(QStringLiteral("et_EE"))) << "once per code";
  EXPECT_FALSE(CurrentLanguageFlagCodes::precache(QStringLiteral("cy")));
}

}  // namespace
}  // namespace mrv
