/*
 * Checks that AuthCallerIdentity looks the caller up through the process-wide plug-in registry on
 * every request: one identity object, made before any Auth is registered, reports signed out, then
 * the member once sign-up succeeds.
 */
#include "platform/auth/auth_caller_identity.h"

#include <gtest/gtest.h>

#include "auth_fixture.h"
#include "engine/plugin_registry.h"

namespace mrv::platform::auth {
namespace {
using test::AuthTest;

TEST_F(AuthTest, CallerOfTheCloudServicesIsTheSignedInMember) {
  AuthCallerIdentity identity;
  // The registry is shared by the whole process, so it is emptied here and again at the end.
  PluginRegistry::instance().clear();
  EXPECT_FALSE(run(identity.currentCaller()).signedIn()) << "no auth plug-in: signed out";

  std::shared_ptr<Auth> registered = makeClient(QStringLiteral("other"));
  run(registered->ready());
  PluginRegistry::instance().registrar(QStringLiteral("auth")).provide<Auth>(registered);
  EXPECT_FALSE(run(identity.currentCaller()).signedIn());
  const auto result = run(registered->createUserWithEmailAndPassword(
      QStringLiteral("ada@example.org"), QStringLiteral("s3cret-pass")));
  const Caller caller = run(identity.currentCaller());
  EXPECT_EQ(caller.uid, result.user.uid);
  EXPECT_FALSE(caller.idToken.isEmpty());
  PluginRegistry::instance().clear();
}

}  // namespace
}  // namespace mrv::platform::auth
