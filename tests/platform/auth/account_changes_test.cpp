/*
 * Tests what can happen to an account once it exists: credentials are linked and unlinked, outside
 * providers sign in, a password or phone number changes, and the account is deleted. Tests drive
 * the fixture's `auth`, taking a result through `run` and an expected refusal through `errorOf`,
 * which is compared with an `errc` code. Steps within a test build on each other: an account made
 * early is what a later step collides with, and signing out in between lets the next sign-in start
 * without a user. Refusals are often followed by a check that the account stayed as it was.
 */
#include <QCryptographicHash>

#include "auth_fixture.h"

namespace mrv::platform::auth::test {
namespace {

const QString kAccountEmail = QStringLiteral("ann@example.com");
const QString kAccountPassword = QStringLiteral("secret-1");
const QString kAccountPhone = QStringLiteral("+15551234567");

// Keeps the order of `providerData`, so comparisons with a list check the order of the providers
// as well as which ones are there.
QStringList providersOf(const User& user) {
  QStringList ids;
  for (const UserInfo& info : user.providerData) ids.append(info.providerId);
  return ids;
}

// One uid is carried through the whole test: linking, unlinking and linking again must change how
// the user signs in, never which account it is.
TEST_F(AuthTest, APhoneAccountLinksAndUnlinksAnEmailAndPassword) {
  const QString uid = signInByPhone(*auth, kAccountPhone).user.uid;
  User linked =
      run(auth->linkWithCredential(AuthCredential::emailPassword(kAccountEmail, kAccountPassword)));
  EXPECT_EQ(linked.uid, uid);
  EXPECT_EQ(linked.email, kAccountEmail);
  EXPECT_EQ(providersOf(linked),
            (QStringList{QStringLiteral("phone"), QStringLiteral("password")}));
  // The stored current user must show the change too, not just the user that the call returned.
  EXPECT_EQ(auth->currentUser()->email, kAccountEmail);
  // The address is a fresh one, so the refusal can only come from the account already having a
  // password provider.
  EXPECT_EQ(errorOf(auth->linkWithCredential(
                AuthCredential::emailPassword(QStringLiteral("x@example.com"), kAccountPassword))),
            QLatin1String(errc::kProviderAlreadyLinked));

  // Unlinking takes the address away, so a new one can be linked.
  EXPECT_EQ(providersOf(run(auth->unlink(QStringLiteral("password")))),
            QStringList{QStringLiteral("phone")});
  // A second unlink finds no password provider left and reports that instead of passing silently.
  EXPECT_EQ(errorOf(auth->unlink(QStringLiteral("password"))),
            QLatin1String(errc::kNoSuchProvider));
  EXPECT_TRUE(auth->currentUser()->email.isEmpty());
  linked = run(auth->linkWithCredential(
      AuthCredential::emailPassword(QStringLiteral("ann2@example.com"), kAccountPassword)));
  EXPECT_EQ(linked.email, QStringLiteral("ann2@example.com"));

  run(auth->signOut());
  EXPECT_EQ(
      run(auth->signInWithEmailAndPassword(QStringLiteral("ann2@example.com"), kAccountPassword))
          .user.uid,
      uid);
  EXPECT_EQ(errorOf(auth->signInWithEmailAndPassword(kAccountEmail, kAccountPassword)),
            QLatin1String(errc::kUserNotFound));
}

// The first account holds both an email address and a Google identity, so that the second one,
// signed in by phone, can collide with each in turn. The two collisions have different codes.
TEST_F(AuthTest, LinkingWhatAnotherAccountHoldsIsRefused) {
  run(auth->createUserWithEmailAndPassword(kAccountEmail, kAccountPassword));
  run(auth->linkWithCredential(AuthCredential::google(QStringLiteral("g-1|"), {})));
  run(auth->signOut());

  const QString other = signInByPhone(*auth, kAccountPhone).user.uid;
  EXPECT_EQ(errorOf(auth->linkWithCredential(
                AuthCredential::emailPassword(kAccountEmail, kAccountPassword))),
            QLatin1String(errc::kEmailAlreadyInUse));
  EXPECT_EQ(errorOf(auth->linkWithCredential(AuthCredential::google(QStringLiteral("g-1|"), {}))),
            QLatin1String(errc::kCredentialAlreadyInUse));
  EXPECT_EQ(errorOf(auth->linkWithCredential(AuthCredential::google(QStringLiteral("bad"), {}))),
            QLatin1String(errc::kInvalidCredential));
  // After three refused links the account must still have the phone as its only provider, and the
  // session must still be on the same uid.
  EXPECT_EQ(providersOf(run(auth->reload())), QStringList{QStringLiteral("phone")});
  EXPECT_EQ(auth->currentUser()->uid, other);
}

TEST_F(AuthTest, OutsideProvidersSignInThroughTheirVerifiers) {
  // A new identity creates the account with what the provider tells.
  const SignInResult created = run(auth->signInWithCredential(
      AuthCredential::google(QStringLiteral("g-7|gina@example.com"), QStringLiteral("at"))));
  EXPECT_TRUE(created.isNewUser);
  EXPECT_EQ(created.user.email, QStringLiteral("gina@example.com"));
  EXPECT_TRUE(created.user.emailVerified);
  ASSERT_EQ(created.user.providerData.size(), 1);
  EXPECT_EQ(created.user.providerData[0].uid, QStringLiteral("g-7"));
  run(auth->signOut());
  // The same identity comes back to the account it created, here without the second token that the
  // first sign-in passed.
  EXPECT_EQ(run(auth->signInWithCredential(
                    AuthCredential::google(QStringLiteral("g-7|gina@example.com"), {})))
                .user.uid,
            created.user.uid);
  run(auth->signOut());

  // Apple binds its token to the SHA-256 of the raw nonce.
  const QString rawNonce = QStringLiteral("nonce-abc");
  const QString hashed = QString::fromLatin1(
      QCryptographicHash::hash(rawNonce.toUtf8(), QCryptographicHash::Sha256).toHex());
  // The hash is part of the token, while the raw nonce is passed beside it. A different nonce and
  // an absent one are both refused with the same code.
  const QString token = QStringLiteral("apple-1||") + hashed;
  EXPECT_EQ(errorOf(auth->signInWithCredential(
                AuthCredential::apple(token, {}, QStringLiteral("other")))),
            QLatin1String(errc::kMissingOrInvalidNonce));
  EXPECT_EQ(errorOf(auth->signInWithCredential(AuthCredential::apple(token, {}, {}))),
            QLatin1String(errc::kMissingOrInvalidNonce));
  // Being a new user here also shows that the two refused attempts created no account.
  EXPECT_TRUE(
      run(auth->signInWithCredential(AuthCredential::apple(token, {}, rawNonce))).isNewUser);
  run(auth->signOut());

  struct Case {
    const char* name;
    AuthCredential credential;
    const char* code;
  };
  // The last case relies on the account created above: g-8 is an unknown identity, but its address
  // already belongs to the account of g-7, so it is neither signed in to that account nor given a
  // new one.
  const Case cases[] = {
      {"no verifier here", AuthCredential::facebook(QStringLiteral("fb-1|")),
       errc::kOperationNotAllowed},
      {"token proves nothing", AuthCredential::google(QStringLiteral("bad"), {}),
       errc::kInvalidCredential},
      {"address of another account",
       AuthCredential::google(QStringLiteral("g-8|gina@example.com"), {}),
       errc::kAccountExistsWithDifferentCredential},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf(auth->signInWithCredential(c.credential)), QLatin1String(c.code)) << c.name;
  }
}

TEST_F(AuthTest, SensitiveChangesNeedARecentSignIn) {
  run(auth->createUserWithEmailAndPassword(kAccountEmail, kAccountPassword));
  // Moves the fixture's clock rather than waiting; six minutes are enough for the sign-in to stop
  // counting as recent.
  fakeClock.advance(std::chrono::minutes(6));
  EXPECT_EQ(errorOf(auth->updatePassword(QStringLiteral("new-secret"))),
            QLatin1String(errc::kRequiresRecentLogin));
  EXPECT_EQ(errorOf(auth->verifyBeforeUpdateEmail(QStringLiteral("new@example.com"))),
            QLatin1String(errc::kRequiresRecentLogin));
  EXPECT_EQ(errorOf(auth->deleteUser()), QLatin1String(errc::kRequiresRecentLogin));
  // Changes that are not sensitive go on.
  run(auth->updateProfile({.displayName = QStringLiteral("Ann")}));

  EXPECT_EQ(errorOf(auth->reauthenticateWithCredential(
                AuthCredential::emailPassword(kAccountEmail, QStringLiteral("nope-nope")))),
            QLatin1String(errc::kWrongPassword));
  // A failed reauthentication must not renew the sign-in, so the same change is still refused for
  // the same reason.
  EXPECT_EQ(errorOf(auth->updatePassword(QStringLiteral("new-secret"))),
            QLatin1String(errc::kRequiresRecentLogin));
  run(auth->reauthenticateWithCredential(
      AuthCredential::emailPassword(kAccountEmail, kAccountPassword)));
  // The code has moved from a recent login being required to a weak password, which shows that the
  // reauthentication took effect. Five characters are too few.
  EXPECT_EQ(errorOf(auth->updatePassword(QStringLiteral("12345"))),
            QLatin1String(errc::kWeakPassword));
  run(auth->updatePassword(QStringLiteral(" new-secret ")));  // kept as typed, spaces included

  run(auth->signOut());
  EXPECT_EQ(errorOf(auth->signInWithEmailAndPassword(kAccountEmail, kAccountPassword)),
            QLatin1String(errc::kWrongPassword));
  // Without its outer spaces the new password must fail; if it were trimmed when set or checked,
  // this would sign in.
  EXPECT_EQ(errorOf(auth->signInWithEmailAndPassword(kAccountEmail, QStringLiteral("new-secret"))),
            QLatin1String(errc::kWrongPassword));
  run(auth->signInWithEmailAndPassword(kAccountEmail, QStringLiteral(" new-secret ")));
}

// Bob's password is correct, so the refusal is about whose account it is, not about a wrong
// password. An address without an account gets a code of its own.
TEST_F(AuthTest, ReauthenticationWithAnotherAccountIsRefused) {
  run(auth->createUserWithEmailAndPassword(QStringLiteral("bob@example.com"), kAccountPassword));
  run(auth->signOut());
  run(auth->createUserWithEmailAndPassword(kAccountEmail, kAccountPassword));
  EXPECT_EQ(errorOf(auth->reauthenticateWithCredential(AuthCredential::emailPassword(
                QStringLiteral("bob@example.com"), kAccountPassword))),
            QLatin1String(errc::kUserMismatch));
  EXPECT_EQ(errorOf(auth->reauthenticateWithCredential(
                AuthCredential::emailPassword(QStringLiteral("x@example.com"), kAccountPassword))),
            QLatin1String(errc::kUserNotFound));
}

TEST_F(AuthTest, ThePhoneNumberChangesWithACodeAndNotToATakenOne) {
  signInByPhone(*auth, QStringLiteral("+15550000001"));
  run(auth->signOut());
  run(auth->createUserWithEmailAndPassword(kAccountEmail, kAccountPassword));

  // The code entered is the one sent for this request, so what is refused is the number, held by
  // the first account.
  CodeRequest request = requestCode(*auth, QStringLiteral("+15550000001"));
  EXPECT_EQ(errorOf(auth->updatePhoneNumber(AuthCredential::phone(
                request.verificationId, lastSmsCode(QStringLiteral("+15550000001"))))),
            QLatin1String(errc::kPhoneNumberAlreadyExists));
  // Both the verification id and the code must come from the new request, hence the reassignment
  // before the change.
  request = requestCode(*auth, kAccountPhone);
  run(auth->updatePhoneNumber(
      AuthCredential::phone(request.verificationId, lastSmsCode(kAccountPhone))));
  EXPECT_EQ(auth->currentUser()->phoneNumber, kAccountPhone);
  EXPECT_TRUE(auth->currentUser()->hasProvider(QStringLiteral("phone")));
}

TEST_F(AuthTest, DeletingTheAccountSignsOutAndFreesItsSignIns) {
  // Declared before the subscription, so it outlives the callback that holds a reference to it.
  QList<bool> signedIn;
  const Subscription sub =
      auth->authStateChanges([&](const std::optional<User>& u) { signedIn.append(u.has_value()); });
  const QString uid =
      run(auth->createUserWithEmailAndPassword(kAccountEmail, kAccountPassword)).user.uid;
  run(auth->deleteUser());
  EXPECT_FALSE(auth->currentUser());
  // The first false is the signed-out state told on subscribing; true follows the account's
  // creation and the last false its deletion.
  EXPECT_EQ(signedIn, (QList<bool>{false, true, false}));
  EXPECT_EQ(errorOf(auth->signInWithEmailAndPassword(kAccountEmail, kAccountPassword)),
            QLatin1String(errc::kUserNotFound));
  // The address is free again, but it gives a new account with another uid, not the deleted one
  // revived.
  const SignInResult again =
      run(auth->createUserWithEmailAndPassword(kAccountEmail, kAccountPassword));
  EXPECT_NE(again.user.uid, uid);
}

TEST_F(AuthTest, OperationsOnTheAccountNeedASignedInUser) {
  EXPECT_EQ(errorOf(auth->reload()), QLatin1String(errc::kNoCurrentUser));
  EXPECT_EQ(errorOf(auth->sendEmailVerification()), QLatin1String(errc::kNoCurrentUser));
  EXPECT_EQ(errorOf(auth->unlink(QStringLiteral("password"))), QLatin1String(errc::kNoCurrentUser));
  run(auth->signOut());  // signing out while signed out is fine
}

}  // namespace
}  // namespace mrv::platform::auth::test
