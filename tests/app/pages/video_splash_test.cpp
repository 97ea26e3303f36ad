#include <gtest/gtest.h>

#include <dlfcn.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QQuickItem>
#include <QSignalSpy>
#include <QThread>
#include <memory>
#include <vector>

#include "app/look_and_feel_fixture.h"
#include "app/navigation/routes.h"
#include "app/pages/fake_guard_session.h"
#include "app/pages/router/marovine_router.h"
#include "app/pages/theme_mode/theme_mode_logic.h"
#include "app/pages/video_splash/media_splash_player.h"
#include "app/pages/video_splash/video_splash_logic.h"
#include "app/services/launch_hints_service.h"
#include "app/services/services_fixture.h"
#include "app/services/session_restore_service.h"
#include "engine/completer.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"
#include "support/log_capture.h"
#include "support/qml_harness.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv {
namespace {

// What a fake player went through; it outlives the player, which its controller owns.
struct PlayerLog {
  QString asset;
  bool looping = true;
  double volume = 1;
  bool disposed = false;
  QObject* output = nullptr;
  // Where the video was to show when it loaded: a surface given only after that is never used.
  QObject* outputWhenPrepared = nullptr;
};

class FakePlayer : public SplashVideoPlayer {
 public:
  FakePlayer(std::shared_ptr<PlayerLog> log, bool failPrepare, bool failPlay)
      : m_log(std::move(log)), m_failPrepare(failPrepare), m_failPlay(failPlay) {}

  QCoro::Task<> prepare() override {
    m_log->outputWhenPrepared = m_log->output;
    if (m_failPrepare)
      throw Error(QString::fromLatin1(errc::kNotFound), QStringLiteral("no such asset"));
    co_return;
  }
  QCoro::Task<> play() override {
    if (m_failPlay)
      throw Error(QString::fromLatin1(errc::kUnavailable), QStringLiteral("no decoder"));
    co_return;
  }
  void setLooping(bool looping) override { m_log->looping = looping; }
  void setVolume(double volume) override { m_log->volume = volume; }
  qint64 position() const override { return m_position; }
  qint64 duration() const override { return kDuration; }
  QSize naturalSize() const override { return {480, 480}; }
  void setVideoOutput(QObject* output) override { m_log->output = output; }
  void dispose() override { m_log->disposed = true; }

  void moveTo(qint64 position) {
    m_position = position;
    emit positionChanged();
  }

  static constexpr qint64 kDuration = 2500;

 private:
  std::shared_ptr<PlayerLog> m_log;
  bool m_failPrepare;
  bool m_failPlay;
  qint64 m_position = 0;
};

// A registry with the theme (on a light desktop), a router whose member is signed in with a
// complete profile, preferences for the theme mode and session restore, and virtual time. The
// splash controller is registered as its page registers it, with fake players.
class VideoSplashTest : public test::LookAndFeelTest {
 protected:
  void SetUp() override {
    LookAndFeelTest::SetUp();
    session->signInComplete();
    ServiceRegistry::instance().put<platform::Preferences>(prefs);
    router = &ServiceRegistry::instance().put(std::make_shared<MarovineRouter>(session));
    removals = std::make_unique<QSignalSpy>(router, &QAbstractItemModel::rowsRemoved);
    restore = &ServiceRegistry::instance().put(
        std::make_shared<SessionRestoreService>(ServiceRegistry::instance()));
    hints = &ServiceRegistry::instance().put(std::make_shared<LaunchHintsService>(prefs));
  }
  void TearDown() override {
    harness.reset();
    LookAndFeelTest::TearDown();
    PluginRegistry::instance().clear();
  }

