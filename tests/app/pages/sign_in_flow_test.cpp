#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>

#include "app/i18n/translator.h"
#include "app/pages/router/marovine_router.h"
#include "app/shell/app_startup_fixture.h"
#include "backend/accounts.h"
#include "platform/links/incoming_links.h"
#include "support/qml_harness.h"

namespace mrv::test {
namespace {

// The whole app on a real embedded backend, driven through its views: the newcomer's way in from
// the landing page, with the codes and links the account service writes to its outbox.
class SignInFlowTest : public AppStartupTest {
 protected:
  SignInFlowTest() {
    PluginRegistry::instance().registrar(QStringLiteral("incoming_links")).provide(links);
  }
  ~SignInFlowTest() override { harness.reset(); }

  void startApp() {
    harness = std::make_unique<QmlHarness>();
    ASSERT_TRUE(harness->loadData("import Marovine\nApp {}\n")) << harness->errors().toStdString();
    harness->window().show();
  }
  MarovineRouter& router() { return ServiceRegistry::instance().find<MarovineRouter>(); }
  // Turns the event loop until the top route is `name`; true when it got there.
  bool reach(const QString& name) {
    return waitFor([&] {
      return ServiceRegistry::instance().isRegistered<MarovineRouter>() &&
             router().topRouteName() == name && topPage() != nullptr;
    });
  }
  QQuickItem* topPage() {
    QQuickItem* entry = findItem(harness->root(), QStringLiteral("page_") + router().topRouteName());
    return entry ? entry->property("item").value<QQuickItem*>() : nullptr;
  }
  QQuickItem* find(const QString& name) {
    QQuickItem* page = topPage();
    QQuickItem* item = page ? findItem(page, name) : nullptr;
    if (!item) item = findItem(harness->root(), name);
    EXPECT_NE(item, nullptr) << name.toStdString();
    return item;
  }
  void click(const QString& name) {
    QQuickItem* item = find(name);
    if (item) harness->click(item);
  }
  // Types into the text field of a form field (or a text field itself), replacing its text.
  void type(const QString& name, const QString& text) {
    QQuickItem* item = find(name);
    if (!item) return;
    QQuickItem* field = findItem(item, QStringLiteral("freeTextField"));
    if (!field) field = item;
    field->forceActiveFocus();
    QMetaObject::invokeMethod(field, "selectAll");
    harness->typeText(text);
  }
  QString fieldText(const QString& name) {
    QQuickItem* item = find(name);
    QQuickItem* field = item ? findItem(item, QStringLiteral("freeTextField")) : nullptr;
    return (field ? field : item) ? (field ? field : item)->property("text").toString() : QString();
  }
  bool waitForToast(const QString& text) {
    return waitFor([&] { return toastTexts().contains(text); });
  }
  // The last message of the outbox to `recipient`.
  QString lastMessageTo(const QString& recipient) {
    const QList<backend::OutboxMessage> messages =
        backend::Accounts(workspace.backendFile(), {}).outbox();
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
      if (it->recipient == recipient) return it->body;
    }
    return {};
  }
  static QString firstMatch(const QString& text, const QString& pattern) {
    return QRegularExpression(pattern).match(text).captured(0);
  }

  std::shared_ptr<platform::IncomingLinks> links = std::make_shared<platform::IncomingLinks>();
  std::unique_ptr<QmlHarness> harness;
};

TEST_F(SignInFlowTest, ANewcomerSignsUpByEmailFollowsTheLinkAndGoesOnToOnboarding) {
  startApp();
  ASSERT_TRUE(reach(QStringLiteral("LandingRoute")));
  click(QStringLiteral("landing_sign_in_with_email"));
  ASSERT_TRUE(reach(QStringLiteral("EmailAuthRoute")));
  type(QStringLiteral("emailField"), QStringLiteral("new@example.com"));
  type(QStringLiteral("passwordField"), QStringLiteral(" spaced pass "));
  click(QStringLiteral("continueButton"));

  ASSERT_TRUE(reach(QStringLiteral("EmailVerificationRoute")));
  const QString link =
      firstMatch(lastMessageTo(QStringLiteral("new@example.com")), QStringLiteral(R"(marovine://\S+)"));
  ASSERT_FALSE(link.isEmpty());
  links->deliver(link);
  ASSERT_TRUE(reach(QStringLiteral("BasicInformationRoute")));

  // The password was taken as typed, spaces and all.
  EXPECT_EQ(errorOf(auth->signInWithEmailAndPassword(QStringLiteral("new@example.com"),
                                                     QStringLiteral("spaced pass"))),
            QStringLiteral("wrong-password"));
}

}  // namespace
}  // namespace mrv::test
