#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/services/pending_growth_attribution_service.h"
#include "backend/access_rules.h"
#include "engine/error_sink.h"
#include "platform/auth/auth_caller_identity.h"
#include "platform/auth/auth_fixture.h"
#include "platform/crash/crash_reporter.h"
#include "services_fixture.h"

namespace mrv::test {
namespace {

using std::chrono::seconds;

// The member session's own writes, made as the app makes them: through a member's connection
// whose caller is whoever the registered account client has signed in, under the backend's rules.
class MemberConnectionTest : public ServicesTest {
 protected:
  Device& signedInDevice() {
    Device& d = device();
    PluginRegistry::instance().clear();
    auto registrar = PluginRegistry::instance().registrar(QStringLiteral("document_store"));
    registrar.provide(std::make_shared<DocumentStore>(std::make_shared<backend::SqliteBackend>(
        workspace.backendFile(), std::make_shared<platform::auth::AuthCallerIdentity>(),
        backend::AccessRules::builtIn())));
    PluginRegistry::instance().registrar(QStringLiteral("auth")).provide(d.auth);
    models::resetGlobalReferences();
    return d;
  }
};

TEST_F(MemberConnectionTest, TheSessionsWritesStayWithinTheRules) {
  QStringList reported;
  setErrorSink(
      [&](std::exception_ptr error, const QString&) { reported.append(describeException(error)); });
  Device& d = signedInDevice();
  const QString uid = signIn(d);
  run(d.service->login({.issueSessionToken = true}));
  advance(seconds(5));  // the public id
  d.settled();
  advance(seconds(30));  // a presence stamp
  d.push->refresh(QStringLiteral("push-token-2"));
  d.settled();

  EXPECT_EQ(stored("users/" + uid).value("uid"), Value(uid));
  EXPECT_FALSE(stored("users/" + uid).value("public_id").toString().isEmpty());
  EXPECT_EQ(stored("secrets/" + uid).value("android_notification_token"), Value("push-token-2"));
  run(d.service->deleteAccount());
  EXPECT_TRUE(stored("users/" + uid).value("deleted_at").isTimestamp());
  setErrorSink({});
  EXPECT_EQ(reported, QStringList());
}

TEST_F(MemberConnectionTest, ALogoutDropsTheDevicesPushBindingsWhileTheRulesStillLetIt) {
  QStringList reported;
  setErrorSink(
      [&](std::exception_ptr error, const QString&) { reported.append(describeException(error)); });
  Device& d = signedInDevice();
  const QString uid = signIn(d);
  run(store.doc(QStringLiteral("rooms/r1"))
          .set(MapValue{{"owner_id", "other"},
                        {"created_at", Timestamp{1767225600, 0}},
                        {"participants", Value::array({uid, "other"})},
                        {"intent", "chat"},
                        {"deleted_at", Value()}}));
  run(d.service->login({.issueSessionToken = true}));
  d.settled();
  ASSERT_TRUE(waitFor([&] { return d.push->topics == QSet<QString>{"room_r1"}; }));
  ASSERT_EQ(stored("secrets/" + uid).value("android_notification_token"), Value("push-token-1"));

  run(d.service->logout());
  d.settled();

  EXPECT_FALSE(d.auth->currentUser());
  EXPECT_TRUE(d.push->topics.isEmpty());
  EXPECT_EQ(d.push->deletedTokens, 1);
  EXPECT_FALSE(stored("secrets/" + uid).contains("android_notification_token"));
  setErrorSink({});
  EXPECT_EQ(reported, QStringList());
}

// Where the member first came from is recorded at the sign-in, under the rules, once per account;
// the crash reports name the member from the sign-in on.
TEST_F(MemberConnectionTest, TheFirstTouchIsRecordedOnceAndTheCrashReportsNameTheMember) {
  using Pending = PendingGrowthAttributionService;
  auto crash = std::make_shared<platform::crash::CrashReporter>(workspace.profileDir());
  Device& d = signedInDevice();
  PluginRegistry::instance().registrar(QStringLiteral("crash_reports")).provide(crash);
  // Two links before the sign-up: the later source wins, the earlier campaign stays; a link
  // with neither a source nor a key changes nothing.
  Pending::captureFromUri(QUrl(QStringLiteral("https://marovine.app/u/ann?s=sp&c=spring")),
                          *d.prefs);
  Pending::captureFromUri(QUrl(QStringLiteral("https://marovine.app/p/cafe?s=pc")), *d.prefs);
  Pending::captureFromUri(QUrl(QStringLiteral("https://marovine.app/a/x?m=gm&c=autumn")), *d.prefs);
  const QString uid = signIn(d);
  run(d.service->login({.issueSessionToken = true}));
  d.settled();

  const MapValue first = stored("growth_attribution/" + uid);
  EXPECT_EQ(first.value("acquisition_source"), Value("share_commercial"));
  EXPECT_EQ(first.value("utm_source"), Value("share_commercial"));
  EXPECT_EQ(first.value("utm_campaign"), Value("spring"));
  EXPECT_FALSE(first.contains("utm_medium"));
  EXPECT_FALSE(first.contains("mv_src"));
  EXPECT_TRUE(first.value("recorded_at").isTimestamp());
  for (const char* key : {Pending::kSourceKey, Pending::kCampaignKey})
    EXPECT_FALSE(d.prefs->containsKey(QString::fromLatin1(key))) << key;

  // A later link and sign-in: the first record stays, the pending values go.
  Pending::captureFromUri(QUrl(QStringLiteral("https://marovine.app/a/x#/?g=aq_9")), *d.prefs);
  EXPECT_EQ(d.prefs->getString(QString::fromLatin1(Pending::kAttributionKey)),
            QStringLiteral("aq_9"));
  run(d.service->login({.issueSessionToken = true}));
  d.settled();
  EXPECT_EQ(stored("growth_attribution/" + uid), first);
  EXPECT_FALSE(d.prefs->containsKey(QString::fromLatin1(Pending::kAttributionKey)));

  run(crash->recordError(QStringLiteral("StateError"), QStringLiteral("after the sign-in"), {}));
  QFile reports(crash->reportFile());
  ASSERT_TRUE(reports.open(QIODevice::ReadOnly));
  EXPECT_EQ(QJsonDocument::fromJson(reports.readAll().trimmed().split('\n').last())
                .object()
                .value("user_id")
                .toString(),
            uid);
}

// Apple sign-ins, checked by the test verifier of the account service.
class AppleCarryOverTest : public MemberConnectionTest {
 protected:
  AppleCarryOverTest() {
    backend::Accounts::Options options;
    options.hashCost = backend::PasswordHashCost::Minimal;
    options.verifiers.insert(QLatin1String(platform::auth::kAppleProvider),
                             std::make_shared<platform::auth::test::FakeVerifier>());
    accounts = std::make_shared<backend::EmbeddedAuth>(workspace.backendFile(), options);
  }
  QString signInWithApple(Device& d, const QString& appleUid) {
    const QString nonce = QStringLiteral("nonce-1");
    const QString hashed = QString::fromLatin1(
        QCryptographicHash::hash(nonce.toUtf8(), QCryptographicHash::Sha256).toHex());
    return run(d.auth->signInWithCredential(platform::auth::AuthCredential::apple(
                   appleUid + QStringLiteral("||") + hashed, {}, nonce)))
        .user.uid;
  }
  QStringList holdersOf(const QString& publicId) {
    return ids(run(store.collection(QStringLiteral("users"))
                       .whereEqualTo(QStringLiteral("public_id"), publicId)
                       .get()));
  }
};

TEST_F(AppleCarryOverTest, TheCarriedOverMemberGetsAPublicIdOfItsOwn) {
  run(store.doc(QStringLiteral("users/earlier"))
          .set(MapValue{{"uid", "earlier"},
                        {"username", "Ann Lee"},
                        {"public_id", "annlee"},
                        {"apple_provider_uid", "apple-7"},
                        {"mbti", "INTJ"}}));
  Device& d = signedInDevice();
  const QString uid = signInWithApple(d, QStringLiteral("apple-7"));
  ASSERT_NE(uid, QStringLiteral("earlier"));
  run(d.service->login({.issueSessionToken = true}));
  advance(seconds(5));  // the public id
  d.settled();

  const MapValue carried = stored("users/" + uid);
  EXPECT_EQ(carried.value("username"), Value("Ann Lee"));
  EXPECT_EQ(carried.value("mbti"), Value("INTJ"));
  EXPECT_EQ(carried.value("apple_provider_uid"), Value("apple-7"));
  const QString publicId = carried.value("public_id").toString();
  EXPECT_FALSE(publicId.isEmpty());
  EXPECT_EQ(stored("users/earlier").value("public_id"), Value("annlee"));
  EXPECT_EQ(holdersOf(QStringLiteral("annlee")), QStringList{"earlier"});
  EXPECT_EQ(holdersOf(publicId), QStringList{uid});
}

}  // namespace
}  // namespace mrv::test
