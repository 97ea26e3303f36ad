/*
 * Runs the browser sign-in and the account service's token check against each other, with the test
 * provider playing both issuer and browser. The flow opens an address through the provider, takes
 * the answer on a loopback port and yields a credential, which the auth client passes to the
 * backend's verifier. What goes wrong is set on the provider before a trip starts: the member's
 * behaviour, the token's contents or the signing key. Time moves through the fake clock, so
 * expiry, key spacing and timeouts need no real waiting. A test that watches for the browser needs
 * the provider's last opened address to be empty first.
 */
#include <QTcpSocket>
#include <QTest>

#include "auth_fixture.h"
#include "backend/oidc_verifier.h"
#include "platform/auth/loopback_sign_in.h"
#include "support/test_oidc_provider.h"

namespace mrv::platform::auth::test {
namespace {

// The desktop's provider sign-in end to end: the browser flow against the tests' own OpenID
// provider on loopback, and the account service checking the ID token against that provider's
// published keys.
class ProviderSignInTest : public AuthTest {
 protected:
  ProviderSignInTest() {
    backend::Accounts::Options options;
    options.hashCost = backend::PasswordHashCost::Minimal;
    options.verifiers.insert(
        QLatin1String(kGoogleProvider),
        std::make_shared<backend::OidcVerifier>(provider.issuer(), provider.clientId));
    // The member and the namespace share a name. Before `::` the compiler looks up namespaces and
    // types alone, so both uses on this line resolve.
    this->backend = std::make_shared<backend::EmbeddedAuth>(workspace.backendFile(), options);
    // The client is made after the backend with the verifier is in place, and is ready before a
    // test body starts.
    auth = makeClient();
    mrv::test::await(auth->ready());
    // The fake clock stands at the epoch; ID tokens carry real-looking times.
    fakeClock.advance(std::chrono::hours(24 * 365 * 50));
  }

  // Scopes and page text are overwritten here, so a caller sets just what its test is about, such
  // as the response mode or the timeout. The trip starts running at once, before anyone awaits the
  // task.
  QCoro::Task<AuthCredential> browserTrip(IdentityProvider::Request request = {}) {
    request.scopes = {QStringLiteral("email")};
    request.returnPageText = QStringLiteral("Done");
    return flow.signIn(std::move(request));
  }
  AuthCredential credential() { return run(browserTrip()); }
  // Waits until the flow has sent the member to the browser.
  void untilInBrowser() {
    // An address left over from an earlier trip would end this wait at once, so tests clear
    // lastOpened before a second trip. A failed assertion leaves this helper but not the test that
    // called it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !provider.lastOpened.isEmpty(); }, 5000));
  }

