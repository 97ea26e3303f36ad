/*
 * Exercises sign-in by SMS code: a request yields a verification ID through a callback, the code
 * is read from the backend's outbox, and the two together form the credential. The tests cover how
 * a code stops working, namely by use, by a resend, by too many wrong guesses or by age, and how
 * requests are limited per number. The fake clock drives the timeouts, the hourly limit and the
 * expiry.
 */
#include "auth_fixture.h"

namespace mrv::platform::auth::test {
namespace {

const QString kPhone = QStringLiteral("+15551234567");

TEST_F(AuthTest, PhoneSignInWithTheCodeFromTheOutbox) {
  const CodeRequest request = requestCode(*auth, kPhone);
  ASSERT_TRUE(request.failure.isEmpty()) << request.failure.toStdString();
  ASSERT_FALSE(request.verificationId.isEmpty());
  const QString smsCode = lastSmsCode(kPhone);
  ASSERT_EQ(smsCode.size(), 6);

  // Codes are not known in advance, so the wrong one is chosen to differ from the code sent:
  // "000000" normally, "111111" should the real code happen to be "000000".
  const QString wrong =
      smsCode == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
  EXPECT_EQ(
      errorOf(auth->signInWithCredential(AuthCredential::phone(request.verificationId, wrong))),
      QLatin1String(errc::kInvalidVerificationCode));
  EXPECT_FALSE(auth->currentUser());

  // A wrong attempt leaves the code usable.
  const SignInResult created =
      run(auth->signInWithCredential(AuthCredential::phone(request.verificationId, smsCode)));
  EXPECT_TRUE(created.isNewUser);
  EXPECT_EQ(created.user.phoneNumber, kPhone);
  EXPECT_TRUE(created.user.email.isEmpty());
  ASSERT_EQ(created.user.providerData.size(), 1);
  EXPECT_EQ(created.user.providerData[0].providerId, QLatin1String(kPhoneProvider));
  // A code signs in once.
  EXPECT_EQ(
      errorOf(auth->signInWithCredential(AuthCredential::phone(request.verificationId, smsCode))),
      QLatin1String(errc::kInvalidVerificationId));

  run(auth->signOut());
  // Needs a new request, as the first code is spent; the phone number leads back to the same
  // account.
  const SignInResult again = signInByPhone(*auth, kPhone);
  EXPECT_FALSE(again.isNewUser);
  EXPECT_EQ(again.user.uid, created.user.uid);
}

TEST_F(AuthTest, AResendReplacesTheEarlierCode) {
  const CodeRequest first = requestCode(*auth, kPhone);
  // Must be read before the resend, because the helper returns the newest code for the number.
  const QString firstCode = lastSmsCode(kPhone);
  const CodeRequest second = requestCode(*auth, kPhone, first.resendToken);
  ASSERT_TRUE(second.failure.isEmpty());
  EXPECT_NE(second.verificationId, first.verificationId);

  EXPECT_EQ(
      errorOf(auth->signInWithCredential(AuthCredential::phone(first.verificationId, firstCode))),
      QLatin1String(errc::kInvalidVerificationId));
  run(auth->signInWithCredential(
      AuthCredential::phone(second.verificationId, lastSmsCode(kPhone))));
  EXPECT_EQ(auth->currentUser()->phoneNumber, kPhone);
}

TEST_F(AuthTest, CodeRequestsReportTheirOutcomeAndTimeOut) {
  QStringList events;
  PhoneVerificationCallbacks callbacks;
  callbacks.codeSent = [&](const QString&, const QString&) {
    events.append(QStringLiteral("sent"));
  };
  callbacks.verificationFailed = [&](const Error& e) { events.append(e.code()); };
  callbacks.codeAutoRetrievalTimeout = [&](const QString&) {
    events.append(QStringLiteral("timeout"));
  };

  // A refused number is reported through verificationFailed; the task itself ends normally, so
  // run() does not throw. Nothing may reach the outbox either.
  run(auth->verifyPhoneNumber(QStringLiteral("555 123"), std::chrono::seconds(60), {}, callbacks));
  EXPECT_EQ(events, QStringList{QLatin1String(errc::kInvalidPhoneNumber)});
  EXPECT_TRUE(outbox().isEmpty());

  events.clear();
  run(auth->verifyPhoneNumber(kPhone, std::chrono::seconds(60), {}, callbacks));
  EXPECT_EQ(events, QStringList{QStringLiteral("sent")});
  // With a 60 second timeout, nothing new happens at 59, and the sixtieth second brings the
  // timeout event. The callbacks outlive the finished call, so what they capture by reference must
  // still exist then.
  fakeClock.advance(std::chrono::seconds(59));
  EXPECT_EQ(events.size(), 1);
  fakeClock.advance(std::chrono::seconds(1));
  EXPECT_EQ(events, (QStringList{QStringLiteral("sent"), QStringLiteral("timeout")}));
}

TEST_F(AuthTest, CodesAreRateLimitedPerNumberAndGuessingIsCut) {
  CodeRequest last;
  // The clock stands still through the loop, so every request falls within the same hour and the
  // next one goes over the limit.
  for (int i = 0; i < backend::Accounts::kPhoneCodesPerHour; ++i) {
    last = requestCode(*auth, kPhone);
    ASSERT_TRUE(last.failure.isEmpty()) << i;
  }
  EXPECT_EQ(requestCode(*auth, kPhone).failure, QLatin1String(errc::kTooManyRequests));
  EXPECT_TRUE(requestCode(*auth, QStringLiteral("+15550000000"))
                  .failure.isEmpty());  // other numbers are not held up
  // Moves past the hour, after which the number may request codes again.
  fakeClock.advance(std::chrono::minutes(61));
  EXPECT_TRUE(requestCode(*auth, kPhone).failure.isEmpty());

  // After the allowed wrong attempts the code is gone, the right one included.
  const CodeRequest request = requestCode(*auth, kPhone);
  const QString smsCode = lastSmsCode(kPhone);
  const QString wrong =
      smsCode == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
  // Each wrong guess still gets the wrong-code error, the last allowed one included. The loss of
  // the code shows on the next attempt, where the right code meets an unknown verification ID.
  for (int i = 0; i < backend::Accounts::kPhoneCodeAttempts; ++i) {
    EXPECT_EQ(
        errorOf(auth->signInWithCredential(AuthCredential::phone(request.verificationId, wrong))),
        QLatin1String(errc::kInvalidVerificationCode));
  }
  EXPECT_EQ(
      errorOf(auth->signInWithCredential(AuthCredential::phone(request.verificationId, smsCode))),
      QLatin1String(errc::kInvalidVerificationId));
}

TEST_F(AuthTest, AnOldCodeHasExpired) {
  const CodeRequest request = requestCode(*auth, kPhone);
  fakeClock.advance(std::chrono::minutes(11));
  // The code is the right one and unused, so age alone causes the refusal, and it has its own
  // error, distinct from that of a spent or replaced code.
  EXPECT_EQ(errorOf(auth->signInWithCredential(
                AuthCredential::phone(request.verificationId, lastSmsCode(kPhone)))),
            QLatin1String(errc::kSessionExpired));
}

}  // namespace
}  // namespace mrv::platform::auth::test