  // The saved mode (0 system, 1 light, 2 dark), loaded by the root view's theme controller.
  void loadTheme(int mode) {
    prefs->setInt(QStringLiteral("themeMode"), mode);
    ServiceRegistry::instance().put(std::make_shared<ThemeModeLogic>(prefs));
  }
  VideoSplashLogic& start() {
    logic = &ServiceRegistry::instance().put(
        std::make_shared<VideoSplashLogic>([this](const QString& asset) {
          auto log = std::make_shared<PlayerLog>();
          log->asset = asset;
          logs.push_back(log);
          auto player = std::make_unique<FakePlayer>(log, failPrepare, failPlay);
          players.push_back(player.get());
          return player;
        }));
    settle();
    return *logic;
  }
  void close() { ServiceRegistry::instance().remove<VideoSplashLogic>(); }
  static void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  void advance(Millis by) {
    m_clock.advance(by);
    settle();
  }
  // Times the router's whole stack was replaced: each replacement removes the rows from the
  // first one, nothing else here does.
  int stackReplacements() const {
    int count = 0;
    for (const QList<QVariant>& removal : *removals) count += removal.at(1).toInt() == 0 ? 1 : 0;
    return count;
  }
  // A member signed in to the real account service, with a restore record of their own.
  void signInWithRestoreRecord() {
    auto auth = test::authClient(test::testAccounts(workspace), workspace);
    test::await(auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"),
                                                     QStringLiteral("secret-123")));
    PluginRegistry::instance().clear();
    PluginRegistry::instance().registrar(QStringLiteral("auth")).provide(auth);
    prefs->setString(QString::fromLatin1(SessionRestoreService::kUidKey), auth->currentUser()->uid);
    prefs->setInt(QString::fromLatin1(SessionRestoreService::kAtKey),
                  m_clock.nowMillis() - 365LL * 24 * 3600 * 1000);
    ASSERT_TRUE(restore->canSkipSplash());
  }

  test::TempWorkspace workspace;
  std::shared_ptr<test::MemoryPreferences> prefs = std::make_shared<test::MemoryPreferences>();
  std::shared_ptr<test::FakeGuardSession> session = std::make_shared<test::FakeGuardSession>();
  MarovineRouter* router = nullptr;
  SessionRestoreService* restore = nullptr;
  LaunchHintsService* hints = nullptr;
  std::unique_ptr<QSignalSpy> removals;
  VideoSplashLogic* logic = nullptr;
  std::vector<std::shared_ptr<PlayerLog>> logs;
  std::vector<FakePlayer*> players;
  bool failPrepare = false;
  bool failPlay = false;
  std::unique_ptr<test::QmlHarness> harness;
};

TEST_F(VideoSplashTest, PlaysTheMutedVideoOnceAndHandsOverOnceWhenItEnds) {
  test::LogCapture console;
  loadTheme(2);
  start();
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(logs[0]->asset, QStringLiteral("assets/dark_splash.mp4"));
  EXPECT_FALSE(logs[0]->looping);
  EXPECT_EQ(logs[0]->volume, 0.0);
  EXPECT_TRUE(logic->isVideoInitialized());
  EXPECT_TRUE(logic->isVideoPlaying());
  EXPECT_TRUE(console.lines().contains(QStringLiteral("🎯 主题等待完成，当前主题: dark")));
  EXPECT_TRUE(console.lines().contains(QStringLiteral("🌙 暗色主题：播放 dark_splash.mp4")));

  players[0]->moveTo(1000);
  settle();
  EXPECT_FALSE(logic->hasFinished());
  EXPECT_EQ(router->stackNames(), QStringList{QStringLiteral("VideoSplashRoute")});

  // The end, more position changes after it, and the late check, all before the stack changes.
  players[0]->moveTo(FakePlayer::kDuration);
  players[0]->moveTo(FakePlayer::kDuration);
  EXPECT_TRUE(logic->hasFinished());
  advance(VideoSplashLogic::kEndCheckDelay);
  players[0]->moveTo(FakePlayer::kDuration + 10);
  settle();
  EXPECT_EQ(stackReplacements(), 1);
  EXPECT_EQ(router->stackNames(), QStringList{QStringLiteral("RootRoute")});
}

TEST_F(VideoSplashTest, ThePlayerIsMadeOnlyAfterTheSplashHasDrawnAFrame) {
  std::vector<std::function<void()>> frames;
  ServiceRegistry::instance().setFrameScheduler(
      [&](std::function<void()> callback) { frames.push_back(std::move(callback)); });
  loadTheme(1);
  start();
  EXPECT_TRUE(players.empty());
  for (auto& frame : std::exchange(frames, {})) frame();
  settle();
  ASSERT_EQ(players.size(), 1u);
  EXPECT_TRUE(logic->isVideoPlaying());
  ServiceRegistry::instance().setFrameScheduler({});
}

