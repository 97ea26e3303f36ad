/*
 * Loads the app's root element from a one-line QML document and checks its title, the theme
 * controller's registration and the overlay layer.
 */
#include <gtest/gtest.h>

#include <QQuickItem>

#include "app/look_and_feel_fixture.h"
#include "app/theme/theme_mode_logic.h"
#include "support/qml_harness.h"

namespace mrv {
namespace {

class AppRootTest : public test::LookAndFeelTest {};

TEST_F(AppRootTest, TheModuleLoadsItsRootView) {
  {
    test::QmlHarness harness;
    ASSERT_TRUE(harness.loadData("import Marovine\nApp {}\n")) << harness.errors().toStdString();
    QQuickItem* title = harness.find(QStringLiteral("appTitle"));
    // An assertion, because the next line dereferences the pointer: a missing title must end the
    // test here.
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Marovine"));
    // The root view registers the theme controller and carries the dialog layer.
    EXPECT_TRUE(ServiceRegistry::instance().isRegistered<ThemeModeLogic>());
    EXPECT_NE(test::findItem(harness.root(), QStringLiteral("overlayHost")), nullptr);
  }
}

}  // namespace
}  // namespace mrv
