/*
 * Loads RouterView in a QML harness, connects it to a real MarovineRouter and checks which page
 * items exist and which are visible as the router navigates. Control runs both ways: router calls
 * change the view, and clicks on a page's back button change the router. Items are found by object
 * names made of "page_" or "tab_" and the route name. The view catches up over a frame, so a test
 * waits for one after navigating and before it looks at items.
 */
#include <gtest/gtest.h>

#include <QQuickItem>

#include "app/i18n/translator.h"
#include "app/look_and_feel_fixture.h"
#include "app/navigation/routes.h"
#include "app/pages/fake_guard_session.h"
#include "app/pages/router/marovine_router.h"
#include "app/pages/router/tabs_router.h"
#include "app/pages/theme_mode/theme_mode_logic.h"
#include "app/services/session_restore_service.h"
#include "support/qml_harness.h"

namespace mrv {
namespace {

class RouterViewTest : public test::LookAndFeelTest {
 protected:
  // The services go into the registry before the view gets its router, because that makes the
  // splash load. The session is complete, so guarded routes open without a redirect.
  void SetUp() override {
    LookAndFeelTest::SetUp();
    ServiceRegistry::instance().put(
        std::make_shared<ThemeModeLogic>(std::make_shared<test::MemoryPreferences>()));
    // The splash, the first page, asks it whether it may be skipped.
    ServiceRegistry::instance().put(
        std::make_shared<SessionRestoreService>(ServiceRegistry::instance()));
    session->signInComplete();
    harness = std::make_unique<test::QmlHarness>();
    // A fatal failure here keeps the test body from running, and root() is used right below.
    ASSERT_TRUE(
        harness->loadData("import QtQuick\nimport Marovine\nRouterView { anchors.fill: parent }\n"))
        << harness->errors().toStdString();
    harness->root()->setProperty("router", QVariant::fromValue<QObject*>(router.get()));
    harness->waitForFrame();
  }
  // The view holds a plain pointer to the router, so the harness must go before the router does.
  void TearDown() override {
    harness.reset();
    router.reset();
    LookAndFeelTest::TearDown();
  }
  QQuickItem* find(const QString& name) { return test::findItem(harness->root(), name); }
  // The loaded page of the route's entry (the newest one of that route), or null.
  QQuickItem* page(const QString& routeName) {
    // Finds the stack entry first and then the page it has loaded, so null means either that no
    // entry exists or that its page is not loaded.
    QQuickItem* entry = find(QStringLiteral("page_") + routeName);
    return entry ? entry->property("item").value<QQuickItem*>() : nullptr;
  }
  QStringList visiblePages() {
    QStringList visible;
    // Looks only at direct children of the view, where the stack entries sit. A covered page
    // remains a child but is not visible, so it is left out.
    for (QQuickItem* child : harness->root()->childItems()) {
      if (child->objectName().startsWith(QStringLiteral("page_")) && child->isVisible())
        visible << child->objectName();
    }
    return visible;
  }

  std::shared_ptr<test::FakeGuardSession> session = std::make_shared<test::FakeGuardSession>();
  std::unique_ptr<MarovineRouter> router = std::make_unique<MarovineRouter>(session);
  std::unique_ptr<test::QmlHarness> harness;
};

TEST_F(RouterViewTest, ShowsTheTopPageAndKeepsThePagesBelowAliveUntilTheyArePopped) {
  ASSERT_NE(page(QStringLiteral("VideoSplashRoute")), nullptr);
  EXPECT_EQ(visiblePages(), QStringList{QStringLiteral("page_VideoSplashRoute")});
  EXPECT_EQ(page(QStringLiteral("VideoSplashRoute"))->objectName(),
            QStringLiteral("videoSplashPage"));

  router->push(SystemLanguageRoute());
  harness->waitForFrame();
  EXPECT_EQ(visiblePages(), QStringList{QStringLiteral("page_SystemLanguageRoute")});
  QQuickItem* language = page(QStringLiteral("SystemLanguageRoute"));
  ASSERT_NE(language, nullptr);
  EXPECT_EQ(language->objectName(), QStringLiteral("systemLanguagePage"));

  router->push(ThemeModeRoute());
  harness->waitForFrame();
  // Turns null if the covered page is destroyed, which is how the check below proves that it was
  // kept.
  QPointer<QQuickItem> below = language;
  ASSERT_NE(page(QStringLiteral("ThemeModeRoute")), nullptr);
  EXPECT_EQ(page(QStringLiteral("ThemeModeRoute"))->objectName(), QStringLiteral("themeModePage"));
  EXPECT_EQ(visiblePages(), QStringList{QStringLiteral("page_ThemeModeRoute")});
  EXPECT_FALSE(below.isNull());

  // Each page's back button pops it, and the page below shows again.
  harness->click(find(QStringLiteral("themeModeBack")));
  EXPECT_EQ(router->topRouteName(), QStringLiteral("SystemLanguageRoute"));
  harness->waitForFrame();
  EXPECT_EQ(visiblePages(), QStringList{QStringLiteral("page_SystemLanguageRoute")});
  // Searches inside the item remembered from before, so the click also shows that the same page
  // still works after being covered.
  harness->click(test::findItem(language, QStringLiteral("systemLanguageBack")));
  EXPECT_EQ(router->stackNames(), QStringList{QStringLiteral("VideoSplashRoute")});
}

TEST_F(RouterViewTest, TheRootPageLoadsATabWhenItIsFirstShownAndKeepsIt) {
  router->replaceAll({RootRoute()});
  harness->waitForFrame();
  EXPECT_EQ(visiblePages(), QStringList{QStringLiteral("page_RootRoute")});
  // Null means that the tab has no item yet or that its page has not been loaded.
  const auto tabPage = [this](const char* route) {
    QQuickItem* tab = find(QStringLiteral("tab_") + QLatin1String(route));
    return tab ? tab->property("item").value<QQuickItem*>() : nullptr;
  };
  ASSERT_NE(tabPage("ChatRoute"), nullptr);
  EXPECT_NE(test::findItem(tabPage("ChatRoute"), QStringLiteral("chatView")), nullptr);
  EXPECT_EQ(tabPage("ExploreRoute"), nullptr);

  QPointer<QQuickItem> chat = tabPage("ChatRoute");
  router->tabsAt(0)->setActiveIndex(0);
  harness->waitForFrame();
  ASSERT_NE(tabPage("ExploreRoute"), nullptr);
  EXPECT_NE(test::findItem(tabPage("ExploreRoute"), QStringLiteral("exploreView")), nullptr);
  // Showing index 0 loads ExploreRoute alone; tabs not yet visited stay unloaded.
  EXPECT_EQ(tabPage("ProfileRoute"), nullptr);
  router->tabsAt(0)->setActiveIndex(2);
  harness->waitForFrame();
  // The same item must come back. Had the chat page been destroyed and rebuilt, the QPointer would
  // be null and differ from the new page.
  EXPECT_EQ(tabPage("ChatRoute"), chat.data());
}

// The route requires a signed-in user, which SetUp provides, so the page opens directly.
TEST_F(RouterViewTest, TheFaceVerificationRouteOpensTheFaceCheck) {
  router->push(FaceVerificationRoute());
  harness->waitForFrame();
  QQuickItem* verification = page(QStringLiteral("FaceVerificationRoute"));
  ASSERT_NE(verification, nullptr);
  EXPECT_EQ(verification->objectName(), QStringLiteral("faceVerificationPage"));
}

}  // namespace
}  // namespace mrv
