/*
 * Takes a Telegram login from the login page to a signed-in member. The login object opens the
 * page through a callback, the test's browser returns through the loopback page, and the data it
 * delivers goes to a backend step that checks its signature and age. The step answers with an
 * email and a one-time password, which the ordinary password sign-in then uses. Signing and
 * checking share one bot token, and the login's date is in seconds of the fake clock, so a test
 * that moves the clock must sign its data anew.
 */
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QUrlQuery>

#include "auth_fixture.h"
#include "backend/function_host.h"
#include "backend/sqlite_backend.h"
#include "backend/steps/telegram_steps.h"
#include "platform/auth/telegram_login.h"
#include "platform/caller_identity.h"
#include "platform/functions/callable_functions.h"
#include "platform/store/document_store.h"
#include "support/telegram_login_data.h"

namespace mrv::platform::auth::test {
namespace {

// signedLogin signs with this by default and the fixture gives the same value to the backend step,
// so the hashes agree unless a test passes another token.
constexpr auto kBotToken = "123456:bot-token-of-the-tests";

// The id stays the same in each call, so repeated logins belong to one member; the date and the
// signing token are what a test varies.
QVariantMap signedLogin(qint64 authDate, const QString& token = QLatin1String(kBotToken)) {
  return mrv::test::signedTelegramLogin({{"id", 4242},
                                         {"auth_date", authDate},
                                         {"first_name", QStringLiteral("Zoë")},
                                         {"last_name", QStringLiteral("李")},
                                         {"username", QStringLiteral("zoe_li")}},
                                        token);
}

TEST(TelegramLoginDataTest, TheLoginDataIsFoundInTheWaysThePageReturnsIt) {
  const QByteArray json = R"({"id":7,"auth_date":1700000000,"hash":"ab"})";
  // The page delivers the JSON as URL-safe base64 without the trailing padding, so the test data
  // is encoded in the same way.
  const QString unpadded = QString::fromLatin1(
      json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
  const struct {
    const char* url;
    const char* id;  // "" when nothing is delivered
  } cases[] = {
      {"http://127.0.0.1:9/#tgAuthResult=%1", "7"},
      {"http://127.0.0.1:9/#tgAuthResult?id=8&auth_date=1&hash=cd&first_name=A%20B", "8"},
      {"http://127.0.0.1:9/?id=9&auth_date=1&hash=ef", "9"},
      {"http://127.0.0.1:9/#tgAuthResult?id=8&auth_date=1", ""},
      {"http://127.0.0.1:9/#tgAuthResult=@@@", ""},
  };
  for (const auto& c : cases) {
    const auto data = extractTelegramAuthData(
        QUrl(QString::fromLatin1(c.url).replace(QStringLiteral("%1"), unpadded)));
    // No delivered data turns into an empty string here, which is what the cases with an empty id
    // expect. A missing hash and text that is not base64 both end that way.
    EXPECT_EQ(data ? data->value("id").toString() : QString(), QLatin1String(c.id)) << c.url;
  }
  EXPECT_EQ(
      extractTelegramAuthData(
          QUrl(QStringLiteral("http://x/#tgAuthResult?id=8&auth_date=1&hash=cd&first_name=A%20B")))
          ->value("first_name"),
      QStringLiteral("A B"));

  // The origin and the return address are encoded as query values. The # before tgAuthResult
  // becomes %23, so it stays part of the return address and does not start a fragment of the login
  // page itself.
  const QUrl page = telegramLoginUrl({.botId = QStringLiteral("123456")},
                                     QUrl(QStringLiteral("http://127.0.0.1:5000")));
  EXPECT_EQ(page.toString(),
            QStringLiteral(
                "https://oauth.telegram.org/auth?bot_id=123456&origin=http%3A%2F%2F127.0.0.1%3A5000"
                "&return_to=http%3A%2F%2F127.0.0.1%3A5000%2F%23tgAuthResult"
                "&request_access=write"));
}

// The messenger sign-in end to end: the login page in the "browser", its way back through the
// loopback page, the backend step's check with the bot token, and the password sign-in it hands
// out.
class TelegramSignInTest : public AuthTest {
 protected:
  TelegramSignInTest() { functions = makeFunctions({.botToken = QLatin1String(kBotToken)}); }
  // Builds the function host on the same backend file and accounts as the auth client, so an
  // account made by the step can sign in through that client. The caller identity is left empty,
  // as nobody is signed in yet when a login is verified. Called again with empty settings, it
  // gives a backend without a bot token.
  std::shared_ptr<functions::CallableFunctions> makeFunctions(backend::TelegramSettings settings) {
    auto host = std::make_shared<backend::FunctionHost>(
        store::DocumentStore(std::make_shared<backend::SqliteBackend>(workspace.backendFile())),
        nullptr, backend);
    backend::registerTelegramSteps(*host, std::move(settings), backend);
    return std::make_shared<functions::CallableFunctions>(host,
                                                          std::make_shared<FixedCallerIdentity>());
  }
  QVariantMap verify(const QVariantMap& data) {
    return run(functions->call(QStringLiteral("verifyTelegramLogin"), data)).toMap();
  }

  // The "browser": comes back from the login page with the data in the fragment, loads the
  // loopback page and does what its script does.
  bool browse(const QUrl& loginPage) {
    const QUrl back = mrv::test::telegramReturnAddress(loginPage, signedLogin(kNow));
    // A fragment is not sent to a server, so the first request goes without it. The page's script
    // would then read it and pass it on in a second request, which the next line makes.
    relayPage = get(back.adjusted(QUrl::RemoveFragment));
    get(mrv::test::telegramAuthCheck(back));
    return true;
  }
  // The wait runs the event loop, which the request needs to go out and be answered. The reply is
  // still readable after deleteLater, because the deletion waits until control is back in the
  // event loop.
  QByteArray get(const QUrl& url) {
    QNetworkReply* reply = network.get(QNetworkRequest(url));
    EXPECT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 5000));
    reply->deleteLater();
    return reply->readAll();
  }

