#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSet>

#include "app/components/guest_login_prompt.h"
#include "app/i18n/translator.h"
#include "app/look_and_feel_fixture.h"
#include "app/navigation/routes.h"
#include "app/pages/fake_guard_session.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/overlay/overlay_service.h"
#include "support/tasks.h"

namespace mrv {
namespace {

class GuestLoginPromptTest : public test::LookAndFeelTest {
 protected:
  void SetUp() override {
    LookAndFeelTest::SetUp();
    router = &ServiceRegistry::instance().put(std::make_shared<MarovineRouter>(session));
  }
  // Answers the open prompt: an action's id, or nothing for a tap outside it.
  static void answer(const QString& choice) {
    OverlayService& overlays = OverlayService::instance();
    overlays.close(overlays.topLayer(OverlayService::LayerKind::Alert), choice);
    QCoreApplication::processEvents();
  }

  std::shared_ptr<test::FakeGuardSession> session = std::make_shared<test::FakeGuardSession>();
  MarovineRouter* router = nullptr;
};

TEST_F(GuestLoginPromptTest, EachActionHasAMessageOfItsOwn) {
  QSet<QString> messages;
  for (const auto action : {GuestLoginAction::generic, GuestLoginAction::addFriend,
                            GuestLoginAction::followPerson, GuestLoginAction::followPlace}) {
    messages.insert(messageFor(action));
  }
  EXPECT_EQ(messages.size(), 4);
  EXPECT_EQ(messageFor(GuestLoginAction::followPlace),
            tr(QStringLiteral("guestLoginRequiredMessageFollowPlace")));
}

TEST_F(GuestLoginPromptTest, DeclinedOrDismissedItAnswersNoAndOpensNothing) {
  for (const QString& choice : {QStringLiteral("notNow"), QString()}) {
    auto prompt = showGuestLoginRequiredDialog(GuestLoginAction::addFriend);
    answer(choice);
    EXPECT_FALSE(test::await(std::move(prompt))) << choice.toStdString();
    EXPECT_EQ(router->topRouteName(), QStringLiteral("VideoSplashRoute"));
  }
}

TEST_F(GuestLoginPromptTest, SigningInWaitsUntilTheLandingPageHasLeftTheStackByAReplaceAll) {
  auto prompt = showGuestLoginRequiredDialog(GuestLoginAction::followPerson);
  bool done = false;
  auto watch = [](QCoro::Task<bool> task, bool& finished) -> QCoro::Task<bool> {
    const bool result = co_await std::move(task);
    finished = true;
    co_return result;
  }(std::move(prompt), done);
  answer(QStringLiteral("signIn"));
  EXPECT_EQ(router->topRouteName(), QStringLiteral("LandingRoute"));
  router->push(EmailAuthRoute());
  QCoreApplication::processEvents();
  EXPECT_FALSE(done);

  // A sign-in replaces the whole stack.
  session->signInComplete();
  router->replaceAll({RootRoute()});
  EXPECT_TRUE(test::await(std::move(watch)));
}

}  // namespace
}  // namespace mrv
