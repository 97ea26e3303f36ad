/*
 * Checks that side page routes lead to their own QML screens and that the support page's feedback
 * entry opens the configured form. The form address and the system opener are process-wide, so the
 * fixture replaces them for a test and puts them back in TearDown.
 */
#include <gtest/gtest.h>

#include "app/navigation/routes.h"
#include "app/pages/router/page_map.h"
#include "app/pages/user_support/support_links.h"
#include "app/utils/open_link.h"
#include "side_pages_fixture.h"

namespace mrv::test {
namespace {

// The side pages the drawer opens, and the assistant's, each a screen of its own.
TEST(DrawerPagesTest, EverySidePageRouteOpensItsOwnScreen) {
  const PageMap pages;
  const struct {
    PageRoute route;
    const char* page;
  } cases[] = {
      {ButlerServiceRoute(), "pages/butler_service/ButlerServicePage.qml"},
      {UserSupportRoute(), "pages/user_support/UserSupportPage.qml"},
      {InvestorPortalRoute(), "pages/investor_portal/InvestorPortalPage.qml"},
      {ExpertRoute(), "pages/expert/ExpertPage.qml"},
      {MarovineAIChatRoute(), "pages/ai_chat/MarovineAIChatPage.qml"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(pages.build(c.route).source.toString().endsWith(QLatin1String(c.page)))
        << c.route.name().toStdString();
  }
}

class UserSupportTest : public SidePagesTest {
 protected:
  void TearDown() override {
    SupportLinks::setFeedbackFormUrl(m_previousForm);
    setSystemUrlOpener({});
    SidePagesTest::TearDown();
  }
  // The setter returns the address it replaces, so this initializer installs the test's form and
  // saves the old one in a single step, before SetUp runs.
  QString m_previousForm =
      SupportLinks::setFeedbackFormUrl(QStringLiteral("https://forms.example/marovine-feedback"));
};

TEST_F(UserSupportTest, TheFeedbackEntryOpensTheFormInTheDefaultHandler) {
  QList<QUrl> opened;
  setSystemUrlOpener([&](const QUrl& url) {
    opened.append(url);
    return true;
  });
  open("UserSupportPage");
  grabLightAndDark(*harness, "user_support", "user_support");
  harness->click(find("userFeedbackEntry"));
  ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); }));
  EXPECT_EQ(opened, QList<QUrl>{QUrl("https://forms.example/marovine-feedback")});
  EXPECT_TRUE(find("pageUnderTest")->isVisible()) << "the page stays open underneath";

  // A build without a form offers none.
  SupportLinks::setFeedbackFormUrl({});
  // The page is built anew after the address is cleared, so it starts without a form.
  harness.reset();
  open("UserSupportPage");
  harness->click(find("userFeedbackEntry"));
  // An opening that must not happen cannot be waited for, so a short pause gives it time to show
  // up; the count stays at the first click's one.
  QTest::qWait(50);
  EXPECT_EQ(opened.size(), 1);
}

}  // namespace
}  // namespace mrv::test
