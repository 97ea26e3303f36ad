#include <gtest/gtest.h>

#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "host/plugin_registrant.h"
#include "platform/auth/auth.h"
#include "platform/auth/identity_provider.h"
#include "platform/links/incoming_links.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv::platform::auth::test {
namespace {

TEST(AuthRegistrationTest, TheHostProvidesAuthAndNoOutsideSignInClients) {
  mrv::test::TempWorkspace workspace;
  PluginRegistry registry;
  host::PluginContext context;
  context.options.profileDir = workspace.profileDir();
  context.options.backendFile = workspace.backendFile();
  context.links = std::make_shared<IncomingLinks>(QStringList{});
  host::registerPlugins(registry, context);

  EXPECT_EQ(registry.providerOf<Auth>(), QStringLiteral("auth"));
  const auto auth = registry.get<Auth>();
  mrv::test::await(auth->ready());
  EXPECT_FALSE(auth->currentUser());

  for (const auto& lookup : {+[](PluginRegistry& r) { r.get<GoogleSignIn>(); },
                             +[](PluginRegistry& r) { r.get<AppleSignIn>(); },
                             +[](PluginRegistry& r) { r.get<FacebookSignIn>(); }}) {
    try {
      lookup(registry);
      ADD_FAILURE() << "an outside sign-in client is registered";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), QLatin1String(errc::kUnimplemented));
    }
  }
}

}  // namespace
}  // namespace mrv::platform::auth::test
