/*
 * Exercises password accounts end to end: sign-up, sign-in, throttling after wrong passwords,
 * change streams, session resumption, e-mail links and ID tokens. Calls go through the fixture's
 * client to the account service on a temporary backend file, and links are followed by taking
 * their codes from that file's outbox. Time is the fixture's fake clock, so a wait or an expiry
 * happens when a test advances it. Some tests open the backend or session file directly to check
 * what is stored or to go round the client.
 */
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include "auth_fixture.h"
#include "backend/sqlite_file.h"

namespace mrv::platform::auth::test {
namespace {

const QString kEmail = QStringLiteral("ann@example.com");
const QString kPassword = QStringLiteral("secret-1");

TEST_F(AuthTest, SignUpThenSignInAgainWithTheSameAccount) {
  const SignInResult created = run(auth->createUserWithEmailAndPassword(kEmail, kPassword));
  EXPECT_TRUE(created.isNewUser);
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("^[A-Za-z0-9]{28}$")).match(created.user.uid).hasMatch())
      << created.user.uid.toStdString();
  EXPECT_EQ(created.user.email, kEmail);
  EXPECT_FALSE(created.user.emailVerified);
  ASSERT_EQ(created.user.providerData.size(), 1);
  EXPECT_EQ(created.user.providerData[0].providerId, QLatin1String(kPasswordProvider));
  ASSERT_TRUE(auth->currentUser());
  // Sign-up also signs the new user in; no separate sign-in call is needed.
  EXPECT_EQ(auth->currentUser()->uid, created.user.uid);

  run(auth->signOut());
  EXPECT_FALSE(auth->currentUser());
  // Addresses are matched without regard to case.
  const SignInResult again =
      run(auth->signInWithEmailAndPassword(QStringLiteral("Ann@Example.com"), kPassword));
  EXPECT_FALSE(again.isNewUser);
  EXPECT_EQ(again.user.uid, created.user.uid);
}

TEST_F(AuthTest, PasswordIsKeptOnlyAsASaltedHash) {
  // Two accounts share one password, so that equal hashes would show a missing or fixed salt.
  run(auth->createUserWithEmailAndPassword(kEmail, kPassword));
  run(auth->createUserWithEmailAndPassword(QStringLiteral("bob@example.com"), kPassword));
  // Reads the table itself, since the client's results do not show how a password is stored.
  backend::SqliteFile file(workspace.backendFile());
  auto q = file.prepare("SELECT password_hash FROM auth_accounts ORDER BY email");
  QStringList hashes;
  while (q.step()) hashes.append(q.text(0));
  ASSERT_EQ(hashes.size(), 2);
  for (const QString& hash : hashes) {
    EXPECT_TRUE(hash.startsWith(QLatin1String("$argon2id$"))) << hash.toStdString();
    EXPECT_FALSE(hash.contains(kPassword));
  }
  EXPECT_NE(hashes[0], hashes[1]);  // salted: the same password hashes differently
}

TEST_F(AuthTest, SignUpAndSignInFailuresCarryTheirCodes) {
  run(auth->createUserWithEmailAndPassword(kEmail, kPassword));
  // Sign-up left the client signed in. Without this sign-out the currentUser() check after every
  // case would fail.
  run(auth->signOut());
  struct Case {
    // Names the row in failure messages, as the loop runs all the cases inside one test.
    const char* name;
    // True sends the row to sign-up, false to sign-in.
    bool create;
    QString email;
    QString password;
    const char* code;
  };
  const Case cases[] = {
      {"badly formed address", true, QStringLiteral("ann.example.com"), kPassword,
       errc::kInvalidEmail},
      {"five characters", true, QStringLiteral("new@example.com"), QStringLiteral("12345"),
       errc::kWeakPassword},
      {"address taken", true, kEmail, kPassword, errc::kEmailAlreadyInUse},
      {"wrong password", false, kEmail, QStringLiteral("secret-2"), errc::kWrongPassword},
      {"unknown address", false, QStringLiteral("nobody@example.com"), kPassword,
       errc::kUserNotFound},
      {"badly formed sign-in", false, QStringLiteral("nobody"), kPassword, errc::kInvalidEmail},
  };
  for (const Case& c : cases) {
    const QString got = c.create
                            ? errorOf(auth->createUserWithEmailAndPassword(c.email, c.password))
                            : errorOf(auth->signInWithEmailAndPassword(c.email, c.password));
    EXPECT_EQ(got, QLatin1String(c.code)) << c.name;
    EXPECT_FALSE(auth->currentUser()) << c.name;
  }
}