  // Seconds, as auth_date counts them, taken once when the fixture is built. It does not follow
  // later moves of the fake clock.
  const qint64 kNow = fakeClock.nowMillis() / 1000;
  std::shared_ptr<functions::CallableFunctions> functions;
  QNetworkAccessManager network;
  QByteArray relayPage;
};

TEST_F(TelegramSignInTest, TheBrowserLoginSignsInANewMemberThenTheSameOne) {
  TelegramLogin login({.botId = QStringLiteral("123456")},
                      [this](const QUrl& url) { return browse(url); });
  const std::optional<QVariantMap> data = run(login.signIn(QStringLiteral("Done")));
  // Asserted because the value is dereferenced below; a login nobody finished would give an empty
  // one.
  ASSERT_TRUE(data);
  EXPECT_TRUE(relayPage.contains("auth-check")) << "the loopback page hands its address on";

  QVariantMap answer = verify(*data);
  ASSERT_TRUE(answer.value("success").toBool()) << answer.value("error").toString().toStdString();
  EXPECT_TRUE(answer.value("isNewUser").toBool());
  EXPECT_TRUE(answer.value("needsProfile").toBool());
  const QString uid = answer.value("userId").toString();
  const QString firstPassword = answer.value("tempPassword").toString();
  const SignInResult signedIn =
      run(auth->signInWithEmailAndPassword(answer.value("tempEmail").toString(), firstPassword));
  EXPECT_EQ(signedIn.user.uid, uid);
  // First and last name are joined with a space, and text outside ASCII survives the whole way.
  EXPECT_EQ(signedIn.user.displayName, QStringLiteral("Zoë 李"));
  // The member gives the account a password of their own.
  run(auth->updatePassword(QStringLiteral("own password 🔑")));
  run(auth->signOut());

  // A second login with the same id finds the account made before, so no new member appears. It
  // hands out a new password and thereby ends the first one.
  answer = verify(signedLogin(kNow));
  EXPECT_FALSE(answer.value("isNewUser").toBool());
  EXPECT_EQ(answer.value("userId").toString(), uid);
  const QString email = answer.value("tempEmail").toString();
  const QString secondPassword = answer.value("tempPassword").toString();
  // Each sign-in gets a password of its own; the one handed out before no longer works.
  EXPECT_EQ(errorOf(auth->signInWithEmailAndPassword(email, firstPassword)),
            QLatin1String(errc::kWrongPassword));
  // The handed-out password works once, and the member's own password is still theirs.
  EXPECT_EQ(run(auth->signInWithEmailAndPassword(email, secondPassword)).user.uid, uid);
  run(auth->signOut());
  // The same password worked a few lines above; that use spent it.
  EXPECT_EQ(errorOf(auth->signInWithEmailAndPassword(email, secondPassword)),
            QLatin1String(errc::kWrongPassword));
  EXPECT_EQ(run(auth->signInWithEmailAndPassword(email, QStringLiteral("own password 🔑"))).user.uid,
            uid);
  run(auth->signOut());
  // One not used in time is gone.
  answer = verify(signedLogin(fakeClock.nowMillis() / 1000));
  // Moves by exactly the lifetime, so the password must already be invalid at the boundary.
  fakeClock.advance(std::chrono::milliseconds(backend::Accounts::kOneTimePasswordLifetimeMillis));
  EXPECT_EQ(
      errorOf(auth->signInWithEmailAndPassword(email, answer.value("tempPassword").toString())),
      QLatin1String(errc::kWrongPassword));
}

TEST_F(TelegramSignInTest, DataTheBotDidNotSignOrThatIsStaleIsRefused) {
  // The hash was computed over id 4242, so changing the id afterwards leaves data and hash in
  // disagreement.
  QVariantMap tampered = signedLogin(kNow);
  tampered.insert("id", 1);  // someone else's account under the same hash
  const struct {
    const char* name;
    QVariantMap data;
    const char* error;
  } cases[] = {
      {"signed with another token", signedLogin(kNow, QStringLiteral("9:other")),
       "Invalid authentication data"},
      {"changed after signing", tampered, "Invalid authentication data"},
      {"two days old", signedLogin(kNow - 2 * 24 * 3600), "Authentication data is outdated"},
      {"no hash", QVariantMap{{"id", 4242}, {"auth_date", kNow}}, "Missing hash"},
  };
  // These refusals are ordinary answers with success set to false and a text, so the call itself
  // does not fail. Without a bot token, further down, the call fails with an error code instead.
  for (const auto& c : cases) {
    const QVariantMap answer = verify(c.data);
    EXPECT_FALSE(answer.value("success").toBool()) << c.name;
    EXPECT_EQ(answer.value("error").toString(), QLatin1String(c.error)) << c.name;
    EXPECT_FALSE(answer.contains("tempPassword")) << c.name;
  }
  // Without the bot token the backend cannot check anything.
  functions = makeFunctions({});
  EXPECT_EQ(errorOf(functions->call(QStringLiteral("verifyTelegramLogin"), signedLogin(kNow))),
            QLatin1String(errc::kUnavailable));
}

TEST_F(TelegramSignInTest, ClosingTheBrowserEndsTheLoginWithNothing) {
  TelegramLogin login({.botId = QStringLiteral("123456")}, [](const QUrl&) { return true; });
  // The login is already waiting when the clock moves, since the task starts without being
  // awaited. Running out of time gives an empty result, not an error.
  auto waiting = login.signIn(QStringLiteral("Done"));
  fakeClock.advance(TelegramLogin::kDefaultTimeout);
  EXPECT_FALSE(run(std::move(waiting)));
  // A browser that could not be opened is an error at once, as there is nothing to wait for.
  TelegramLogin nobody({.botId = QStringLiteral("123456")}, [](const QUrl&) { return false; });
  EXPECT_EQ(errorOf(nobody.signIn(QStringLiteral("Done"))), QLatin1String(errc::kUnavailable));
}

}  // namespace
}  // namespace mrv::platform::auth::test