TEST_F(VideoSplashTest, AVideoThatIsAlreadyOverWhenTheLateCheckRunsHandsOver) {
  loadTheme(1);
  start();
  ASSERT_EQ(players.size(), 1u);
  advance(VideoSplashLogic::kEndCheckDelay - Millis(1));
  EXPECT_FALSE(logic->hasFinished());
  // The end passes without a position change reaching the controller.
  players[0]->blockSignals(true);
  players[0]->moveTo(FakePlayer::kDuration);
  advance(Millis(1));
  EXPECT_EQ(stackReplacements(), 1);
}

TEST_F(VideoSplashTest, AVideoThatCannotBePreparedOrPlayedHandsOverAtOnce) {
  struct Case {
    const char* name;
    bool failPrepare;
    bool failPlay;
    const char* line;
  };
  const Case cases[] = {
      {"prepare fails", true, false,
       "Error initializing video controllers: [not-found] no such asset"},
      {"play fails", false, true, "Error playing video: [unavailable] no decoder"},
  };
  loadTheme(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture console;
    failPrepare = c.failPrepare;
    failPlay = c.failPlay;
    removals->clear();
    router->replaceAll({VideoSplashRoute()});
    removals->clear();
    start();
    EXPECT_TRUE(console.lines().contains(QString::fromUtf8(c.line)))
        << console.text().toStdString();
    EXPECT_FALSE(logic->isVideoPlaying());
    EXPECT_EQ(stackReplacements(), 1);
    EXPECT_EQ(router->stackNames(), QStringList{QStringLiteral("RootRoute")});
    close();
  }
}

TEST_F(VideoSplashTest, TheSavedThemeModeOrTheDesktopPicksTheVideo) {
  struct Case {
    int mode;
    bool desktopDark;
    const char* asset;
  };
  const Case cases[] = {
      {2, false, "assets/dark_splash.mp4"},
      {1, true, "assets/light_splash.mp4"},
      {0, true, "assets/dark_splash.mp4"},
      {0, false, "assets/light_splash.mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "mode " << c.mode << (c.desktopDark ? ", dark desktop" : ", light desktop"));
    systemAppearance().setDark(c.desktopDark);
    loadTheme(c.mode);
    logs.clear();
    start();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0]->asset, QString::fromLatin1(c.asset));
    close();
    ServiceRegistry::instance().remove<ThemeModeLogic>();
  }
}

TEST_F(VideoSplashTest, AThemeThatNeverLoadsDelaysTheVideoByThreeSeconds) {
  // No theme controller answers: the desktop's appearance decides.
  systemAppearance().setDark(true);
  start();
  advance(Millis(2999));
  EXPECT_TRUE(players.empty());
  EXPECT_FALSE(logic->isVideoInitialized());
  advance(Millis(1));
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0]->asset, QStringLiteral("assets/dark_splash.mp4"));
  EXPECT_TRUE(logic->isVideoPlaying());
}

TEST_F(VideoSplashTest, AMemberWithARestoreRecordSkipsTheVideoAndWaitsForTheStartupLogin) {
  struct Case {
    const char* name;
    bool loginFails;
  };
  signInWithRestoreRecord();
  for (const Case c : {Case{"login completes", false}, Case{"login fails", true}}) {
    SCOPED_TRACE(c.name);
    loadTheme(2);
    test::LogCapture console;
    Completer<> login;
    hints->setPendingStartupLogin(login);
    start();
    EXPECT_TRUE(players.empty());
    EXPECT_TRUE(logic->hasFinished());
    advance(Millis(10000));
    EXPECT_EQ(router->stackNames(), QStringList{QStringLiteral("VideoSplashRoute")});

    if (c.loginFails) {
      login.fail(Error(QString::fromLatin1(errc::kUnavailable), QStringLiteral("offline")));
    } else {
      login.complete();
    }
    settle();
    EXPECT_EQ(router->stackNames(), QStringList{QStringLiteral("RootRoute")});
    EXPECT_EQ(console.lines().contains(
                  QStringLiteral("Startup login await before Root: [unavailable] offline\n")),
              c.loginFails);
    EXPECT_TRUE(players.empty());
    close();
    ServiceRegistry::instance().remove<ThemeModeLogic>();
    router->replaceAll({VideoSplashRoute()});
  }
}

