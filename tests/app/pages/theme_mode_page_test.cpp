/*
 * Clicks through the theme mode page and the small theme switch, and checks the selected tile, the
 * applied theme and the stored number after each tap. A test puts its starting values into
 * `prefs`, calls registerController(), which loads them, and then show() with the QML element it
 * wants. The views find the controller through the service registry, so it has to be registered
 * before they are shown.
 */
#include <gtest/gtest.h>

#include <QQuickItem>

#include "app/look_and_feel_fixture.h"
#include "app/pages/theme_mode/theme_mode_logic.h"
#include "support/qml_harness.h"

namespace mrv {
namespace {

class ThemeModePageTest : public test::LookAndFeelTest {
 protected:
  // The views go first, while the theme and the controller they are bound to still exist.
  void TearDown() override {
    harness.reset();
    LookAndFeelTest::TearDown();
  }
  // The root view's controller, loaded from `prefs`, and the page or the switch over it.
  ThemeModeLogic& registerController() {
    return ServiceRegistry::instance().put(std::make_shared<ThemeModeLogic>(prefs));
  }
  void show(const QByteArray& element) {
    harness = std::make_unique<test::QmlHarness>(QSize(430, 500));
    ASSERT_TRUE(harness->loadData("import QtQuick\nimport Marovine\nItem {\n" + element + "\n}\n"))
        << harness->errors().toStdString();
    harness->waitForFrame();
  }
  QQuickItem* find(const QString& name) { return test::findItem(harness->root(), name); }
  // Collects every selected tile instead of stopping at the first, so that two selected at once,
  // or none, fail the comparison. The order is light, dark, system.
  QStringList selectedTiles() {
    QStringList names;
    for (const char* name : {"light", "dark", "system"}) {
      if (find(QStringLiteral("themeTile_") + QLatin1String(name))->property("selected").toBool())
        names << name;
    }
    return names;
  }

  std::shared_ptr<test::MemoryPreferences> prefs = std::make_shared<test::MemoryPreferences>();
  std::unique_ptr<test::QmlHarness> harness;
};

TEST_F(ThemeModePageTest,
       OnFirstStartTheLightTileIsSelectedAndTappingATileChangesAndStoresTheMode) {
  ThemeModeLogic& logic = registerController();
  ASSERT_TRUE(logic.isLoaded());
  show("ThemeModePage { anchors.fill: parent }");
  EXPECT_EQ(find(QStringLiteral("themeModeTitle"))->property("text").toString(),
            QStringLiteral("Theme Mode"));
  EXPECT_EQ(selectedTiles(), QStringList{QStringLiteral("light")});
  EXPECT_EQ(
      test::findItem(find(QStringLiteral("themeTile_system")), QStringLiteral("themeTileLabel"))
          ->property("text")
          .toString(),
      QStringLiteral("Follow System"));

  // Writes are counted because storing 1 over 1 would not show in the value. The count is taken
  // after loading, which has itself written the 1.
  const int writes = prefs->writes;
  harness->click(
      test::findItem(find(QStringLiteral("themeTile_light")), QStringLiteral("themeTileSquare")));
  EXPECT_EQ(prefs->writes, writes);  // the selected tile takes no taps

  harness->click(
      test::findItem(find(QStringLiteral("themeTile_dark")), QStringLiteral("themeTileSquare")));
  EXPECT_EQ(selectedTiles(), QStringList{QStringLiteral("dark")});
  EXPECT_TRUE(theme().isDark());
  EXPECT_EQ(prefs->getInt(QStringLiteral("themeMode")), 2);

  // This tap lands on the label and the ones before on the square; both parts belong to the tile.
  harness->click(
      test::findItem(find(QStringLiteral("themeTile_system")), QStringLiteral("themeTileLabel")));
  EXPECT_EQ(selectedTiles(), QStringList{QStringLiteral("system")});
  EXPECT_EQ(prefs->getInt(QStringLiteral("themeMode")), 0);
  EXPECT_FALSE(theme().isDark());  // the desktop is light
}

TEST_F(ThemeModePageTest, TheMiniSwitchInSystemModeOnADarkDesktopShowsDarkAndPicksLight) {
  // The stored mode and the desktop are set before the controller is registered, since registering
  // loads the mode.
  prefs->setInt(QStringLiteral("themeMode"), 0);
  systemAppearance().setDark(true);
  registerController();
  show("ThemeMiniSwitch { }");
  QQuickItem* toggle = find(QStringLiteral("themeMiniSwitch"));
  EXPECT_EQ(toggle->property("width").toReal(), 52);
  EXPECT_EQ(toggle->property("height").toReal(), 28);
  EXPECT_TRUE(theme().isDark());

  // The switch goes by what is shown, not by the stored mode: 0 on a dark desktop shows dark, so
  // the first tap stores 1 and the second stores 2.
  harness->click(toggle);
  EXPECT_EQ(prefs->getInt(QStringLiteral("themeMode")), 1);  // light, not "follow the system"
  EXPECT_EQ(theme().mode(), Theme::Mode::Light);
  harness->click(toggle);
  EXPECT_EQ(prefs->getInt(QStringLiteral("themeMode")), 2);
}

}  // namespace
}  // namespace mrv
