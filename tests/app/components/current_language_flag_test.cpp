#include "app/components/current_language_flag.h"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include "app/look_and_feel_fixture.h"
#include "support/qml_harness.h"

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

// The country flags and the two drawn regional ones are built into the app; a code without a
// picture (Papiamento's "cw") has none to warm.
TEST(CurrentLanguageFlagTest, TheShippedPicturesAreUsedAndWarmed) {
  const struct {
    const char* code;
    const char* url;
  } cases[] = {{"ee", "qrc:/marovine/flags/ee.png"},
               {"gb-wls", "qrc:/marovine/flags/gb-wls.svg"},
               {"gb-sct", "qrc:/marovine/flags/gb-sct.svg"},
               {"cw", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(CurrentLanguageFlagCodes::assetUrl(QString::fromLatin1(c.code)),
              QString::fromLatin1(c.url))
        << c.code;
  }
  EXPECT_TRUE(CurrentLanguageFlagCodes::precache(QStringLiteral("et_EE")));
  EXPECT_FALSE(CurrentLanguageFlagCodes::precache(QStringLiteral("et_EE"))) << "once per code";
  EXPECT_TRUE(CurrentLanguageFlagCodes::precache(QStringLiteral("cy")));
  EXPECT_FALSE(CurrentLanguageFlagCodes::precache(QStringLiteral("pap")));
}

// Scots Gaelic and Welsh show their drawn flags, not the globe kept for languages without one.
class RegionalFlagViewTest : public test::LookAndFeelTest {};

TEST_F(RegionalFlagViewTest, TheDrawnFlagsShowInTheBadge) {
  test::QmlHarness harness(QSize(120, 44));
  ASSERT_TRUE(harness.loadData(R"(import QtQuick
import Marovine
Rectangle {
  color: Theme.pageBackground
  Row {
    x: 8; y: 8; spacing: 8
    CountryFlag { objectName: "scots"; width: 38; height: 28; code: "gb-sct" }
    CountryFlag { objectName: "welsh"; width: 38; height: 28; code: "gb-wls" }
  }
})")) << harness.errors().toStdString();
  for (const char* badge : {"scots", "welsh"}) {
    QQuickItem* image = harness.find(QString::fromLatin1(badge) + "Image");
    ASSERT_NE(image, nullptr) << badge;
    EXPECT_TRUE(QTest::qWaitFor([&] { return image->property("status").toInt() == 1; }))
        << badge << " loads";
    EXPECT_TRUE(image->isVisible()) << badge;
    EXPECT_FALSE(harness.find(QString::fromLatin1(badge) + "Globe")->isVisible()) << badge;
  }
  grabLightAndDark(harness, "flags", "regional_flags");
}

}  // namespace
}  // namespace mrv