// Starts a password sign-in that may wait on the fake clock; `waitMs` later it must have ended,
// and not a millisecond before. Gives the code it failed with ("" when it signed in).
QString signInAfter(Auth& client, FakeClock& clock, const QString& password, int waitMs) {
  struct Outcome {
    bool done = false;
    QString code;
  };
  // Shared with the coroutine below, so a sign-in that is still running when this helper gives up
  // writes its result to live memory and not to a dead stack frame.
  const auto outcome = std::make_shared<Outcome>();
  // Counted before the attempt starts, so that timers already pending are not taken for the
  // attempt's own wait.
  const int timersBefore = clock.pendingTimers();
  // The lambda captures nothing and takes what it needs as parameters. Parameters are kept in the
  // coroutine frame, whereas captures would live in the lambda object, which is gone at the end of
  // this statement while the coroutine may still be suspended.
  [](QCoro::Task<SignInResult> attempt, std::shared_ptr<Outcome> out) -> QCoro::Task<> {
    try {
      co_await std::move(attempt);
    } catch (const Error& e) {
      out->code = e.code();
    }
    out->done = true;
  }(client.signInWithEmailAndPassword(kEmail, password), outcome);
  if (waitMs > 0) {
    // The clock may move only after the attempt has set its timer. Advancing earlier would let the
    // timer start from the later time, and it would then still be pending after waitMs.
    EXPECT_TRUE(QTest::qWaitFor([&] { return clock.pendingTimers() > timersBefore; }));
    // Stops one millisecond short of the wait: for 1000 the clock moves 999, the attempt must
    // still be open, and the last 1 ends it.
    clock.advance(std::chrono::milliseconds(waitMs - 1));
    // Lets queued events run, so that an answer given too early is seen by the next check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(outcome->done) << "answered before " << waitMs << " ms";
    clock.advance(std::chrono::milliseconds(1));
  }
  // The answer can need turns of the event loop even when no wait is expected, so this spins the
  // loop until the coroutine has finished.
  EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->done; })) << "still waiting";
  return outcome->code;
}

// Three wrong passwords are answered at once; then each attempt waits twice as long as the one
// before, and the eighth wrong one blocks the account for a quarter of an hour, even against the
// right password.
TEST_F(AuthTest, WrongPasswordsSlowSignInDownAndThenBlockIt) {
  run(auth->createUserWithEmailAndPassword(kEmail, kPassword));
  run(auth->signOut());
  const QString wrong = QStringLiteral("secret-2");
  // The rows depend on their order, because each wrong password adds to the same account's count.
  // Rows one to three wait 0 ms, row four 1000, and doubling from there gives 16000 in row eight,
  // whose failure also sets the block and so carries a different code.
  const struct {
    int waitMs;
    const char* code;
  } attempts[] = {
      {0, errc::kWrongPassword},    {0, errc::kWrongPassword},       {0, errc::kWrongPassword},
      {1000, errc::kWrongPassword}, {2000, errc::kWrongPassword},    {4000, errc::kWrongPassword},
      {8000, errc::kWrongPassword}, {16000, errc::kTooManyRequests},
  };
  for (const auto& a : attempts)
    EXPECT_EQ(signInAfter(*auth, fakeClock, wrong, a.waitMs), QLatin1String(a.code)) << a.waitMs;

  // A blocked account refuses without any wait, hence 0 here for the right password.
  EXPECT_EQ(signInAfter(*auth, fakeClock, kPassword, 0), QLatin1String(errc::kTooManyRequests));
  // Checks the edge of the block: refused with 1 ms left, accepted when that millisecond has
  // passed. The attempts refused in between do not extend it.
  fakeClock.advance(std::chrono::milliseconds(backend::Accounts::kPasswordLockMillis - 1));
  EXPECT_EQ(signInAfter(*auth, fakeClock, kPassword, 0), QLatin1String(errc::kTooManyRequests));
  fakeClock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(signInAfter(*auth, fakeClock, kPassword, 0), QString());
  // A right password forgets the wrong ones.
  run(auth->signOut());
  // The count starts again from zero, so this many wrong passwords are once more answered with no
  // wait.
  for (int i = 0; i < backend::Accounts::kFreePasswordFailures; ++i)
    EXPECT_EQ(signInAfter(*auth, fakeClock, wrong, 0), QLatin1String(errc::kWrongPassword));
}

