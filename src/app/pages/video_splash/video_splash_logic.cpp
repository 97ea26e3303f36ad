#include "app/pages/video_splash/video_splash_logic.h"

#include <QDebug>
#include <QList>
#include <QLoggingCategory>

#include "app/navigation/page_route.h"
#include "app/pages/router/marovine_router.h"
#include "app/pages/theme_mode/theme_mode_logic.h"
#include "app/pages/video_splash/loaded_libraries.h"
#include "app/pages/video_splash/media_splash_player.h"
#include "app/services/app_audio_session.h"
#include "app/services/launch_hints_service.h"
#include "app/services/session_restore_service.h"
#include "app/theme/theme.h"
#include "engine/async.h"
#include "engine/completer.h"
#include "engine/error.h"
#include "engine/off_thread.h"

namespace mrv {
namespace {

// Off unless asked for (QT_LOGGING_RULES="marovine.startup.debug=true"): the benchmarks learn from
// it when the first page after the splash shows.
Q_LOGGING_CATEGORY(lcStartup, "marovine.startup", QtInfoMsg)

// Looked up at every check: the root view registers it, possibly after the splash started.
ThemeModeLogic* themeController() {
  return ServiceRegistry::instance().tryFind<ThemeModeLogic>();
}

}  // namespace

VideoSplashLogic::VideoSplashLogic(SplashVideoPlayerFactory makePlayer, QObject* parent)
    : QObject(parent),
      m_playsWithMediaFramework(!makePlayer),
      m_makePlayer(makePlayer ? std::move(makePlayer) : MediaSplashPlayer::factory()) {}

VideoSplashLogic::~VideoSplashLogic() = default;

QSize VideoSplashLogic::videoSize() const {
  return m_videoInitialized && m_currentController ? m_currentController->naturalSize() : QSize();
}

void VideoSplashLogic::showVideoIn(QObject* output) {
  m_videoOutput = output;
  if (m_currentController) m_currentController->setVideoOutput(output);
}

void VideoSplashLogic::onInit() {
  if (ServiceRegistry::instance().find<SessionRestoreService>().canSkipSplash()) {
    onVideoComplete();
    return;
  }
  // The video plays: the media framework loads while the theme, the audio session and the first
  // frame are waited for.
  if (m_playsWithMediaFramework) MediaSplashPlayer::startLoadingFramework();
  spawn(waitForThemeAndInitialize(), QStringLiteral("VideoSplashLogic.waitForThemeAndInitialize"));
}

void VideoSplashLogic::onClose() {
  // The page is gone: nothing that is still waiting may play, navigate or touch it.
  m_alive.kill();
  m_endCheck.cancel();
  if (m_currentController) {
    disconnect(m_positionListener);
    m_currentController->dispose();
  }
}

QCoro::Task<> VideoSplashLogic::waitForThemeAndInitialize() {
  const AliveFlag::Guard alive = m_alive.guard();
  for (int waits = 0; waits < kThemeChecks; ++waits) {
    const ThemeModeLogic* theme = themeController();
    if (theme && theme->isLoaded()) break;
    auto pause = clock().sleep(kThemeCheckInterval);
    co_await std::move(pause);
    if (!alive) co_return;
  }
  const ThemeModeLogic* theme = themeController();
  const int mode = theme ? theme->themeMode() : 0;
  qDebug().noquote() << QStringLiteral("🎯 主题等待完成，当前主题: ") +
                            ThemeModeLogic::modeName(
                                ThemeModeLogic::modeForCode(mode).value_or(Theme::Mode::System));
  auto initialize = initializeVideoControllers();
  co_await std::move(initialize);
}

QCoro::Task<> VideoSplashLogic::initializeVideoControllers() {
  const AliveFlag::Guard alive = m_alive.guard();
  try {
    const ThemeModeLogic* theme = themeController();
    const int mode = theme ? theme->themeMode() : 0;
    const bool dark = mode == 2 || (mode != 1 && Theme::instance().systemDark());

    if (auto* session = ServiceRegistry::instance().tryFind<AppAudioSession>()) {
      auto audio = session->prepareForSilentVideo();
      co_await std::move(audio);
      if (!alive) co_return;
    }
    // The player loads the media framework and its codecs: the splash's own frame comes first.
    Completer<> drawn;
    ServiceRegistry::instance().afterNextFrame([drawn]() mutable { drawn.complete(); });
    auto frame = drawn.task();
    co_await std::move(frame);
    if (!alive) co_return;

    m_currentController = m_makePlayer(QString::fromLatin1(dark ? kDarkAsset : kLightAsset));
    if (!m_currentController)
      throw Error(QString::fromLatin1(errc::kUnavailable), QStringLiteral("No video player"));
    if (m_videoOutput) m_currentController->setVideoOutput(m_videoOutput);
    emit hasPlayerChanged();
    qDebug().noquote() << (dark ? QStringLiteral("🌙 暗色主题：播放 dark_splash.mp4")
                                : QStringLiteral("☀️ 亮色主题：播放 light_splash.mp4"));
    m_currentController->setLooping(false);
    auto prepare = m_currentController->prepare();
    co_await std::move(prepare);
    if (!alive) co_return;
    m_currentController->setVolume(0.0);
    m_videoInitialized = true;
    emit isVideoInitializedChanged();
  } catch (...) {
    if (!alive) co_return;
    qDebug().noquote() << QStringLiteral("Error initializing video controllers: ") +
                              describeException(std::current_exception());
    onVideoComplete();
    co_return;
  }
  auto play = playVideo();
  co_await std::move(play);
}

QCoro::Task<> VideoSplashLogic::playVideo() {
  if (!m_videoInitialized) co_return;
  const AliveFlag::Guard alive = m_alive.guard();
  try {
    auto play = m_currentController->play();
    co_await std::move(play);
    if (!alive) co_return;
    m_videoPlaying = true;
    emit isVideoPlayingChanged();
    m_positionListener = connect(m_currentController.get(), &SplashVideoPlayer::positionChanged,
                                 this, &VideoSplashLogic::onVideoPositionChanged);
    m_endCheck = clock().singleShot(kEndCheckDelay, [this] {
      if (m_videoInitialized && videoReachedEnd()) onVideoComplete();
    });
  } catch (...) {
    if (!alive) co_return;
    qDebug().noquote() << QStringLiteral("Error playing video: ") +
                              describeException(std::current_exception());
    onVideoComplete();
  }
}

bool VideoSplashLogic::videoReachedEnd() const {
  return m_currentController && m_currentController->position() >= m_currentController->duration();
}

void VideoSplashLogic::onVideoPositionChanged() {
  if (videoReachedEnd()) onVideoComplete();
}

void VideoSplashLogic::onVideoComplete() {
  if (m_hasFinished) return;
  m_hasFinished = true;
  spawn(replaceRootAfterStartupLogin(),
        QStringLiteral("VideoSplashLogic.replaceRootAfterStartupLogin"));
}

QCoro::Task<> VideoSplashLogic::replaceRootAfterStartupLogin() {
  const AliveFlag::Guard alive = m_alive.guard();
  try {
    if (const auto* hints = ServiceRegistry::instance().tryFind<LaunchHintsService>()) {
      auto login = hints->awaitPendingStartupLoginIfAny();
      co_await std::move(login);
    }
  } catch (...) {
    // C++ exceptions carry no stack trace: the line ends with the line feed.
    qDebug().noquote() << QStringLiteral("Startup login await before Root: ") +
                              describeException(std::current_exception()) + QLatin1Char('\n');
  }
  if (!alive) co_return;
  auto build = ServiceRegistry::instance().find<SessionRestoreService>().buildColdStartStack();
  const QList<PageRoute> stack = co_await std::move(build);
  if (!alive) co_return;
  // On the next turn: the skip path gets here from inside the start hook, while the registry is
  // still putting this controller and the router may still be creating its page. Replacing the
  // stack closes the page and this controller, so the call belongs to the router.
  MarovineRouter& router = ServiceRegistry::instance().find<MarovineRouter>();
  QMetaObject::invokeMethod(
      &router,
      [&router, alive, stack] {
        if (!alive) return;
        router.replaceAll(stack);
        qCDebug(lcStartup).noquote() << "The splash handed over to" << router.stackNames();
        // Once the page after the splash is drawn, the splash's page and the passing work of
        // start-up are gone; a worker gives their heap back while that page takes its taps.
        ServiceRegistry::instance().afterNextFrame(
            [] { offThreadPool().start(&LoadedLibraries::giveBackFreedHeap); });
      },
      Qt::QueuedConnection);
}

}  // namespace mrv
