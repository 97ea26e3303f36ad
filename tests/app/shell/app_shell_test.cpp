/*
 * Loads the real App element and follows it from launch surface to router, through losing and
 * regaining the server, and through changes of lifecycle state. The fixture supplies a workspace,
 * preferences, a store and a clock, while registries, translator and theme are shared by the
 * process and must be put back. Start-up is asynchronous, so tests wait for a named QML item
 * before they look further. The lifecycle tests call the shell directly after startUp(), without
 * loading QML.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>

#include "app/i18n/translator.h"
#include "app/models/room.h"
#include "app/navigation/routes.h"
#include "app/pages/router/marovine_router.h"
#include "app/pages/theme_mode/theme_mode_logic.h"
#include "app/shell/app_shell.h"
#include "app/shell/app_startup_fixture.h"
#include "app/theme/theme.h"
#include "app/utils/frame_callbacks.h"
#include "backend/sqlite_backend.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"
#include "support/qml_harness.h"

namespace mrv::test {
namespace {

class AppShellTest : public AppStartupTest {
 protected:
  // The translator outlives the test, and a saved language applied in one test would otherwise
  // carry over to the next.
  ~AppShellTest() override { Translator::instance().locale().set(Translator::fallbackLocale()); }

  // Start-up runs on the event loop once the module is loaded; turns it until the root view shows.
  QQuickItem* waitForRootView(QmlHarness& harness) {
    // The result of the wait is dropped: on a timeout the second search returns null, so callers
    // check the pointer.
    waitFor([&] { return findItem(harness.root(), QStringLiteral("rootView")) != nullptr; });
    return findItem(harness.root(), QStringLiteral("rootView"));
  }
};

TEST_F(AppShellTest, LoadingTheModuleStartsUpThenShowsTheRouterUnderTheDialogLayer) {
  QmlHarness harness;
  ASSERT_TRUE(harness.loadData("import Marovine\nApp {}\n")) << harness.errors().toStdString();
  harness.window().show();
  ASSERT_NE(waitForRootView(harness), nullptr);

  // The theme controller comes with the root view, after everything start-up registered; then the
  // splash page registers its own controller.
  const QStringList registered = ServiceRegistry::instance().registeredTypeNames();
  // Just the last two names are compared, so services registered earlier in start-up can change
  // without touching this test.
  EXPECT_EQ(registered.mid(registered.size() - 2),
            QStringList(
                {QStringLiteral("mrv::ThemeModeLogic"), QStringLiteral("mrv::VideoSplashLogic")}));
  EXPECT_NE(findItem(harness.root(), QStringLiteral("page_VideoSplashRoute")), nullptr);
  EXPECT_NE(findItem(harness.root(), QStringLiteral("overlayHost")), nullptr);
  EXPECT_EQ(harness.window().title(), QStringLiteral("Marovine"));
}

// On a network server the member sees, on whatever page is open, why nothing arrives while the
// server is away; the page's own controls (the room's top bar, its composer) stay uncovered.
TEST_F(AppShellTest, TheServerLinkShowsUnderAPushedRoomWhileTheServerIsAway) {
  auto server = std::make_unique<LoopbackServer>(workspace.path(QStringLiteral("server.sqlite")));
  const std::shared_ptr<platform::remote::RemoteConnection> connection = server->connect();
  PluginRegistry::instance()
      .registrar(QStringLiteral("backend_link"))
      .provide<platform::BackendLink>(connection);
  // The link is online before the app is loaded, which is why the banner is expected to start
  // hidden.
  ASSERT_TRUE(LoopbackServer::waitOnline(*connection));
  const QString uid = signInHere();
  models::Room room{.ownerId = uid, .createdAt = DateTime::now(true)};
  room.id = QStringLiteral("r");
  room.participants = {uid};
  run(store.doc(QStringLiteral("rooms/r")).set(models::toFirestore(room)));

  QmlHarness harness(QSize(430, 880));
  ASSERT_TRUE(harness.loadData("import Marovine\nApp {}\n")) << harness.errors().toStdString();
  harness.window().show();
  ASSERT_NE(waitForRootView(harness), nullptr);
  // The router can be asked for once the root view is up, hence the wait above.
  ASSERT_TRUE(registered<MarovineRouter>().push(ChatRoomRoute(room)));
  const auto find = [&](const char* name) {
    return findItem(harness.root(), QString::fromLatin1(name));
  };
  QQuickItem* page = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    // The page item can exist before its content does, so the wait also asks for the composer,
    // which is measured later.
    page = find("page_ChatRoomRoute");
    return page != nullptr && page->isVisible() && find("chatComposer") != nullptr;
  }));
  QQuickItem* banner = find("backendLinkBanner");
  ASSERT_NE(banner, nullptr);
  EXPECT_FALSE(banner->isVisible());
  // While hidden, the banner takes no room: the page has the full height of the root.
  EXPECT_DOUBLE_EQ(page->height(), harness.root()->height());

  server->kill();
  ASSERT_TRUE(QTest::qWaitFor([&] { return banner->isVisible(); }));
  EXPECT_EQ(find("backendLinkText")->property("text").toString(),
            QStringLiteral("Offline: your changes will be sent when the connection is back"));
  // Visibility changes before the layout has followed, so a frame passes before positions are
  // measured.
  harness.waitForFrame();
  // The strip takes the bottom edge and the room sits on it: the top bar and the composer keep
  // clear of it.
  const qreal stripTop = banner->mapToScene({0, 0}).y();
  EXPECT_GT(banner->height(), 0);
  // The strip and the page share the height without gap or overlap: in a root 880 high, a strip of
  // 30 would start at 850 and the page would be 850 high.
  EXPECT_DOUBLE_EQ(stripTop + banner->height(), harness.root()->height());
  EXPECT_DOUBLE_EQ(page->height(), stripTop);
  for (const char* control : {"chatRoomTopBar", "chatComposer"}) {
    QQuickItem* item = find(control);
    // Compares the bottom edge of the control, in scene coordinates, with the top of the strip.
    EXPECT_LE(item->mapToScene({0, item->height()}).y(), stripTop) << control;
  }
  for (const bool dark : {false, true}) {
    Theme::instance().applyMode(dark ? Theme::Mode::Dark : Theme::Mode::Light);
    QTest::qWait(300);  // the colour transitions of the shared elements
    harness.waitForFrame();
    EXPECT_TRUE(harness.grabTo(QCoreApplication::applicationDirPath() +
                               QStringLiteral("/../test-output/shell/server_offline_%1.png")
                                   .arg(dark ? "dark" : "light")));
  }
  // The theme is a process-wide instance, so the dark mode set in the loop must not stay.
  Theme::instance().applyMode(Theme::Mode::Light);

  server->start();
  // Past the connection's longest wait between attempts, jitter included.
  advance(platform::remote::RemoteConnection::kLongestRetry * 2);
  ASSERT_TRUE(LoopbackServer::waitOnline(*connection));
  EXPECT_FALSE(banner->isVisible());
  harness.waitForFrame();
  // The room gets back the height the strip had taken.
  EXPECT_DOUBLE_EQ(page->height(), harness.root()->height());
}

TEST_F(AppShellTest, StartUpWaitsForTheFirstFrameOfTheLaunchSurface) {
  // Keeps the callbacks instead of running them, so the test decides when the first frame counts
  // as drawn.
  std::vector<std::function<void()>> drawn;
  const FrameCallbacks previous =
      setFrameCallbacks({.afterNextDrawnFrame = [&](std::function<void()> callback) {
        drawn.push_back(std::move(callback));
      }});
  LogCapture log;
  QmlHarness harness;
  ASSERT_TRUE(harness.loadData("import Marovine\nApp {}\n")) << harness.errors().toStdString();
  // Turns the event loop often enough that a start-up which did not wait for the frame would show
  // itself in the checks below.
  for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
  // Start-up's first step, the backend, has not been read; its first service is not there.
  EXPECT_FALSE(log.text().contains(QStringLiteral("App attestation"))) << log.text().toStdString();
  EXPECT_FALSE(ServiceRegistry::instance().isRegistered<platform::Preferences>());
  // Asserted, not just expected, because front() below needs an element.
  ASSERT_EQ(drawn.size(), 1u);

  // The former callbacks return before start-up goes on, so a later wait for a frame is not caught
  // in the list.
  setFrameCallbacks(previous);
  // The list is moved into a temporary that lives to the end of the statement, so the callback
  // stays alive while it runs, even if something were added to the original list.
  std::exchange(drawn, {}).front()();
  EXPECT_NE(waitForRootView(harness), nullptr);
}

TEST_F(AppShellTest, TheRootViewStartsInTheSavedLanguage) {
  // Written before the app loads, since the saved language is read during start-up.
  prefs->setString(QStringLiteral("locale"), QStringLiteral("zh-Hant-TW"));
  QmlHarness harness;
  ASSERT_TRUE(harness.loadData("import Marovine\nApp {}\n")) << harness.errors().toStdString();
  ASSERT_NE(waitForRootView(harness), nullptr);
  EXPECT_EQ(Translator::instance().locale().get().name(), QStringLiteral("zh_TW"));
  // The default QLocale must follow as well, as number and date formatting without an explicit
  // locale uses it.
  EXPECT_EQ(QLocale().name(), QStringLiteral("zh_TW"));
}

TEST_F(AppShellTest, GoingToTheBackgroundTouchesTheRestoreRecordAndNothingElseDoes) {
  const QString uid = signInHere();
  ASSERT_TRUE(startUp());
  AppShell& shell = AppShell::instance();
  // The order of the steps matters: each is judged against the state the one before it left, so
  // the second Paused is no change.
  const struct {
    AppShell::Lifecycle state;
    bool touches;
  } steps[] = {{AppShell::Lifecycle::Inactive, false},
               {AppShell::Lifecycle::Resumed, false},
               {AppShell::Lifecycle::Paused, true},
               {AppShell::Lifecycle::Paused, false},  // no change of state
               {AppShell::Lifecycle::Resumed, false}};
  for (const auto& step : steps) {
    // Removed before each step, so finding the entry afterwards proves that this very step wrote
    // it.
    prefs->remove(QStringLiteral("session_restore_at"));
    shell.handleLifecycle(step.state);
    EXPECT_EQ(prefs->containsKey(QStringLiteral("session_restore_at")), step.touches)
        << static_cast<int>(step.state);
  }
  EXPECT_EQ(prefs->getString(QStringLiteral("session_restore_uid")), uid);
}

TEST_F(AppShellTest, BackInTheForegroundTheMembersEndedWeeklyInvitationsMoveOn) {
  const QString uid = signInHere();
  ASSERT_TRUE(startUp());
  // 7,200,000,000 microseconds are 7200 seconds; with the duration of 3600 below, the activity
  // ended an hour ago. Despite its name, the value is the start time.
  const qint64 ended = clock().nowMicros() - 7'200'000'000;  // started two hours ago, for one
  run(store.doc("activities/w")
          .set({{"uid", uid},
                {"name", "Run"},
                {"created_at", Timestamp::fromMicros(ended)},
                {"age", 30},
                {"gender", "female"},
                {"languages", Value::array({"English"})},
                {"state", "finished"},
                {"deleted_at", Value()},
                {"weekly_repeat", true},
                {"repeat_on_weekdays", Value::array({})},
                {"started_at", Timestamp::fromMicros(ended)},
                {"duration", 3600},
                {"participants", Value::array({uid, "guest"})}}));
  AppShell& shell = AppShell::instance();
  // Pausing first makes the following Resumed a real change of state, since a repeated state is
  // ignored.
  shell.handleLifecycle(AppShell::Lifecycle::Paused);
  shell.handleLifecycle(AppShell::Lifecycle::Resumed);
  // The shell starts this work without waiting for it, so the stored document is polled. It was
  // written as "finished", so "scheduled" can come only from the move.
  EXPECT_TRUE(waitFor([&] { return stored("activities/w").value("state") == Value("scheduled"); }));
  // The new start must lie in the future; changing the state while keeping the old time would not
  // be enough.
  EXPECT_GT(stored("activities/w").value("started_at").toTimestamp().toMicros(),
            clock().nowMicros());
}

TEST_F(AppShellTest, ABackendThatCannotBeUsedStopsOnTheLaunchSurfaceAndSaysWhy) {
  const struct {
    const char* name;
    // A function rather than a path, so the folder or file is made when its case runs.
    std::function<QString()> make;
  } cases[] = {
      {"a folder",
       [this] {
         QDir().mkpath(workspace.path(QStringLiteral("folder.sqlite")));
         return workspace.path(QStringLiteral("folder.sqlite"));
       }},
      {"not a backend",
       [this] {
         QFile file(workspace.path(QStringLiteral("noise.sqlite")));
         EXPECT_TRUE(file.open(QIODevice::WriteOnly));
         QByteArray noise(8192, '\0');
         // A repeatable pattern: the low byte of i * 7919 / 8, so 0, then 221 (from 989), then 187
         // (from 1979). It does not begin with the header text of an SQLite file.
         for (qsizetype i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 7919 >> 3);
         file.write(noise);
         // The file is closed and its bytes flushed as it goes out of scope, before the backend
         // opens the path.
         return file.fileName();
       }},
      {"in a folder that does not exist",
       [this] { return workspace.path(QStringLiteral("missing/backend.sqlite")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case is a launch of its own, so registrations from the previous one must be gone.
    resetProcessState();
    registerPlugins(false);
    PluginRegistry::instance()
        .registrar(QStringLiteral("document_store"))
        .provide(
            std::make_shared<DocumentStore>(std::make_shared<backend::SqliteBackend>(c.make())));
    QmlHarness harness;
    ASSERT_TRUE(harness.loadData("import Marovine\nApp {}\n")) << harness.errors().toStdString();
    // The failure text belongs to the launch surface and exists as soon as the module is loaded;
    // only its visibility changes.
    QQuickItem* failure = findItem(harness.root(), QStringLiteral("launchFailure"));
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(waitFor([&] { return failure->isVisible(); }));
    // The code is the backend's own.
    EXPECT_TRUE(failure->property("text").toString().contains(
        QStringLiteral("] The backend cannot be used: ")))
        << failure->property("text").toString().toStdString();
    // The root view must not appear behind the message, as start-up stops at the backend.
    EXPECT_EQ(findItem(harness.root(), QStringLiteral("rootView")), nullptr);
  }
  // The folder of a backend file is never made for it.
  EXPECT_FALSE(QFileInfo::exists(workspace.path(QStringLiteral("missing"))));
}

}  // namespace
}  // namespace mrv::test
