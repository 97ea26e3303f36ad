/*
 * Checks how a session turns into a navigation decision, first in resolveProfileGate alone and
 * then in the guards. Each guard test puts a FakeGuardSession into some state, lets the guard act
 * on a NavigationResolver and reads the outcome: go on, redirect by push or replace, or stay
 * pending. The guard and the test share one session object, so a test can change it between runs
 * without building a new guard. Side effects are checked too: zombie sign-outs, errors sent to the
 * sink and console lines.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/navigation/routes.h"
#include "app/pages/fake_guard_session.h"
#include "app/pages/guards/guest_guard.h"
#include "app/pages/guards/logged_in_guard.h"
#include "app/pages/guards/profile_filled_guard.h"
#include "app/pages/guards/profile_gate.h"
#include "app/pages/guards/staff_guard.h"
#include "engine/error.h"
#include "engine/error_sink.h"
#include "support/log_capture.h"

namespace mrv {
namespace {

using test::FakeGuardSession;
using Outcome = NavigationResolver::Outcome;

// One row of the gate table: the session's three inputs, the gate they must resolve to and that
// gate's text form.
struct GateCase {
  const char* name;
  std::optional<SignedInUser> user;
  std::optional<models::Person> member;
  bool hint;
  ProfileGate gate;
  const char* text;
};

// Starts from a fresh complete record and applies one change, so each case differs from a passing
// member only in what it names.
models::Person memberWith(const std::function<void(models::Person&)>& change) {
  models::Person person = FakeGuardSession::completeMember();
  change(person);
  return person;
}

// The rows fix the order of the steps: auth user, e-mail, verified e-mail, loaded record,
// username, photo. The signed-out row carries a complete record and the hint, and still lands on
// Landing because the first step already fails.
TEST(ProfileGateTest, TheFirstMissingStepWins) {
  const SignedInUser verified = FakeGuardSession::verifiedUser();
  const models::Person complete = FakeGuardSession::completeMember();
  // Fills all three photo sources with unusable values: blank, an ftp link, an empty string, a
  // file link and plain words. Entries that merely exist must not count as photos.
  const auto noPhotos = [](models::Person& p) {
    p.photos = {QStringLiteral("  "), QStringLiteral("ftp://files.example/a.jpg")};
    p.photoSchemes = {{QStringLiteral(""), QStringLiteral("file:///tmp/b.jpg")}};
    p.telegramPhotoUrl = QStringLiteral("not a url");
  };
  const GateCase cases[] = {
      {"signed out", std::nullopt, complete, true, ProfileGate::Landing, "ProfileGate.landing"},
      {"no e-mail, complete record",
       SignedInUser{.uid = "u1", .email = std::nullopt, .emailVerified = true}, complete, true,
       ProfileGate::Register, "ProfileGate.register"},
      {"empty e-mail", SignedInUser{.uid = "u1", .email = QString(), .emailVerified = true},
       complete, false, ProfileGate::Register, "ProfileGate.register"},
      {"unverified", SignedInUser{.uid = "u1", .email = "a@b.c", .emailVerified = false}, complete,
       true, ProfileGate::EmailVerification, "ProfileGate.emailVerification"},
      {"loading with hint", verified, std::nullopt, true, ProfileGate::AllowWhileLoading,
       "ProfileGate.allowWhileLoading"},
      {"loading without hint", verified, std::nullopt, false, ProfileGate::Landing,
       "ProfileGate.landing"},
      {"blank username", verified,
       memberWith([](models::Person& p) { p.username = QStringLiteral(" \t "); }), true,
       ProfileGate::BasicInformation, "ProfileGate.basicInformation"},
      {"no usable photo anywhere", verified, memberWith(noPhotos), true, ProfileGate::UploadPhoto,
       "ProfileGate.uploadPhoto"},
      {"only a Telegram photo", verified, memberWith([&](models::Person& p) {
         // Spoils every source first and then restores one, which proves that this source is
         // enough by itself.
         noPhotos(p);
         p.telegramPhotoUrl = QStringLiteral("https://t.example/p.jpg");
       }),
       false, ProfileGate::Ready, "ProfileGate.ready"},
      {"only an album photo", verified, memberWith([&](models::Person& p) {
         noPhotos(p);
         // The scheme is written in capitals on purpose: HTTPS must be accepted like https, here
         // in the second slot of an album whose first slot is empty.
         p.photoSchemes = {{QString(), QStringLiteral("HTTPS://files.example/c.jpg")}};
       }),
       false, ProfileGate::Ready, "ProfileGate.ready"},
      {"complete", verified, complete, false, ProfileGate::Ready, "ProfileGate.ready"},
  };
  for (const GateCase& c : cases) {
    const ProfileGate gate = resolveProfileGate(c.user, c.member, c.hint);
    EXPECT_EQ(gate, c.gate) << c.name;
    EXPECT_EQ(toString(gate), QString::fromUtf8(c.text)) << c.name;
  }
}

// Holds the session and the two helpers the guard tests share, one to run a guard and one to check
// a redirect.
class GuardTest : public ::testing::Test {
 protected:
  // Returns the resolver as soon as onNavigation comes back, so a decision made later would show
  // up as an outcome other than the expected one.
  NavigationResolver run(const RouteGuard& guard, const PageRoute& asked = RootRoute()) {
    NavigationResolver resolver(asked);
    guard.onNavigation(resolver);
    return resolver;
  }
  static void expectRedirect(const NavigationResolver& resolver, const char* target,
                             RedirectMode mode) {
    // An ASSERT rather than an EXPECT, because the next lines dereference redirection(), which has
    // a value only after a redirect.
    ASSERT_EQ(resolver.outcome(), Outcome::Redirect);
    EXPECT_EQ(resolver.redirection()->target.name(), QString::fromLatin1(target));
    EXPECT_EQ(resolver.redirection()->mode, mode);
  }

  // Shared with the guard under test. Tests edit this object or assign over it, but must not point
  // the member at another one, or the guard would go on reading the old session.
  std::shared_ptr<FakeGuardSession> session = std::make_shared<FakeGuardSession>();
};

TEST_F(GuardTest, LoggedInGuardPushesLandingOnlyWithoutAnAuthUser) {
  LoggedInGuard guard(session);
  expectRedirect(run(guard), LandingRoute::kName, RedirectMode::Push);

  // Any auth user passes, whatever its record or e-mail.
  session->user = SignedInUser{.uid = QStringLiteral("u1")};
  EXPECT_EQ(run(guard).outcome(), Outcome::Next);
}

TEST_F(GuardTest, GuestGuardReplacesWithRootForAKnownMemberAndSignsOutAZombie) {
  GuestGuard guard(session);
  // With nobody signed in there is nothing to clean up, so the page opens and the sign-out count
  // stays at zero.
  EXPECT_EQ(run(guard, LandingRoute()).outcome(), Outcome::Next);
  EXPECT_EQ(session->zombieSignOuts, 0);

  session->signInComplete();
  expectRedirect(run(guard, LandingRoute()), RootRoute::kName, RedirectMode::Replace);

  // The auth user stays while its record is gone. The hint says the profile was ready, so the
  // guard treats the user as a known member and does not sign it out.
  session->member.reset();
  session->hint = true;
  expectRedirect(run(guard, LandingRoute()), RootRoute::kName, RedirectMode::Replace);
  EXPECT_EQ(session->zombieSignOuts, 0);

  // An auth user whose record never loaded, without the hint: the page opens while it is signed
  // out.
  session->hint = false;
  EXPECT_EQ(run(guard, LandingRoute()).outcome(), Outcome::Next);
  // The fake's sign-out awaits nothing, so its effect can be read straight after run().
  EXPECT_EQ(session->zombieSignOuts, 1);
  EXPECT_FALSE(session->user.has_value());
}

TEST_F(GuardTest, GuestGuardSendsTheFailureOfTheZombieSignOutToTheErrorSinkAndStillGoesOn) {
  class FailingSession : public FakeGuardSession {
    QCoro::Task<> ensureSignedOutIfZombie() override {
      // The co_return below cannot be reached but must stay: it makes this function a coroutine,
      // so the exception is kept in the returned task. Without it the throw would leave the call
      // directly and test another path.
      throw Error(QStringLiteral("unavailable"), QStringLiteral("offline"));
      co_return;
    }
  };
  QStringList sunk;
  // The sink refers to the local list, so it has to be taken down again before this test returns.
  setErrorSink([&sunk](std::exception_ptr error, const QString&) {
    try {
      std::rethrow_exception(error);
    } catch (const Error& e) {
      sunk << e.code();
    }
  });
  auto failing = std::make_shared<FailingSession>();
  failing->user = FakeGuardSession::verifiedUser();
  GuestGuard guard(failing);
  // The outcome is Next despite the failed sign-out: a guest who is offline can still reach the
  // landing page.
  EXPECT_EQ(run(guard, LandingRoute()).outcome(), Outcome::Next);
  // Gives work that was posted to the event loop a chance to run before the sink is removed.
  QCoreApplication::processEvents();
  setErrorSink(nullptr);
  EXPECT_EQ(sunk, QStringList{QStringLiteral("unavailable")});
}

TEST_F(GuardTest, ProfileFilledGuardRedirectsByPushAndWritesItsConsoleLines) {
  ProfileFilledGuard guard(session);
  // Each row changes a blank session through setUp and names the expected target and console line;
  // a null in either means that nothing of that kind may happen.
  struct Case {
    const char* name;
    std::function<void(FakeGuardSession&)> setUp;
    const char* target;  // null: goes on
    const char* line;    // null: no line
  };
  const Case cases[] = {
      {"signed out", [](FakeGuardSession&) {}, LandingRoute::kName,
       "ProfileFilledGuard → Landing (auth=null, current=null, hint=false)"},
      {"record not loaded, no hint",
       [](FakeGuardSession& s) { s.user = FakeGuardSession::verifiedUser(QStringLiteral("u9")); },
       LandingRoute::kName, "ProfileFilledGuard → Landing (auth=u9, current=null, hint=false)"},
      {"record not loaded, hint",
       [](FakeGuardSession& s) {
         s.user = FakeGuardSession::verifiedUser();
         // A missing record alone does not redirect: with the hint the guard goes on silently,
         // while the row above, without it, is sent to Landing and logged.
         s.hint = true;
       },
       nullptr, nullptr},
      {"no e-mail",
       [](FakeGuardSession& s) {
         s.signInComplete();
         s.user->email.reset();
       },
       RegisterRoute::kName, nullptr},
      {"unverified",
       [](FakeGuardSession& s) {
         s.signInComplete();
         s.user->emailVerified = false;
       },
       EmailVerificationRoute::kName, nullptr},
      {"blank username",
       [](FakeGuardSession& s) {
         s.signInComplete(QStringLiteral("u2"));
         // A single space counts as an empty username, which the log line reports as
         // usernameEmpty=true.
         s.member->username = " ";
       },
       BasicInformationRoute::kName,
       "ProfileFilledGuard → BasicInformation (uid=u2, usernameEmpty=true)"},
      {"no usable photo",
       [](FakeGuardSession& s) {
         s.signInComplete(QStringLiteral("u3"));
         // The log counts entries, not usable pictures: two photos and three albums give photos=2
         // and schemes=3, while none of them is a valid link, hence usable=0.
         s.member->photos = {QStringLiteral("nope"), QString()};
         s.member->photoSchemes = {{QString()}, {QString()}, {QString()}};
       },
       UploadPhotoRoute::kName,
       "ProfileFilledGuard → UploadPhoto (uid=u3, photos=2, schemes=3, usable=0)"},
      {"complete", [](FakeGuardSession& s) { s.signInComplete(); }, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    *session = FakeGuardSession();
    // The session was just overwritten in place rather than replaced by a new pointer, so the
    // guard built before the loop sees each case's state with nothing left from the previous one.
    c.setUp(*session);
    // Created after the set-up and right before the run, so that it holds just what the guard
    // prints.
    test::LogCapture console;
    const NavigationResolver resolver = run(guard);
    if (c.target) {
      expectRedirect(resolver, c.target, RedirectMode::Push);
    } else {
      EXPECT_EQ(resolver.outcome(), Outcome::Next) << c.name;
    }
    // Compares the whole output, so the silent redirects to Register and EmailVerification would
    // fail if they started to log.
    EXPECT_EQ(console.lines(), c.line ? QStringList{QString::fromUtf8(c.line)} : QStringList())
        << c.name;
  }
}

// The staff dashboard opens for staff roles only; for anyone else the navigation is held.
TEST(StaffGuardTest, OnlyStaffRolesPass) {
  using models::InternalRole;
  // Pending means the guard neither let the navigation on nor sent it elsewhere. The last row has
  // the admin role but no auth user, which shows that a role in the record is not enough without a
  // sign-in.
  const struct {
    std::optional<InternalRole> role;  // none: no member record
    bool signedIn;
    Outcome outcome;
  } cases[] = {
      {InternalRole::admin, true, Outcome::Next},
      {InternalRole::support, true, Outcome::Next},
      {InternalRole::superAdmin, true, Outcome::Next},
      {InternalRole::user, true, Outcome::Pending},
      {InternalRole::investor, true, Outcome::Pending},
      {std::nullopt, true, Outcome::Pending},
      {InternalRole::admin, false, Outcome::Pending},
  };
  for (const auto& c : cases) {
    auto session = std::make_shared<FakeGuardSession>();
    if (c.signedIn) session->user = FakeGuardSession::verifiedUser();
    // Without a role the member stays unset, which stands for a signed-in user whose record is not
    // there.
    if (c.role) session->member = memberWith([&](models::Person& p) { p.internalRole = *c.role; });
    NavigationResolver resolver{ExpertRoute()};
    StaffGuard(session).onNavigation(resolver);
    EXPECT_EQ(resolver.outcome(), c.outcome);
    // Holds for passing and held cases alike: this guard answers by going on or by leaving the
    // navigation open, not by a redirect.
    EXPECT_FALSE(resolver.redirection().has_value());
  }
}

}  // namespace
}  // namespace mrv
