#include <gtest/gtest.h>

#include <QFont>
#include <QFontDatabase>
#include <QRawFont>

#include "app/look_and_feel_fixture.h"
#include "app/theme/fonts.h"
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
  const QRawFont icons = QRawFont::fromFont(iconFont);
  EXPECT_EQ(icons.familyName(), QStringLiteral("Material Symbols Outlined"));
  for (const uint codePoint : {0xE86Cu, 0xE000u, 0xE50Au, 0xF233u}) {
    EXPECT_TRUE(icons.supportsCharacter(codePoint)) << std::hex << codePoint;
  }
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
  const auto inked = [&image](QRect area) {
    int dark = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    return dark;
  };
  EXPECT_GT(inked(QRect(10, 10, 40, 40)), 50) << "the icon glyph drew nothing";
  EXPECT_GT(inked(QRect(60, 10, 50, 30)), 30) << "the Chinese text drew nothing";
}

}  // namespace
}  // namespace mrv
