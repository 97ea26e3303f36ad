/*
 * Calls host::registerPlugins on a local registry and looks at which sign-in clients come out of
 * it, first with default options and then with settings read from a JSON file. The settings pass
 * through SignInSettings::readFrom into the context, and that has to be filled in before
 * registerPlugins is called. The file's permissions decide whether its contents count, so the
 * second test changes them between reads.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "host/plugin_registrant.h"
#include "platform/auth/auth.h"
#include "platform/auth/identity_provider.h"
#include "platform/auth/telegram_login.h"
#include "platform/config/sign_in_settings.h"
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

  // The unary plus turns each lambda into a plain function pointer. Without it the three would
  // have three different types and the braced list could not be looped over.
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

// The outside providers come from the settings file: a provider is registered only when its
// settings are there, and a file that other users may read is not used (it may hold secrets).
TEST(AuthRegistrationTest, OutsideSignInClientsFollowTheSettingsFile) {
  mrv::test::TempWorkspace workspace;
  const QString path = workspace.root() + QStringLiteral("/sign_in.json");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"google": {"issuer": "https://accounts.example", "client_id": "app-1",
                            "client_secret": "s3cret"},
                 "apple": {"issuer": "https://apple.example"},
                 "telegram": {"bot_id": 123456}})");
  // Closing flushes the buffered JSON to disk, so readFrom sees the whole text.
  file.close();
  // Owner-only access has to be set before the first read, because the usual creation mode may let
  // other users read the file.
  ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));

  const SignInSettings settings = SignInSettings::readFrom(path);
  EXPECT_EQ(settings.google.clientSecret, QStringLiteral("s3cret"));
  // The bot id is a JSON number in the file and arrives as text.
  EXPECT_EQ(settings.telegram.botId, QStringLiteral("123456"));

  PluginRegistry registry;
  host::PluginContext context;
  context.options.profileDir = workspace.profileDir();
  context.options.backendFile = workspace.backendFile();
  context.links = std::make_shared<IncomingLinks>(QStringList{});
  context.signIn = settings;
  host::registerPlugins(registry, context);
  EXPECT_EQ(registry.providerOf<GoogleSignIn>(), QStringLiteral("google_sign_in"));
  EXPECT_EQ(registry.providerOf<AppleSignIn>(), QString()) << "no client id: not offered";
  EXPECT_EQ(registry.providerOf<FacebookSignIn>(), QString());
  EXPECT_EQ(registry.providerOf<TelegramLogin>(), QStringLiteral("web_view"));

  // One added permission bit, with the contents untouched, is enough for the same path to give no
  // Google settings.
  ASSERT_TRUE(file.setPermissions(file.permissions() | QFileDevice::ReadOther));
  EXPECT_FALSE(SignInSettings::readFrom(path).google.isSet());
  // A missing file gives unset settings and does not throw.
  EXPECT_FALSE(SignInSettings::readFrom(path + QStringLiteral(".missing")).telegram.isSet());
}

}  // namespace
}  // namespace mrv::platform::auth::test
