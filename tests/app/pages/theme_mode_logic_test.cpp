/*
 * Checks the controller that ties the saved "themeMode" number to a Theme. Loading reads the
 * number, applies the mode and writes a usable number back; changing applies the mode first and
 * stores its number afterwards. The numbers are 0 for system, 1 for light and 2 for dark. Tests
 * share an in-memory store between controllers to play a restart, and the later ones reach the
 * controller through the service registry, as the views do.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/look_and_feel_fixture.h"
#include "app/pages/theme_mode/theme_mode_logic.h"
#include "engine/plugin_registry.h"
#include "support/qml_harness.h"
#include "support/tasks.h"

namespace mrv {
namespace {

using Mode = Theme::Mode;

class ThemeModeLogicTest : public test::LookAndFeelTest {
 protected:
  std::shared_ptr<test::MemoryPreferences> prefs = std::make_shared<test::MemoryPreferences>();
};

// `stored` left empty means the key is never written. `storedAfter` is expected twice: as the
// controller's number and as what the store holds after loading.
struct LoadCase {
  const char* name;
  std::optional<platform::PrefValue> stored;
  Mode applied;
  int storedAfter;
};

TEST_F(ThemeModeLogicTest, LoadRulesTable) {
  // The two fallbacks differ. An integer outside 0 to 2 becomes 0, so 7 follows the system; a
  // missing value or one of another type becomes 1, so the text "2" ends as light and not as dark.
  const LoadCase cases[] = {
      {"absent reads as light and is written", std::nullopt, Mode::Light, 1},
      {"0 follows the system", qint64(0), Mode::System, 0},
      {"1 is light", qint64(1), Mode::Light, 1},
      {"2 is dark", qint64(2), Mode::Dark, 2},
      {"7 is out of range: system, rewritten as 0", qint64(7), Mode::System, 0},
      {"-1 is out of range", qint64(-1), Mode::System, 0},
      {"a huge number is out of range", qint64(1) << 40, Mode::System, 0},
      {"a text is not an integer: absent", QStringLiteral("2"), Mode::Light, 1},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own store and Theme, so a number written back by one case cannot feed the
    // next.
    auto store = std::make_shared<test::MemoryPreferences>();
    if (c.stored) store->setValue(QStringLiteral("themeMode"), *c.stored);
    Theme target(nullptr);
    ThemeModeLogic logic(store, &target);
    // Before loading the number is 0, the same as for system mode; isLoaded() tells the two apart.
    EXPECT_EQ(logic.themeMode(), 0);
    EXPECT_FALSE(logic.isLoaded());
    test::await(logic.getThemeMode());
    EXPECT_TRUE(logic.isLoaded());
    EXPECT_EQ(target.mode(), c.applied);
    EXPECT_EQ(logic.themeMode(), c.storedAfter);
    EXPECT_EQ(store->getInt(QStringLiteral("themeMode")), c.storedAfter);
  }
}

// The first of each pair is the number kept in the preferences, so renumbering would change what
// already saved choices mean.
TEST_F(ThemeModeLogicTest, ModesTableIsSystemLightDarkInOrder) {
  const auto& modes = ThemeModeLogic::modes();
  ASSERT_EQ(modes.size(), 3u);
  EXPECT_EQ(modes[0], std::make_pair(0, Mode::System));
  EXPECT_EQ(modes[1], std::make_pair(1, Mode::Light));
  EXPECT_EQ(modes[2], std::make_pair(2, Mode::Dark));
}

TEST_F(ThemeModeLogicTest, ChoosingDarkWritesTwoSwitchesAtOnceAndARestartStartsDark) {
  ThemeModeLogic logic(prefs, &theme());
  test::await(logic.getThemeMode());
  ASSERT_FALSE(theme().isDark());
  // The spies start after the load has settled on light, so they count the change to dark and
  // nothing before it.
  QSignalSpy scheme(&theme(), &Theme::schemeChanged);
  QSignalSpy code(&logic, &ThemeModeLogic::themeModeChanged);

  test::await(logic.changeThemeMode(Mode::Dark));
  EXPECT_TRUE(theme().isDark());
  EXPECT_EQ(scheme.count(), 1);
  EXPECT_EQ(logic.themeMode(), 2);
  EXPECT_EQ(code.count(), 1);
  EXPECT_EQ(prefs->getInt(QStringLiteral("themeMode")), 2);

  // A new Theme and a new controller on the same store stand for the restarted app; the store is
  // all that carries over.
  Theme restarted(nullptr);
  ThemeModeLogic again(prefs, &restarted);
  test::await(again.getThemeMode());
  EXPECT_EQ(restarted.mode(), Mode::Dark);
  EXPECT_TRUE(restarted.isDark());
}

// Dark is chosen first so that there is a choice to replace. No mode is stored as 0; the key is
// not removed.
TEST_F(ThemeModeLogicTest, NoModeMeansFollowTheSystem) {
  ThemeModeLogic logic(prefs, &theme());
  test::await(logic.changeThemeMode(Mode::Dark));
  test::await(logic.changeThemeMode(std::nullopt));
  EXPECT_EQ(theme().mode(), Mode::System);
  EXPECT_EQ(logic.themeMode(), 0);
  EXPECT_EQ(prefs->getInt(QStringLiteral("themeMode")), 0);
}

TEST_F(ThemeModeLogicTest, AFailedWriteKeepsTheAppliedModeButNotTheCode) {
  ThemeModeLogic logic(prefs, &theme());
  // This write succeeds and leaves the number at 1, a known value for the failed change to fall
  // short of.
  test::await(logic.changeThemeMode(Mode::Light));
  prefs->failWrites = true;
  // The theme changes before the write is tried, and the number follows only after the write
  // succeeds. The error therefore leaves the theme dark and the number at 1.
  EXPECT_THROW(test::await(logic.changeThemeMode(Mode::Dark)), Error);
  EXPECT_TRUE(theme().isDark());    // applied at once
  EXPECT_EQ(logic.themeMode(), 1);  // not updated
}

TEST_F(ThemeModeLogicTest, WithoutAPreferencesStoreTheLoadStillEndsAndFails) {
  // With no store passed in and no preferences plugin registered, the controller has nowhere to
  // read from.
  PluginRegistry::instance().clear();
  ThemeModeLogic logic(nullptr, &theme());
  EXPECT_THROW(test::await(logic.getThemeMode()), Error);
  // Loading counts as ended even when it throws, so whatever waits for isLoaded() is not held up
  // for good.
  EXPECT_TRUE(logic.isLoaded());
  EXPECT_EQ(logic.themeMode(), 0);
}

TEST_F(ThemeModeLogicTest, TheRootViewRegistersOneControllerThatLoadsThroughThePlugin) {
  PluginRegistry::instance().clear();
  auto registrar = PluginRegistry::instance().registrar(QStringLiteral("preferences"));
  registrar.provide<platform::Preferences>(prefs);
  // Set before create(), because creating the controller starts the load at once.
  prefs->setInt(QStringLiteral("themeMode"), 2);

  ThemeModeLogic& logic = *ThemeModeLogic::create(nullptr, nullptr);
  EXPECT_EQ(ServiceRegistry::instance().tryFind<ThemeModeLogic>(), &logic);
  EXPECT_EQ(ThemeModeLogic::create(nullptr, nullptr), &logic);
  // onInit started the load without waiting; it has no real waits, so it is done already.
  EXPECT_TRUE(logic.isLoaded());
  EXPECT_EQ(logic.themeMode(), 2);
  EXPECT_TRUE(theme().isDark());
  // The registry outlives the test, so the plugin is taken out again here.
  PluginRegistry::instance().clear();
}

TEST_F(ThemeModeLogicTest, ViewsChangeTheModeOfTheRegisteredController) {
  // Registering the controller starts its load. Nothing is stored yet, so it settles on 1, the
  // number the view reads first below.
  ThemeModeLogic& logic = ServiceRegistry::instance().put(std::make_shared<ThemeModeLogic>(prefs));
  ASSERT_TRUE(logic.isLoaded());
  {
    test::QmlHarness harness(QSize(100, 100));
    ASSERT_TRUE(harness.loadData(R"(
import QtQuick
import Marovine
Item {
    property int code: ThemeModeLogic.themeMode
    function pickDark() { ThemeModeLogic.requestThemeMode(Theme.Dark) }
})")) << harness.errors().toStdString();
    EXPECT_EQ(harness.root()->property("code").toInt(), 1);
    // The call runs directly on this thread and the in-memory write does not wait, so the number
    // can be read on the next line.
    QMetaObject::invokeMethod(harness.root(), "pickDark");
    EXPECT_EQ(harness.root()->property("code").toInt(), 2);
  }
  EXPECT_TRUE(theme().isDark());
  EXPECT_EQ(prefs->getInt(QStringLiteral("themeMode")), 2);
}

TEST_F(ThemeModeLogicTest, SystemModeFollowsTheDesktopLiveAndFixedModesDoNot) {
  prefs->setInt(QStringLiteral("themeMode"), 0);
  systemAppearance().setDark(true);
  ThemeModeLogic logic(prefs, &theme());
  test::await(logic.getThemeMode());
  EXPECT_TRUE(theme().isDark());

  QSignalSpy scheme(&theme(), &Theme::schemeChanged);
  systemAppearance().setDark(false);
  EXPECT_FALSE(theme().isDark());
  EXPECT_EQ(scheme.count(), 1);

  // Following a light desktop and being fixed to light look the same, so schemeChanged is not sent
  // again and the count stays at 1.
  test::await(logic.changeThemeMode(Mode::Light));
  systemAppearance().setDark(true);
  EXPECT_FALSE(theme().isDark());
  EXPECT_EQ(scheme.count(), 1);
  // The theme keeps track of the desktop even while a fixed mode ignores it.
  EXPECT_TRUE(theme().systemDark());
}

}  // namespace
}  // namespace mrv