  // Declared before the flow, whose initialisers read the issuer and client id from it and whose
  // callback uses it. Members are destroyed in reverse order, so the provider also outlives the
  // flow.
  mrv::test::TestOidcProvider provider;
  OidcLoopbackSignIn flow{QLatin1String(kGoogleProvider),
                          {.issuer = provider.issuer(), .clientId = provider.clientId},
                          [this](const QUrl& url) { return provider.openInBrowser(url); }};
};

TEST_F(ProviderSignInTest, ANewMemberThenTheSameMemberAgain) {
  const SignInResult first = run(auth->signInWithCredential(credential()));
  EXPECT_TRUE(first.isNewUser);
  EXPECT_EQ(first.user.email, QStringLiteral("ann@example.com"));
  EXPECT_TRUE(first.user.hasProvider(QLatin1String(kGoogleProvider)));
  // The opened address shows what the flow asked for. The port of the redirect is left out of the
  // comparison because it differs between runs.
  const QUrlQuery asked(provider.lastOpened);
  EXPECT_EQ(asked.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
  EXPECT_TRUE(asked.queryItemValue(QStringLiteral("redirect_uri"))
                  .startsWith(QStringLiteral("http://127.0.0.1:")));
  run(auth->signOut());

  provider.lastOpened.clear();
  const SignInResult again = run(auth->signInWithCredential(credential()));
  EXPECT_FALSE(again.isNewUser);
  EXPECT_EQ(again.user.uid, first.user.uid);
  // Two sign-ins checked two tokens with one fetch of the key set.
  EXPECT_EQ(provider.keySetRequests, 1) << "the provider's keys are kept";
}

TEST_F(ProviderSignInTest, TokensThatProveNothingAreRefused) {
  const struct {
    const char* name;
    std::function<void(mrv::test::TestOidcProvider::Token&)> change;
    const char* code;
  } cases[] = {
      {"forged signature", [](auto& t) { t.forged = true; }, errc::kInvalidCredential},
      {"another app's token", [](auto& t) { t.audience = QStringLiteral("someone-else"); },
       errc::kInvalidCredential},
      {"expired", [](auto& t) { t.lifetimeSeconds = -1; }, errc::kInvalidCredential},
  };
  for (const auto& c : cases) {
    // Starts from a good token again, otherwise the forged signature of the first case would still
    // be there in the second and hide what that one tests.
    provider.token = {};
    c.change(provider.token);
    // The browser trip itself succeeds with these tokens; the refusal comes from the sign-in that
    // follows it.
    EXPECT_EQ(errorOf(auth->signInWithCredential(credential())), QLatin1String(c.code)) << c.name;
    EXPECT_FALSE(auth->currentUser()) << c.name;
  }
  // A good token replayed with another nonce than the one it was issued for.
  provider.token = {};
  // The token was issued for the nonce of its own trip. Changing the raw nonce afterwards leaves
  // the token intact, so the mismatch alone is what gets refused, with an error code of its own.
  AuthCredential replayed = credential();
  replayed.rawNonce = QStringLiteral("another-nonce");
  EXPECT_EQ(errorOf(auth->signInWithCredential(replayed)),
            QLatin1String(errc::kMissingOrInvalidNonce));
  // A token kept past its lifetime has expired.
  AuthCredential late = credential();
  fakeClock.advance(std::chrono::hours(2));
  EXPECT_EQ(errorOf(auth->signInWithCredential(late)), QLatin1String(errc::kInvalidCredential));
}

TEST_F(ProviderSignInTest, ARotatedKeyIsFetchedWhenATokenNamesIt) {
  // This sign-in makes the verifier fetch the keys, which is request one and starts the spacing.
  // The refusal after the rotation makes no request, and the sign-in after the spacing makes
  // request two.
  run(auth->signInWithCredential(credential()));
  run(auth->signOut());
  provider.rotateKey();
  // Within a minute of the last fetch the provider is not asked again.
  EXPECT_EQ(errorOf(auth->signInWithCredential(credential())),
            QLatin1String(errc::kInvalidCredential));
  // The clock moves by exactly the spacing, so a fetch must be allowed again at the boundary and
  // not just past it.
  fakeClock.advance(std::chrono::milliseconds(backend::OidcVerifier::kRefetchSpacingMillis));
  EXPECT_EQ(errorOf(auth->signInWithCredential(credential())), QString());
  EXPECT_EQ(provider.keySetRequests, 2);
}

TEST_F(ProviderSignInTest, TheBrowserTripEndsCancelledWhenTheMemberDoesNotComeBack) {
  provider.member = mrv::test::TestOidcProvider::Member::Declines;
  // A member who declines does come back to the app, so this trip ends without a cancel or a
  // timeout.
  EXPECT_EQ(errorOf(browserTrip()), QLatin1String(errc::kCancelled));

  provider.member = mrv::test::TestOidcProvider::Member::ClosesTheBrowser;
  provider.lastOpened.clear();
  auto cancelled = browserTrip();
  untilInBrowser();
  // Cancelled once the browser is open, so the flow is waiting for the redirect at this point.
  flow.cancel();
  EXPECT_EQ(errorOf(std::move(cancelled)), QLatin1String(errc::kCancelled));

  provider.lastOpened.clear();
  auto forgotten = browserTrip();
  untilInBrowser();
  // The default time limit ends a trip as cancelled, while a limit set in the request ends it as
  // deadline exceeded, as the test of a request's own limit shows.
  fakeClock.advance(OidcLoopbackSignIn::kDefaultTimeout);
  EXPECT_EQ(errorOf(std::move(forgotten)), QLatin1String(errc::kCancelled));
  // None of the three trips got a code, so none may have asked for tokens.
  EXPECT_EQ(provider.tokenRequests, 0);
}

TEST_F(ProviderSignInTest, TheAnswerComesBackInTheQueryOrAsAPostedForm) {
  for (const QString& mode : {QString(), QStringLiteral("form_post")}) {
    SCOPED_TRACE(mode.toStdString());
    // The previous round ended with a member who declines, so consent has to be set again.
    provider.member = mrv::test::TestOidcProvider::Member::Consents;
    const AuthCredential credential = run(browserTrip({.responseMode = mode}));
    EXPECT_EQ(credential.accessToken, QStringLiteral("access-1"));
    EXPECT_EQ(run(auth->signInWithCredential(credential)).user.email,
              QStringLiteral("ann@example.com"));
    run(auth->signOut());
    provider.member = mrv::test::TestOidcProvider::Member::Declines;
    EXPECT_EQ(errorOf(browserTrip({.responseMode = mode})), QLatin1String(errc::kCancelled));
  }
  // The form_post round posts twice, once for the consent and once for the refusal. The round with
  // the empty mode posts nothing.
  EXPECT_EQ(provider.formPosts, 2);
}

TEST_F(ProviderSignInTest, TokensTheProviderLeftOutAreLeftToTheCallerAndARefusedCodeFails) {
  provider.token.idToken = false;
  AuthCredential given = credential();
  EXPECT_TRUE(given.idToken.isEmpty());
  EXPECT_EQ(given.accessToken, QStringLiteral("access-1"));
  // Assigning a whole new token also brings the ID token back, so this time the access token alone
  // is left out.
  provider.token = {.accessToken = false};
  given = credential();
  EXPECT_FALSE(given.idToken.isEmpty());
  EXPECT_TRUE(given.accessToken.isEmpty());
  // A refused code is a failure and not a cancel: the member did consent, but the exchange for
  // tokens went wrong.
  provider.refuseTokens = true;
  EXPECT_EQ(errorOf(browserTrip()), QLatin1String(kTokenRequestFailed));
}

TEST_F(ProviderSignInTest, ACancelBeforeTheDiscoveryDocumentCameEndsTheFlowAtOnce) {
  provider.holdDiscovery = true;
  auto trip = browserTrip();
  // Waits until the request has arrived at the provider, so that the cancel falls while the flow
  // is waiting for the answer.
  ASSERT_TRUE(QTest::qWaitFor([&] { return provider.discoveryRequests == 1; }, 5000));
  flow.cancel();
  EXPECT_EQ(errorOf(std::move(trip)), QLatin1String(errc::kCancelled));
  provider.releaseDiscovery();
  // Gives the late discovery answer time to arrive; without the wait the check below would pass
  // before anything could have gone wrong.
  QTest::qWait(50);
  EXPECT_TRUE(provider.lastOpened.isEmpty()) << "the browser is never sent off";
  // The flow is free for the next sign-in.
  EXPECT_FALSE(credential().idToken.isEmpty());
}

TEST_F(ProviderSignInTest, ARequestsOwnTimeLimitEndsItAsTimedOut) {
  provider.member = mrv::test::TestOidcProvider::Member::ClosesTheBrowser;
  auto trip = browserTrip({.timeout = std::chrono::seconds(60)});
  untilInBrowser();
  fakeClock.advance(std::chrono::seconds(60));
  EXPECT_EQ(errorOf(std::move(trip)), QLatin1String(errc::kDeadlineExceeded));
}

TEST_F(ProviderSignInTest, ARedirectWithoutTheFlowsStateIsIgnored) {
  provider.member = mrv::test::TestOidcProvider::Member::ClosesTheBrowser;
  auto trip = browserTrip();
  untilInBrowser();
  // Another page on this machine tries to hand the app a code of its own.
  const QUrl callback(QUrlQuery(provider.lastOpened)
                          .queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
  // A raw socket sends a request to the flow's own callback address, with a state that the flow
  // did not make up.
  QTcpSocket intruder;
  intruder.connectToHost(callback.host(), static_cast<quint16>(callback.port()));
  ASSERT_TRUE(intruder.waitForConnected(2000));
  intruder.write("GET /callback?code=evil&state=guessed HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(QTest::qWaitFor([&] { return intruder.bytesAvailable() > 0; }, 5000));
  EXPECT_TRUE(intruder.readAll().startsWith("HTTP/1.1 400"));
  // The member then consents in the browser, and the flow goes on with the provider's code.
  provider.member = mrv::test::TestOidcProvider::Member::Consents;
  // The same address is opened a second time, so the provider answers with the state of the trip
  // still waiting. That the trip now succeeds shows the 400 before did not end it.
  provider.openInBrowser(provider.lastOpened);
  EXPECT_FALSE(run(std::move(trip)).idToken.isEmpty());
}

}  // namespace
}  // namespace mrv::platform::auth::test