// The wait is the service's, not the client's goodwill: an attempt that does not wait is refused
// unchecked. Resetting the password lifts a block at once.
TEST_F(AuthTest, HurriedAttemptsAreRefusedAndAPasswordResetLiftsTheBlock) {
  run(auth->createUserWithEmailAndPassword(kEmail, kPassword));
  run(auth->signOut());
  // A second service object on the same file, called directly. It shares the account's failure
  // count with the client but has none of the client's waiting, which lets the test hurry.
  backend::Accounts accounts(workspace.backendFile(), {backend::PasswordHashCost::Minimal, {}});
  const auto signIn = [&](const QString& password) {
    try {
      accounts.signIn(AuthCredential::emailPassword(kEmail, password), fakeClock.nowMicros());
    } catch (const Error& e) {
      return e.code();
    }
    return QString();
  };
  const QString wrong = QStringLiteral("secret-2");
  for (int i = 0; i < backend::Accounts::kFreePasswordFailures; ++i) signIn(wrong);
  // No time has passed since the free failures were used up, so even the right password is
  // refused. One second later, the first delay in the previous test's table, it is accepted.
  EXPECT_EQ(signIn(kPassword), QLatin1String(errc::kTooManyRequests));
  fakeClock.advance(std::chrono::seconds(1));
  EXPECT_EQ(signIn(kPassword), QString());

  for (int i = 0; i < backend::Accounts::kPasswordFailuresToLock; ++i) {
    // Moving on by the longest delay first means that every wrong password is really checked and
    // counted; a hurried one would be refused unchecked and the block might not be reached.
    fakeClock.advance(std::chrono::milliseconds(backend::Accounts::kMaxPasswordDelayMillis));
    signIn(wrong);
  }
  EXPECT_EQ(signIn(kPassword), QLatin1String(errc::kTooManyRequests));
  run(auth->sendPasswordResetEmail(kEmail));
  run(auth->confirmPasswordReset(lastEmailCode(kEmail), QStringLiteral("secret-3")));
  // The clock has not moved since the refusal above, so it is the reset that lifted the block, not
  // time.
  EXPECT_EQ(signIn(QStringLiteral("secret-3")), QString());
}

TEST_F(AuthTest, StreamsTellSignInsSignOutsAndAccountChanges) {
  QList<QString> states;  // uid, or "-" for signed out
  QList<QString> names;
  const Subscription stateSub = auth->authStateChanges([&](const std::optional<User>& user) {
    states.append(user ? user->uid : QStringLiteral("-"));
  });
  // This stream also reports changes to the account itself, so the same steps give it one more
  // event than the other: the new display name. A fresh account has an empty name, which explains
  // the empty string after the first "-".
  const Subscription userSub = auth->userChanges([&](const std::optional<User>& user) {
    names.append(user ? user->displayName : QStringLiteral("-"));
  });
  EXPECT_EQ(states, QList<QString>{QStringLiteral("-")});  // the current state first

  const QString uid = run(auth->createUserWithEmailAndPassword(kEmail, kPassword)).user.uid;
  run(auth->updateProfile(
      {.displayName = QStringLiteral("Ann"), .photoUrl = QStringLiteral("https://x/a.png")}));
  EXPECT_EQ(auth->currentUser()->photoUrl, QStringLiteral("https://x/a.png"));
  run(auth->signOut());

  EXPECT_EQ(states, (QList<QString>{QStringLiteral("-"), uid, QStringLiteral("-")}));
  EXPECT_EQ(names, (QList<QString>{QStringLiteral("-"), QString(), QStringLiteral("Ann"),
                                   QStringLiteral("-")}));
}

TEST_F(AuthTest, ANewClientOnTheSameProfileResumesTheSession) {
  const QString uid = run(auth->createUserWithEmailAndPassword(kEmail, kPassword)).user.uid;
  QFile kept(workspace.profileDir() + QStringLiteral("/auth_session"));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_FALSE(kept.readAll().contains(kPassword.toUtf8()));
  // Masks out the group and other read bits and expects none of them: the session file is readable
  // by neither.
  EXPECT_EQ(kept.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
            QFileDevice::Permissions());

  // Plain assignment would build the new client while the old one still existed. Destroying the
  // old one first mimics an app restart, with the session file as the one thing carried over.
  auth.reset();
  auth = makeClient();
  QList<QString> states;
  // Subscribes before ready() is awaited, unlike the stream test above, where the client was ready
  // and the current state came at once. No early "-" may appear while the session is still being
  // resumed.
  const Subscription sub = auth->authStateChanges([&](const std::optional<User>& user) {
    states.append(user ? user->uid : QStringLiteral("-"));
  });
  run(auth->ready());
  ASSERT_TRUE(auth->currentUser());
  EXPECT_EQ(auth->currentUser()->uid, uid);
  EXPECT_EQ(states, QList<QString>{uid});  // one event, once the session is resumed

  // Another profile is not signed in by it.
  const auto other = makeClient(QStringLiteral("other"));
  run(other->ready());
  EXPECT_FALSE(other->currentUser());

  // Signing out must also end the kept session, or the next client on this profile would resume
  // it.
  run(auth->signOut());
  auth = makeClient();
  run(auth->ready());
  EXPECT_FALSE(auth->currentUser());
}

