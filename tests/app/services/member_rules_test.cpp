#include "backend/access_rules.h"
#include "engine/error_sink.h"
#include "platform/auth/auth_caller_identity.h"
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

}  // namespace
}  // namespace mrv::test
