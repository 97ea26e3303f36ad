/*
 * Runs the whole app start-up against the fixture's plug-ins and checks what it leaves behind:
 * registered services, the route stack, stored preferences, console lines and the signed-in state.
 * Most cases prepare preferences, an account or a plug-in first, call startUp(), and then await
 * the start-up login, which goes on in the background after the root view is shown. The time
 * limits are tested by starting the coroutine without awaiting it and moving the test clock to one
 * millisecond before the limit, then onto it. A later launch is imitated by resetting the process
 * state while keeping the stored data.
 */
#include <gtest/gtest.h>

#include <QTcpServer>

#include "app/navigation/routes.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/locale_pack_service.h"
#include "app/shell/app_startup_fixture.h"
#include "engine/completer.h"
#include "platform/links/incoming_links.h"
#include "platform/remote/remote_connection.h"
#include "support/log_capture.h"

namespace mrv::test {
namespace {

using namespace std::chrono_literals;

TEST_F(AppStartupTest, ASignedOutStartFillsTheRegistryInOrderAndShowsTheRootView) {
  LogCapture log;
  ASSERT_TRUE(startUp());

  // The comparison covers order as well as content, so adding, removing or moving a registration
  // in start-up means changing this list too.
  EXPECT_EQ(ServiceRegistry::instance().registeredTypeNames(),
            QStringList({"mrv::platform::Preferences",
                         "mrv::SessionRestoreService",
                         "mrv::MarovineRouter",
                         "mrv::UserService",
                         "mrv::SessionSecurityService",
                         "mrv::LaunchHintsService",
                         "mrv::PresenceService",
                         "mrv::PendingGrowthAttributionService",
                         "mrv::PushBindingService",
                         "mrv::PublicIdService",
                         "mrv::FollowedStoresService",
                         "mrv::AppIconBadgeService",
                         "mrv::InvitationService",
                         "mrv::MessagingService",
                         "mrv::ScheduledNotifications",
                         "mrv::TelegramAuthService",
                         "mrv::TranslationService",
                         "mrv::SpeechToTextService",
                         "mrv::PerformanceReporterService",
                         "mrv::AppAudioSession",
                         "mrv::WalletLogic",
                         "mrv::RootLogic",
                         "mrv::LocationService",
                         "mrv::DirectChatService",
                         "mrv::PresenceChatService",
                         "mrv::ChatLinkPreviewService"}));
  // The router opened its initial route; the build number is stored for the next launch.
  EXPECT_EQ(registered<MarovineRouter>().stackNames(), QStringList({"VideoSplashRoute"}));
  EXPECT_EQ(prefs->getString(QStringLiteral("session_restore_build")), QStringLiteral("7"));
  // With nobody signed in there is no login to wait for, and awaiting it must still return
  // normally.
  EXPECT_FALSE(registered<LaunchHintsService>().hasPendingStartupLogin());
  EXPECT_NO_THROW(run(registered<LaunchHintsService>().awaitPendingStartupLoginIfAny()));
  // The nine characters are those of the fake's "token-123"; the line reports the length and not
  // the token.
  EXPECT_TRUE(log.contains(QStringLiteral("App attestation: first token ready (length=9)")));
  EXPECT_TRUE(log.contains(QStringLiteral("✅ Account service language set to device default: de")));
  // The fixture's default device locale is de_AT, of which only the language part reaches the
  // account service.
  EXPECT_EQ(auth->languageCode(), QStringLiteral("de"));
}

// The saved language's pack is brought up to date eight seconds in, and not before the start-up
// sign-in is over (the backend builds packs only for a signed-in member). Without the backend's
// step here, the refresh's attempt shows as its console line.
TEST_F(AppStartupTest, TheSavedLanguagesPackIsRefreshedOnceTheStartUpSignInIsOver) {
  prefs->setString(QStringLiteral("locale"), QStringLiteral("it"));
  // The language is both chosen and listed as having a pack, and the pack's content is stored
  // under its own key, so start-up finds a complete saved language.
  prefs->setStringList(QStringLiteral("locale_packs"), {QStringLiteral("it")});
  prefs->setString(QStringLiteral("locale_pack:it"),
                   QStringLiteral(R"({"cancel": ["Cancel", "Annulla"]})"));
  LogCapture log;
  ASSERT_TRUE(startUp());
  // Put in place after start-up has returned but before the delay has passed, so the refresh meets
  // a sign-in that is still pending when its time comes.
  Completer<> signIn;
  registered<LaunchHintsService>().setPendingStartupLogin(signIn);
  const QString refreshed = QStringLiteral("LocalePackService.refreshIfStale(it): ");
  advance(kLanguagePackRefreshDelay);
  // Gives a refresh that wrongly ignored the pending sign-in the chance to run and write its line;
  // without these turns the next check could pass merely because nothing had been processed yet.
  for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
  EXPECT_FALSE(log.contains(refreshed));
  signIn.complete();
  EXPECT_TRUE(waitFor([&] { return log.contains(refreshed); })) << log.text().toStdString();
  // The fixture's resetProcessState does not cover this service, so the test clears its state
  // itself to keep the Italian pack from reaching later tests.
  LocalePackService::resetForTests();
}

TEST_F(AppStartupTest, TheAuthLanguageIsTheSavedTagsFirstSubtagElseTheDevicesInItsCurrentForm) {
  // Each row expects a different language, so a value left over from the row before cannot pass.
  // In the first two rows the device would give "en" if the saved tag were ignored; in the third,
  // the old code "iw" has to come out as "he".
  const struct {
    const char* saved;
    const char* device;
    const char* expected;
  } cases[] = {{"pt-BR", "en_US", "pt"},
               {"zh-TW", "en_US", "zh"},
               {nullptr, "iw_IL", "he"},
               {nullptr, "fr_CA", "fr"}};
  for (const auto& c : cases) {
    if (c.saved) {
      prefs->setString(QStringLiteral("locale"), QString::fromLatin1(c.saved));
    } else {
      // Needed because the rows share one preference store: the "zh-TW" saved by the second row
      // would otherwise outrank the device's locale in the third.
      prefs->remove(QStringLiteral("locale"));
    }
    setAuthLanguage(QLocale(QString::fromLatin1(c.device)));
    EXPECT_EQ(auth->languageCode(), QString::fromLatin1(c.expected)) << c.expected;
  }
}

TEST_F(AppStartupTest, AttestationThatNeverAnswersDelaysStartUpByAtMost25Seconds) {
  appCheck->answer = FakeAppCheck::Answer::Never;
  LogCapture log;
  bool shown = false;
  // Held as a running task instead of going through startUp(), which would wait for the end and
  // leave no moment at which to move the clock.
  auto startup =
      runAppStartup({.buildNumber = QStringLiteral("7"), .showRoot = [&] { shown = true; }});
  // Start-up reads the backend on its worker before it asks for the token.
  ASSERT_TRUE(waitFor([&] { return appCheck->tokenAsked; }));
  // Lets queued work settle before time moves. If the clock advanced before the time limit was
  // running, the limit would end later than the 24999 + 1 milliseconds counted here.
  for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
  advance(24999ms);
  EXPECT_FALSE(shown);
  advance(1ms);
  // Running out of time counts as a normal start: the task still yields true and the root view
  // appears.
  EXPECT_TRUE(run(std::move(startup)));
  EXPECT_TRUE(shown);
  EXPECT_TRUE(log.contains(QStringLiteral("⚠️ App attestation: getToken timed out")));
}

// A network server that takes the connection and never answers neither stops the start nor holds
// it long: the first screen shows after a few seconds, the link still trying.
TEST_F(AppStartupTest, ANetworkServerThatNeverAnswersDelaysStartUpByAtMost5Seconds) {
  QTcpServer silent;
  // No port is given, so the system picks a free one, and the address below is built from
  // serverPort().
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  const auto link = std::make_shared<platform::remote::RemoteConnection>(
      platform::remote::RemoteConnection::Options{
          QUrl(QStringLiteral("wss://127.0.0.1:%1").arg(silent.serverPort())), {}, {}});
  PluginRegistry::instance()
      .registrar(QStringLiteral("backend_link"))
      .provide<platform::BackendLink>(link);
  bool shown = false;
  auto startup =
      runAppStartup({.buildNumber = QStringLiteral("7"), .showRoot = [&] { shown = true; }});
  // A pending connection means that the link has reached the server, while the test never answers
  // it, so the link's handshake stays open.
  ASSERT_TRUE(waitFor([&] { return silent.hasPendingConnections(); }));
  // 4999 milliseconds must not be enough and the next one must be, which pins the limit at exactly
  // 5 seconds.
  advance(4999ms);
  EXPECT_FALSE(shown);
  advance(1ms);
  EXPECT_TRUE(run(std::move(startup)));
  EXPECT_TRUE(shown);
  // Giving up the wait does not give up the link: it is still connecting after the root view is
  // shown.
  EXPECT_EQ(link->linkState(), platform::BackendLink::State::Connecting);
  registerPlugins(true);  // the link goes with this test, not with the next one's plug-ins
}

TEST_F(AppStartupTest, AttestationAnswersOtherThanATokenOnlyWriteALine) {
  const struct {
    FakeAppCheck::Answer answer;
    const char* line;
  } cases[] = {{FakeAppCheck::Answer::Empty, "⚠️ App attestation: getToken returned empty"},
               {FakeAppCheck::Answer::Fail, "App attestation getToken: [unavailable] offline"}};
  for (const auto& c : cases) {
    appCheck->answer = c.answer;
    // A new capture for each row, so that a line written for one answer cannot satisfy the check
    // for the other.
    LogCapture log;
    run(ensureAppCheckTokenReady());
    EXPECT_TRUE(log.contains(QString::fromUtf8(c.line))) << log.text().toStdString();
  }
}

TEST_F(AppStartupTest, WithoutABackendStartUpEndsInTheSinkAndTheRootViewIsNotShown) {
  // Replaces the set registered by the constructor. The preferences stay available, which is what
  // lets the error sink store the report read below.
  registerPlugins(false);
  LogCapture log;
  EXPECT_FALSE(startUp());
  EXPECT_TRUE(log.contains(QStringLiteral("后端不可用（未注册文档存储或账户服务）: ")));
  const QString report = prefs->getString(QStringLiteral("last_flutter_error")).value_or(QString());
  EXPECT_TRUE(
      report.contains(QStringLiteral("source: runZonedGuarded\nerror: [no-app] No backend")))
      << report.toStdString();
  // Start-up ended before it came to the router, so no half-built navigation is left in the
  // registry.
  EXPECT_FALSE(ServiceRegistry::instance().isRegistered<MarovineRouter>());
}

TEST_F(AppStartupTest, ASignedInStartLoadsTheMemberInTheBackgroundAndWatchesTheOneDeviceRule) {
  const QString uid = signInHere();
  ASSERT_TRUE(startUp());
  // Still pending when start-up has returned, which shows that the root view does not wait for the
  // member to load.
  ASSERT_TRUE(registered<LaunchHintsService>().hasPendingStartupLogin());
  run(registered<LaunchHintsService>().awaitPendingStartupLoginIfAny());
  ASSERT_TRUE(registered<UserService>().current().has_value());
  EXPECT_EQ(registered<UserService>().current()->uid, uid);
  EXPECT_TRUE(registered<SessionSecurityService>().isMonitoring());
}

TEST_F(AppStartupTest, AFailingStartUpLoginStillWatchesTheRememberedMember) {
  // Has to come first, as it writes the member document; the merge below then spoils one field
  // with a number and keeps the rest.
  const QString uid = signInHere();
  // A member document the app cannot read makes the login fail.
  run(store.doc(QStringLiteral("users/") + uid)
          .set(MapValue{{QStringLiteral("languages"), qint64(42)}}, SetOptions::merged()));
  LogCapture log;
  ASSERT_TRUE(startUp());
  // The wait ends normally although the login failed; the failure shows as a console line, and the
  // one-device rule is watched all the same.
  run(registered<LaunchHintsService>().awaitPendingStartupLoginIfAny());
  EXPECT_TRUE(log.contains(QStringLiteral("Startup login: "))) << log.text().toStdString();
  EXPECT_TRUE(registered<SessionSecurityService>().isMonitoring());
}

// A share link that the system hands the app before the visitor has an account is kept on the
// device; the start-up login of a later run, signed in by then, records it for the account.
TEST_F(AppStartupTest, ALinkOpenedBeforeTheSignUpIsRecordedByALaterStartsLogin) {
  const auto links = std::make_shared<platform::IncomingLinks>(
      QStringList{QStringLiteral("https://marovine.app/a/ABCDEFGHIJ0123456789?s=a&g=aq_7")});
  PluginRegistry::instance().registrar(QStringLiteral("incoming_links")).provide(links);
  ASSERT_TRUE(startUp());
  // Nobody is signed in on this first run, so the link's parameters are kept in the preferences:
  // s=a as "share_activity" and g=aq_7 unchanged.
  EXPECT_EQ(prefs->getString(QStringLiteral("pga_v1_utm_source")),
            QStringLiteral("share_activity"));
  EXPECT_EQ(prefs->getString(QStringLiteral("pga_v1_mv_src")), QStringLiteral("aq_7"));

  const QString uid = signInHere();
  // Begins the second launch with the same preferences, accounts and backend, so what the first
  // launch kept on the device is still there.
  resetProcessState();
  // The second launch receives no link, so the values recorded below can come only from the
  // preferences.
  PluginRegistry::instance()
      .registrar(QStringLiteral("incoming_links"))
      .provide(std::make_shared<platform::IncomingLinks>());
  ASSERT_TRUE(startUp());
  run(registered<LaunchHintsService>().awaitPendingStartupLoginIfAny());
  const MapValue record = run(store.doc(QStringLiteral("growth_attribution/") + uid).get()).data();
  EXPECT_EQ(record.value(QStringLiteral("acquisition_source")), Value("share_activity"));
  EXPECT_EQ(record.value(QStringLiteral("mv_src")), Value("aq_7"));
  // Once recorded for the account, the kept values are removed from the device, so a later login
  // finds nothing to record again.
  EXPECT_FALSE(prefs->containsKey(QStringLiteral("pga_v1_utm_source")));
  EXPECT_FALSE(prefs->containsKey(QStringLiteral("pga_v1_mv_src")));
}

TEST_F(AppStartupTest, ASignInElsewhereSignsOutAndStartsOverAtTheLandingPage) {
  signInHere();
  ASSERT_TRUE(startUp());
  run(registered<LaunchHintsService>().awaitPendingStartupLoginIfAny());
  // Start-up must have installed this handler; calling an empty one would throw instead of testing
  // the sign-out.
  ASSERT_TRUE(registered<SessionSecurityService>().onRemoteLoginDetected);
  run(registered<SessionSecurityService>().onRemoteLoginDetected(auth->currentUser()->uid));
  EXPECT_FALSE(auth->currentUser().has_value());
  // The landing page replaces the whole stack, so there is no route beneath it that leads back
  // into the signed-out member's pages.
  EXPECT_EQ(registered<MarovineRouter>().stackNames(), QStringList({"LandingRoute"}));
}

TEST_F(AppStartupTest, ASignInElsewhereWithoutARouterOnlySignsOut) {
  signInHere();
  // Registers the member session's services without running start-up, which leaves the registry
  // without a router.
  registerMemberSession(ServiceRegistry::instance(), MemberSessionDependencies::fromPlugins());
  run(handleRemoteLogin(auth->currentUser()->uid));
  EXPECT_FALSE(auth->currentUser().has_value());
  // Handling the remote login must cope with the absent router and must not create one.
  EXPECT_FALSE(ServiceRegistry::instance().isRegistered<MarovineRouter>());
}

}  // namespace
}  // namespace mrv::test