TEST_F(VideoSplashTest, AClosedSplashNeitherPlaysNorHandsOver) {
  // Closed while waiting for the theme: no player is ever made.
  start();
  close();
  advance(Millis(5000));
  EXPECT_TRUE(players.empty());

  // Closed while playing: the player is let go of and the end of the video changes nothing.
  loadTheme(1);
  start();
  ASSERT_EQ(logs.size(), 1u);
  ASSERT_TRUE(logic->isVideoPlaying());
  close();
  EXPECT_TRUE(logs[0]->disposed);
  advance(VideoSplashLogic::kEndCheckDelay);
  EXPECT_EQ(stackReplacements(), 0);
  EXPECT_EQ(router->stackNames(), QStringList{QStringLiteral("VideoSplashRoute")});
}

TEST_F(VideoSplashTest,
       TheViewShowsAProgressRingUntilPreparedThenTheVideoOnlyThroughTheCentralCircle) {
  start();  // no theme controller: the video waits 3 s
  harness = std::make_unique<test::QmlHarness>(QSize(300, 400));
  ASSERT_TRUE(harness->loadData(
      "import QtQuick\nimport Marovine\nVideoSplashView { anchors.fill: parent }\n"))
      << harness->errors().toStdString();
  harness->root()->setProperty("logic", QVariant::fromValue<QObject*>(logic));
  harness->waitForFrame();
  const auto find = [this](const char* name) {
    return test::findItem(harness->root(), QString::fromLatin1(name));
  };
  EXPECT_TRUE(find("videoSplashProgress")->isVisible());
  EXPECT_FALSE(find("videoSplashHoleLayer")->isVisible());
  EXPECT_FALSE(find("videoSplashVideoBox")->isVisible());
  // Nothing of the media framework before the player: no video surface yet.
  EXPECT_EQ(find("videoSplashSurface"), nullptr);

  advance(Millis(3000));
  ASSERT_EQ(logs.size(), 1u);
  // The view's video surface reached the player before the video loaded.
  ASSERT_NE(find("videoSplashSurface"), nullptr);
  EXPECT_EQ(logs[0]->output, find("videoSplashSurface"));
  EXPECT_EQ(logs[0]->outputWhenPrepared, find("videoSplashSurface"));
  harness->waitForFrame();
  EXPECT_FALSE(find("videoSplashProgress")->isVisible());
  EXPECT_TRUE(find("videoSplashHoleLayer")->isVisible());
  EXPECT_DOUBLE_EQ(find("videoSplashVideoBox")->width(), 480 * 0.21);
  EXPECT_DOUBLE_EQ(find("videoSplashVideoBox")->height(), 480 * 0.21);

  // The blue box shows in the circle (radius 50) and nowhere else.
  const QImage shot = harness->grab();
  const QColor surface = theme().surface();
  EXPECT_NE(QColor(shot.pixel(150, 200)), surface);
  EXPECT_NE(QColor(shot.pixel(150 + 45, 200)), surface);
  EXPECT_EQ(QColor(shot.pixel(150 + 49, 200 + 49)), surface);  // in the box, outside the circle
  EXPECT_EQ(QColor(shot.pixel(10, 10)), surface);
}

TEST_F(VideoSplashTest, ThePageRegistersItsOwnControllerForAsLongAsItIsOpen) {
  harness = std::make_unique<test::QmlHarness>();
  ASSERT_TRUE(harness->loadData(
      "import QtQuick\nimport Marovine\nVideoSplashPage { anchors.fill: parent }\n"))
      << harness->errors().toStdString();
  VideoSplashLogic* registered = ServiceRegistry::instance().tryFind<VideoSplashLogic>();
  ASSERT_NE(registered, nullptr);
  EXPECT_EQ(test::findItem(harness->root(), QStringLiteral("videoSplashView"))
                ->property("logic")
                .value<QObject*>(),
            registered);
  harness.reset();
  settle();
  EXPECT_FALSE(ServiceRegistry::instance().isRegistered<VideoSplashLogic>());
}