TEST_F(AuthTest, ASessionEndedElsewhereSignsTheClientOut) {
  run(auth->createUserWithEmailAndPassword(kEmail, kPassword));
  run(auth->sendPasswordResetEmail(kEmail));
  // The reset ends every sign-in of the account.
  run(auth->confirmPasswordReset(lastEmailCode(kEmail), QStringLiteral("new-secret")));
  // The client still holds its old session; this call brings back the refusal, and the client
  // drops its user in response.
  EXPECT_EQ(errorOf(auth->reload()), QLatin1String(errc::kUserTokenExpired));
  EXPECT_FALSE(auth->currentUser());

  // The first wrong password on this account, so it is answered without a wait on the fake clock.
  EXPECT_EQ(errorOf(auth->signInWithEmailAndPassword(kEmail, kPassword)),
            QLatin1String(errc::kWrongPassword));
  run(auth->signInWithEmailAndPassword(kEmail, QStringLiteral("new-secret")));
  // The link works once.
  EXPECT_EQ(
      errorOf(auth->confirmPasswordReset(lastEmailCode(kEmail), QStringLiteral("other-secret"))),
      QLatin1String(errc::kInvalidActionCode));
  EXPECT_EQ(errorOf(auth->sendPasswordResetEmail(QStringLiteral("nobody@example.com"))),
            QLatin1String(errc::kUserNotFound));
}

TEST_F(AuthTest, EmailVerificationAndChangeFollowTheirLinks) {
  run(auth->createUserWithEmailAndPassword(kEmail, kPassword));
  auth->setLanguageCode(QStringLiteral("zh"));
  run(auth->sendEmailVerification());
  EXPECT_EQ(outbox().last().language, QStringLiteral("zh"));
  EXPECT_FALSE(run(auth->reload()).emailVerified);  // not before the link is followed
  run(auth->applyActionCode(lastEmailCode(kEmail)));
  EXPECT_TRUE(run(auth->reload()).emailVerified);
  EXPECT_TRUE(auth->currentUser()->emailVerified);

  const QString newEmail = QStringLiteral("ann@new.example.com");
  run(auth->verifyBeforeUpdateEmail(newEmail));
  EXPECT_EQ(run(auth->reload()).email, kEmail);  // the old address holds until the link is followed
  // The link goes to the new address, so its code is looked up there. Following it proves that
  // address, which is why the changed account comes back verified.
  run(auth->applyActionCode(lastEmailCode(newEmail)));
  const User changed = run(auth->reload());
  EXPECT_EQ(changed.email, newEmail);
  EXPECT_TRUE(changed.emailVerified);
  run(auth->signOut());
  EXPECT_EQ(errorOf(auth->signInWithEmailAndPassword(kEmail, kPassword)),
            QLatin1String(errc::kUserNotFound));
  run(auth->signInWithEmailAndPassword(newEmail, kPassword));
}

TEST_F(AuthTest, IdTokensAreKeptUntilRefreshedAndProveTheSignIn) {
  const QString uid = run(auth->createUserWithEmailAndPassword(kEmail, kPassword)).user.uid;
  const QString first = run(auth->getIdToken());
  EXPECT_EQ(run(auth->getIdToken()), first);
  EXPECT_EQ(run(backend->verifyIdToken(first)), uid);

  const QString refreshed = run(auth->getIdToken(true));
  EXPECT_NE(refreshed, first);
  // A refresh replaces the earlier token, so the service refuses it at once, long before it would
  // have lapsed.
  EXPECT_EQ(errorOf(backend->verifyIdToken(first)), QLatin1String(errc::kInvalidUserToken));
  // A kept token is renewed before it lapses.
  fakeClock.advance(std::chrono::minutes(56));
  EXPECT_NE(run(auth->getIdToken()), refreshed);

  // Callers that ask at once share one fetch: a second fetch would replace the first one's token.
  fakeClock.advance(std::chrono::minutes(56));
  // QCoro tasks start running when they are created, so both requests are under way before the
  // first is awaited.
  auto one = auth->getIdToken();
  auto two = auth->getIdToken();
  const QString shared = run(std::move(one));
  EXPECT_EQ(run(std::move(two)), shared);
  EXPECT_EQ(run(backend->verifyIdToken(shared)), uid);

  const QString last = run(auth->getIdToken());
  run(auth->signOut());
  // Signing out ends the token at the service as well as in the client, so a copy held elsewhere
  // proves nothing afterwards.
  EXPECT_EQ(errorOf(backend->verifyIdToken(last)), QLatin1String(errc::kInvalidUserToken));
  EXPECT_EQ(errorOf(auth->getIdToken()), QLatin1String(errc::kNoCurrentUser));
}

}  // namespace
}  // namespace mrv::platform::auth::test
