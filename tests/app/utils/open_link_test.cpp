/*
 * Checks which links openExternalUri passes to the system, how failures come back as false, and
 * how the app's own links are tried inside the app first. The fixture swaps the system opener for
 * a fake that records the URL and then throws or answers as its two flags say. Both the opener and
 * the own-link handler are set outside the fixture, so TearDown has to put them back before the
 * next test.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/utils/open_link.h"
#include "support/tasks.h"

namespace mrv {
namespace {

class OpenLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The URL is recorded before the throw, so a failed attempt still counts as opened. The lambda
    // captures this, so it must not stay installed once the fixture is destroyed.
    previous = setSystemUrlOpener([this](const QUrl& url) {
      opened.append(url.toString());
      if (throwOnOpen) throw std::runtime_error("no browser");
      return systemAnswer;
    });
  }
  void TearDown() override {
    setSystemUrlOpener(previous);
    setOwnLinkHandler(std::nullopt);
  }

  SystemUrlOpener previous;
  QStringList opened;
  bool systemAnswer = true;
  bool throwOnOpen = false;
};

TEST_F(OpenLinkTest, OnlyWebAndMailLinksGoToTheSystem) {
  struct Case {
    const char* uri;
    bool opened;
  };
  const Case cases[] = {
      {"https://example.org/a?b=c", true},
      {"http://example.org", true},
      {"HTTPS://EXAMPLE.ORG", true},
      {"mailto:support@example.org", true},
      {"file:///etc/passwd", false},
      {"FILE:///home/user/.ssh/id_rsa", false},
      {"javascript:alert(1)", false},
      {"marovine://activity/123", false},
      {"ftp://example.org/file", false},
      {"tel:+123456", false},
      {"", false},
      {"/usr/bin/xterm", false},
  };
  for (const Case& c : cases) {
    opened.clear();
    const bool result = test::await(openExternalUri(QUrl(QString::fromLatin1(c.uri))));
    EXPECT_EQ(result, c.opened) << c.uri;
    // Checking the count as well as the result shows that a refused link never reached the opener,
    // not merely that false came back.
    EXPECT_EQ(opened.size(), c.opened ? 1 : 0) << c.uri;
  }
}

TEST_F(OpenLinkTest, ThePlatformsAnswerAndFailuresGiveFalse) {
  systemAnswer = false;
  EXPECT_FALSE(test::await(openExternalUri(QUrl(QStringLiteral("https://example.org")))));
  systemAnswer = true;
  throwOnOpen = true;
  EXPECT_FALSE(test::await(openExternalUri(QUrl(QStringLiteral("https://example.org")))));
}

TEST_F(OpenLinkTest, OwnLinksOpenInTheAppAndFallBackToTheSystem) {
  bool inAppAnswer = true;
  QStringList inApp;
  setOwnLinkHandler(
      OwnLinkHandler{[](const QUrl& url) { return url.host() == QLatin1String("marovine.app"); },
                     [&](const QString& link) -> QCoro::Task<bool> {
                       inApp.append(link);
                       co_return inAppAnswer;
                     }});
  EXPECT_TRUE(test::await(openExternalUri(QUrl(QStringLiteral("https://marovine.app/a/1")))));
  EXPECT_EQ(inApp.size(), 1);
  EXPECT_TRUE(opened.isEmpty());

  // The handler still claims this host, so inApp grows to 2, but its false answer sends the same
  // link on to the system opener.
  inAppAnswer = false;  // the in-app navigator could not resolve it
  EXPECT_TRUE(test::await(openExternalUri(QUrl(QStringLiteral("https://marovine.app/a/2")))));
  EXPECT_EQ(inApp.size(), 2);
  EXPECT_EQ(opened, QStringList{QStringLiteral("https://marovine.app/a/2")});

  opened.clear();
  EXPECT_TRUE(test::await(openExternalUri(QUrl(QStringLiteral("https://example.org")))));
  EXPECT_EQ(inApp.size(), 2);
  EXPECT_EQ(opened.size(), 1);
}

}  // namespace
}  // namespace mrv
