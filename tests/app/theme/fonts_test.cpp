/*
 * Checks that the shipped fonts load under the family names the app asks for, that icons are found
 * by code point, and that members' text keeps whole characters. Font lookups come first; small QML
 * scenes are then grabbed and their dark pixels measured, because a family name being known does
 * not prove that a glyph was drawn. The tests that look up or draw the icon fonts call
 * fonts::ensureLoaded before anything else.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <QFontDatabase>
#include <QRawFont>

#include "app/look_and_feel_fixture.h"
#include "app/theme/fonts.h"
#include "app/theme/theme.h"
#include "support/qml_harness.h"

namespace mrv {
namespace {

class FontsTest : public test::LookAndFeelTest {};

TEST_F(FontsTest, TheShippedFontsLoadWithTheirWeights) {
  ASSERT_TRUE(fonts::ensureLoaded());
  EXPECT_TRUE(fonts::ensureLoaded());  // once per process
  const QStringList families = fonts::loadedFamilies();
  EXPECT_TRUE(families.contains(QStringLiteral("Poppins"))) << families.join(',').toStdString();
  EXPECT_TRUE(families.contains(QStringLiteral("Material Symbols Outlined")));
  EXPECT_TRUE(families.contains(QStringLiteral("Material Symbols Outlined Grade 200")));
  // Every weight belongs to the one family "Poppins", not to families of their own.
  const QStringList styles = QFontDatabase::styles(QStringLiteral("Poppins"));
  for (const char* style : {"Regular", "Medium", "SemiBold", "Bold"}) {
    EXPECT_TRUE(styles.contains(QLatin1String(style)))
        << style << " in " << styles.join(',').toStdString();
  }
  EXPECT_FALSE(QFontDatabase::families().contains(QStringLiteral("Poppins Medium")));
}

TEST_F(FontsTest, IconsAreGlyphsByCodePointAndChineseFallsBack) {
  ASSERT_TRUE(fonts::ensureLoaded());
  QFont iconFont(QStringLiteral("Material Symbols Outlined"));
  iconFont.setPixelSize(24);
  // Qt quietly picks another font when a family is missing. The family name of the resolved font
  // is therefore checked before its characters are.
  const QRawFont icons = QRawFont::fromFont(iconFont);
  EXPECT_EQ(icons.familyName(), QStringLiteral("Material Symbols Outlined"));
  for (const uint codePoint : {0xE86Cu, 0xE000u, 0xE50Au, 0xF233u}) {
    EXPECT_TRUE(icons.supportsCharacter(codePoint)) << std::hex << codePoint;
  }
  // Case is ignored because QFont may hand substitute names back in lower case.
  EXPECT_TRUE(QFont::substitutes(QStringLiteral("Poppins"))
                  .contains(QStringLiteral("WenQuanYi Micro Hei"), Qt::CaseInsensitive));

  test::QmlHarness harness(QSize(120, 60));
  ASSERT_TRUE(harness.loadData(R"(
import QtQuick
import Marovine
Rectangle {
    color: "white"
    Icon { x: 10; y: 10; codePoint: 0xE86C; size: 40; color: "black" }
    Text { x: 60; y: 10; text: "主题"; font.family: "Poppins"; font.pixelSize: 20; color: "black" }
}
)")) << harness.errors().toStdString();
  const QImage image = harness.grab();
  // Counts pixels darker than middle grey, so faint anti-aliased edges are left out.
  // QRect::bottom() and right() are the last row and column inside the area, hence <=: the icon's
  // area runs from 10 to 49 both ways.
  const auto inked = [&image](QRect area) {
    int dark = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    return dark;
  };
  // The limits only tell drawn from blank: 50 of the icon area's 1600 pixels, and 30 of the 1500
  // in the text area.
  EXPECT_GT(inked(QRect(10, 10, 40, 40)), 50) << "the icon glyph drew nothing";
  EXPECT_GT(inked(QRect(60, 10, 50, 30)), 30) << "the Chinese text drew nothing";
}

// Grade 200 thickens the strokes at the same weight: the same symbol covers more pixels, within
// the same box. Grades the font files do not hold are drawn at grade 0.
TEST_F(FontsTest, AnIconAtGrade200IsTheSameSymbolDrawnHeavier) {
  ASSERT_TRUE(fonts::ensureLoaded());
  EXPECT_EQ(fonts::iconFamily(0), QStringLiteral("Material Symbols Outlined"));
  EXPECT_EQ(fonts::iconFamily(200), QStringLiteral("Material Symbols Outlined Grade 200"));
  // A grade with no font file gets the grade 0 family; the scene below checks the same with grade
  // 7.
  EXPECT_EQ(fonts::iconFamily(-25), QStringLiteral("Material Symbols Outlined"));

  test::QmlHarness harness(QSize(200, 100));
  ASSERT_TRUE(harness.loadData(R"(
import QtQuick
import Marovine
Rectangle {
    color: "white"
    Icon { x: 0; y: 0; codePoint: 0xE88A; size: 48; color: "black" }
    Icon { x: 100; y: 0; codePoint: 0xE88A; size: 48; color: "black"; grade: 200 }
    Icon { x: 0; y: 50; codePoint: 0xE88A; size: 48; color: "black"; grade: 7 }
}
)")) << harness.errors().toStdString();
  const QImage image = harness.grab().convertToFormat(QImage::Format_Grayscale8);
  // A grab can hold more than one pixel per scene unit. At a ratio of 2 the icon at (100, 0) is
  // copied from (200, 0) as 96 by 96 pixels.
  const qreal ratio = image.devicePixelRatio();
  const auto icon = [&](int x, int y) {
    return image.copy(QRect(QPoint(int(x * ratio), int(y * ratio)), QSize(48, 48) * ratio));
  };
  // Adds up darkness instead of counting pixels: white adds 0, black 255 and a grey of 128 adds
  // 127. Strokes that grow by part of a pixel still raise the sum.
  const auto ink = [](const QImage& picture) {
    qint64 sum = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) sum += 255 - qGray(picture.pixel(x, y));
    return sum;
  };
  const QImage grade0 = icon(0, 0);
  const QImage grade200 = icon(100, 0);
  // As much ink as one hundred fully black pixels. Without this, two blank icons would reach the
  // comparisons below.
  ASSERT_GT(ink(grade0), 255 * 100) << "the grade 0 icon drew nothing";
  EXPECT_NE(grade0, grade200);
  // Heavier means over a tenth more ink: if grade 0 sums to 100000, grade 200 must pass 110000.
  EXPECT_GT(ink(grade200), ink(grade0) * 11 / 10) << ink(grade200) << " vs " << ink(grade0);
  // Equal pixel for pixel, which works because both icons stand at whole positions and so get the
  // same anti-aliasing.
  EXPECT_EQ(icon(0, 50), grade0);
}

// What members write reaches the theme's text whole: an initial is a whole character (an emoji,
// a letter with its marks), right-to-left text is drawn without letter spacing so that Arabic
// letters join, and a Qt text style (which overflows on colour emoji) never stays on a themed text.
TEST_F(FontsTest, MemberTextsKeepWholeCharactersAndJoinedArabic) {
  const struct {
    QString text;
    QString initial;
    bool spaced;
  } cases[] = {
      {"Alice 🌿", "A", true},
      {"🌿 Alice", "🌿", true},
      {"👨‍👩‍👧 family", "👨‍👩‍👧", true},
      {"Zoe\u0308", "Z", true},
      {"e\u0301mile", "E\u0301", true},
      {"山田太郎", "山", true},
      {"ليلى", "ل", false},
      {"Ali ליה", "A", false},
      {"  ", "", true},
  };
  // The initial is the first whole character in upper case, so e with a combining accent gives E
  // with the same accent, and a family emoji stays in one piece. Spacing depends on the whole
  // text: "Ali ליה" has the Latin initial A but still loses its spacing. Blank text has no initial
  // and keeps its spacing.
  for (const auto& c : cases) {
    EXPECT_EQ(Theme::initialOf(c.text), c.initial) << c.text.toStdString();
    EXPECT_EQ(Theme::letterSpacingFor(0.5, c.text), c.spaced ? 0.5 : 0) << c.text.toStdString();
  }

  test::QmlHarness harness(QSize(300, 120));
  ASSERT_TRUE(harness.loadData(R"(
import QtQuick
import Marovine
Rectangle {
    color: "#808080"
    ThemedText { objectName: "styled"; text: "Alice 🌿"; style: Text.Raised }
    RaisedText { objectName: "raised"; y: 40; text: "Alice 🌿"; raisedColor: "black" }
}
)")) << harness.errors().toStdString();
  EXPECT_EQ(harness.find("styled")->property("style").toInt(), 0) << "put back to Normal";
  // The raised look comes from a second text item behind the name raisedShadow. It has to repeat
  // the text and keep the Normal style itself, or the emoji problem would return through the
  // shadow.
  QQuickItem* shadow = test::findItem(harness.find("raised"), "raisedShadow");
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(shadow->property("text").toString(), "Alice 🌿");
  EXPECT_EQ(shadow->property("style").toInt(), 0);
  EXPECT_TRUE(shadow->isVisible());
}

}  // namespace
}  // namespace mrv
