#include <QCryptographicHash>

#include "backend/access_rules.h"
#include "engine/error_sink.h"
#include "platform/auth/auth_caller_identity.h"
#include "platform/auth/auth_fixture.h"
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