TEST_F(VideoSplashTest,
       OnTheRoutersViewASkippedSplashGivesWayToTheRootAndUnregistersItsController) {
  signInWithRestoreRecord();
  loadTheme(1);
  harness = std::make_unique<test::QmlHarness>();
  ASSERT_TRUE(
      harness->loadData("import QtQuick\nimport Marovine\nRouterView { anchors.fill: parent }\n"))
      << harness->errors().toStdString();
  harness->root()->setProperty("router", QVariant::fromValue<QObject*>(router));
  // The page was made and handed over while the view was still creating it.
  settle();
  harness->waitForFrame();
  settle();
  EXPECT_EQ(router->stackNames(), QStringList{QStringLiteral("RootRoute")});
  EXPECT_EQ(test::findItem(harness->root(), QStringLiteral("page_VideoSplashRoute")), nullptr);
  EXPECT_FALSE(ServiceRegistry::instance().isRegistered<VideoSplashLogic>());
}

// The compiled-in videos through Qt Multimedia itself.
TEST(MediaSplashPlayerTest, TheLaunchVideosLoadAtTheirSizeAndAMissingOneFails) {
  for (const char* asset : {VideoSplashLogic::kDarkAsset, VideoSplashLogic::kLightAsset}) {
    SCOPED_TRACE(asset);
    MediaSplashPlayer player{QString::fromLatin1(asset)};
    test::await(player.prepare());
    EXPECT_EQ(player.naturalSize(), QSize(480, 480));
    EXPECT_NEAR(player.duration(), 2500, 100);
    player.dispose();
  }
  MediaSplashPlayer missing{QStringLiteral("assets/none_splash.mp4")};
  EXPECT_EQ(test::TaskHelpers::errorOf(missing.prepare()), QString::fromLatin1(errc::kNotFound));
}

// The media framework reads a compiled-in resource through the interface thread, which start-up
// keeps busy: the player reads a copy of the video in a file of its own, gone with the player.
TEST(MediaSplashPlayerTest, TheVideoPlaysFromAFileOfItsOwnThatGoesWithThePlayer) {
  test::TempWorkspace workspace;
  const QByteArray tmp = qgetenv("TMPDIR");
  qputenv("TMPDIR", workspace.root().toUtf8());
  struct Restore {
    QByteArray tmp;
    ~Restore() { tmp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", tmp); }
  } restore{tmp};
  const QDir folder(workspace.root());
  QFile resource(QStringLiteral(":/marovine/light_splash.mp4"));
  ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
  const QByteArray video = resource.readAll();
  {
    MediaSplashPlayer player{QString::fromLatin1(VideoSplashLogic::kLightAsset)};
    test::await(player.prepare());
    EXPECT_EQ(player.naturalSize(), QSize(480, 480));
    const QStringList copies = folder.entryList(QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    QFile copy(folder.filePath(copies.first()));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), video);
    player.dispose();
  }
  EXPECT_TRUE(folder.entryList(QDir::Files).isEmpty());
}

// GStreamer reads (on a first start builds) its plug-in registry as it initialises: that runs on a
// worker thread before the player is made, once however many ask (a load started early and the
// player's own), and the video still loads after it.
TEST(MediaSplashPlayerTest, TheMediaFrameworkIsInitialisedOnceOffTheInterfaceThread) {
  QList<QThread*> loadedOn;
  MediaSplashPlayer::setFrameworkLoader([&loadedOn] { loadedOn.append(QThread::currentThread()); });
  struct Restore {
    ~Restore() { MediaSplashPlayer::setFrameworkLoader({}); }
  } restore;
  MediaSplashPlayer::startLoadingFramework();
  MediaSplashPlayer player{QString::fromLatin1(VideoSplashLogic::kLightAsset)};
  test::await(player.prepare());
  test::await(MediaSplashPlayer::loadFramework());
  ASSERT_EQ(loadedOn.size(), 1);
  EXPECT_NE(loadedOn.first(), QCoreApplication::instance()->thread());
  EXPECT_EQ(player.naturalSize(), QSize(480, 480));
  player.dispose();

  // The real loader leaves the framework initialised, so Qt's own initialisation has nothing to do.
  MediaSplashPlayer::setFrameworkLoader({});
  test::await(MediaSplashPlayer::loadFramework());
  void* gstreamer = dlopen("libgstreamer-1.0.so.0", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(gstreamer, nullptr);
  using IsInitialized = int (*)();
  auto* initialized = reinterpret_cast<IsInitialized>(dlsym(gstreamer, "gst_is_initialized"));
  ASSERT_NE(initialized, nullptr);
  EXPECT_TRUE(initialized());
  dlclose(gstreamer);
}

}  // namespace
}  // namespace mrv
