/*
 * Follows the sign-in prompt shown to a guest from its message to its answer, with a real router
 * over a fake session. The prompt is a coroutine that waits on an alert layer, so a test starts
 * it, answers the layer and only then awaits the result. Accepting opens the landing page and
 * keeps the task pending until that page has left the stack. The last test uses an embedded
 * account backend to tell a visitor from a member whose record is not there yet.
 */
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
#include "app/services/user_service.h"
#include "backend/embedded_auth.h"
#include "platform/auth/auth.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv {
namespace {

class GuestLoginPromptTest : public test::LookAndFeelTest {
 protected:
  void SetUp() override {
    LookAndFeelTest::SetUp();
    // The registry shares ownership of the router and the raw pointer only borrows it, so it is
    // valid as long as the registry keeps this router.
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
  // The set drops duplicates, so four entries for four actions means that no two share a text.
  EXPECT_EQ(messages.size(), 4);
  EXPECT_EQ(messageFor(GuestLoginAction::followPlace),
            tr(QStringLiteral("guestLoginRequiredMessageFollowPlace")));
}

TEST_F(GuestLoginPromptTest, DeclinedOrDismissedItAnswersNoAndOpensNothing) {
  for (const QString& choice : {QStringLiteral("notNow"), QString()}) {
    auto prompt = showGuestLoginRequiredDialog(GuestLoginAction::addFriend);
    // The alert is answered before the task is awaited; the other way round the wait would never
    // end, as nothing else closes the prompt.
    answer(choice);
    EXPECT_FALSE(test::await(std::move(prompt))) << choice.toStdString();
    EXPECT_EQ(router->topRouteName(), QStringLiteral("VideoSplashRoute"));
  }
}

TEST_F(GuestLoginPromptTest, SigningInWaitsUntilTheLandingPageHasLeftTheStackByAReplaceAll) {
  auto prompt = showGuestLoginRequiredDialog(GuestLoginAction::followPerson);
  bool done = false;
  // Wraps the prompt so the test can see whether it has finished without blocking on it. The
  // lambda is a temporary that dies at the end of this statement while its coroutine lives on, so
  // it captures nothing: the task and the flag come in as parameters, which the coroutine frame
  // keeps. The flag is a reference, so it has to outlive the task.
  auto watch = [](QCoro::Task<bool> task, bool& finished) -> QCoro::Task<bool> {
    const bool result = co_await std::move(task);
    finished = true;
    co_return result;
  }(std::move(prompt), done);
  answer(QStringLiteral("signIn"));
  EXPECT_EQ(router->topRouteName(), QStringLiteral("LandingRoute"));
  // Another page on top does not count as leaving: the landing page is still in the stack below
  // it, so the prompt goes on waiting.
  router->push(EmailAuthRoute());
  QCoreApplication::processEvents();
  EXPECT_FALSE(done);

  // A sign-in replaces the whole stack.
  session->signInComplete();
  router->replaceAll({RootRoute()});
  EXPECT_TRUE(test::await(std::move(watch)));
}

// The callers ask only a visitor: a member whose record has not loaded yet is signed in to the
// account service all the same, and is not sent to the landing page.
TEST_F(GuestLoginPromptTest, AMemberWhoseRecordIsStillLoadingIsNoVisitor) {
  test::TempWorkspace workspace;
  backend::Accounts::Options options;
  options.hashCost = backend::PasswordHashCost::Minimal;
  auto auth = std::make_shared<platform::auth::Auth>(
      std::make_shared<backend::EmbeddedAuth>(workspace.backendFile(), options),
      workspace.profileDir() + QStringLiteral("/auth_session"));
  test::await(auth->ready());
  // The service gets no second dependency and has no member record to load, so currentUid stays
  // empty after the sign-up. That holds the state between account and record still for the checks
  // below, where signedInAccountUid already answers with the account's uid.
  const UserService& users =
      ServiceRegistry::instance().put(std::make_shared<UserService>(auth, nullptr));
  EXPECT_EQ(signedInAccountUid(), std::nullopt);

  const QString uid =
      test::await(auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"),
                                                       QStringLiteral("secret-pass-1")))
          .user.uid;
  ASSERT_TRUE(users.currentUid().isEmpty());
  EXPECT_EQ(signedInAccountUid(), uid);

  test::await(auth->signOut());
  EXPECT_EQ(signedInAccountUid(), std::nullopt);
}

}  // namespace
}  // namespace mrv
