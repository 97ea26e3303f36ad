#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include "app/i18n/translator.h"
#include "app/pages/router/marovine_router.h"
#include "app/pages/theme_mode/theme_mode_logic.h"
#include "app/shell/app_shell.h"
#include "app/shell/app_startup_fixture.h"
#include "support/qml_harness.h"

namespace mrv::test {
namespace {

class AppShellTest : public AppStartupTest {
 protected:
  ~AppShellTest() override { Translator::instance().locale().set(Translator::fallbackLocale()); }

  // Start-up runs on the event loop once the module is loaded; turns it until the root view shows.
  QQuickItem* waitForRootView(QmlHarness& harness) {
    for (int turn = 0; turn < 500 && !findItem(harness.root(), QStringLiteral("rootView"));
         ++turn) {
      QCoreApplication::processEvents();
    }
    return findItem(harness.root(), QStringLiteral("rootView"));
  }
};

TEST_F(AppShellTest, LoadingTheModuleStartsUpThenShowsTheRouterUnderTheDialogLayer) {
  QmlHarness harness;
  ASSERT_TRUE(harness.loadData("import Marovine\nApp {}\n")) << harness.errors().toStdString();
  harness.window().show();
  ASSERT_NE(waitForRootView(harness), nullptr);

  // The theme controller comes with the root view, after everything start-up registered; then the
  // splash page registers its own controller.
  const QStringList registered = ServiceRegistry::instance().registeredTypeNames();
  EXPECT_EQ(registered.mid(registered.size() - 2),
            QStringList(
                {QStringLiteral("mrv::ThemeModeLogic"), QStringLiteral("mrv::VideoSplashLogic")}));
  EXPECT_NE(findItem(harness.root(), QStringLiteral("page_VideoSplashRoute")), nullptr);
  EXPECT_NE(findItem(harness.root(), QStringLiteral("overlayHost")), nullptr);
  EXPECT_EQ(harness.window().title(), QStringLiteral("Marovine"));
}

TEST_F(AppShellTest, TheRootViewStartsInTheSavedLanguage) {
  prefs->setString(QStringLiteral("locale"), QStringLiteral("zh-Hant-TW"));
  QmlHarness harness;
  ASSERT_TRUE(harness.loadData("import Marovine\nApp {}\n")) << harness.errors().toStdString();
  ASSERT_NE(waitForRootView(harness), nullptr);
  EXPECT_EQ(Translator::instance().locale().get().name(), QStringLiteral("zh_TW"));
  EXPECT_EQ(QLocale().name(), QStringLiteral("zh_TW"));
}

TEST_F(AppShellTest, GoingToTheBackgroundTouchesTheRestoreRecordAndNothingElseDoes) {
  const QString uid = signInHere();
  ASSERT_TRUE(startUp());
  AppShell& shell = AppShell::instance();
  const struct {
    AppShell::Lifecycle state;
    bool touches;
  } steps[] = {{AppShell::Lifecycle::Inactive, false},
               {AppShell::Lifecycle::Resumed, false},
               {AppShell::Lifecycle::Paused, true},
               {AppShell::Lifecycle::Paused, false},  // no change of state
               {AppShell::Lifecycle::Resumed, false}};
  for (const auto& step : steps) {
    prefs->remove(QStringLiteral("session_restore_at"));
    shell.handleLifecycle(step.state);
    EXPECT_EQ(prefs->containsKey(QStringLiteral("session_restore_at")), step.touches)
        << static_cast<int>(step.state);
  }
  EXPECT_EQ(prefs->getString(QStringLiteral("session_restore_uid")), uid);
}

}  // namespace
}  // namespace mrv::test
