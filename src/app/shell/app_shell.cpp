/*
 * Holds start-up back until a launch frame is drawn, tells QML when the root view may show, and
 * turns window changes into lifecycle steps. create() gives QML the process's one shell and
 * schedules start(), whose callbacks set the state that the properties read. After the hand-over
 * router() answers, and rootViewCreated() connects the frame scheduler, locale, route observer and
 * window. Services are looked up when needed, because start-up registers them after the shell is
 * made.
 */
#include "app/shell/app_shell.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QPixmapCache>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "app/pages/router/marovine_router.h"
#include "app/pages/router/performance_route_observer.h"
#include "app/services/app_locale.h"
#include "app/services/invitation_service.h"
#include "app/services/performance_reporter_service.h"
#include "app/services/session_restore_service.h"
#include "app/shell/error_report.h"
#include "app/utils/app_version.h"
#include "app/utils/frame_callbacks.h"
#include "engine/async.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "platform/backend_link.h"

namespace mrv {
namespace {

// Built on first use and held by pointer, so that a reset leaves it empty and the next instance()
// makes a new shell.
std::unique_ptr<AppShell>& processShell() {
  static std::unique_ptr<AppShell> shell;
  return shell;
}

}  // namespace

AppShell::AppShell(AppStartupOptions options, QObject* parent)
    : QObject(parent),
      m_options(std::move(options)),
      m_backendLink(PluginRegistry::instance().tryGet<platform::BackendLink>()) {
  if (m_backendLink)
    m_backendLinkWatch = m_backendLink->watchLinkState([this](auto) { emit backendLinkChanged(); });
}

// Defined here because the header only declares PerformanceRouteObserver, and unique_ptr needs the
// complete type to delete it.
AppShell::~AppShell() = default;

AppShell& AppShell::instance() {
  auto& shell = processShell();
  if (!shell)
    shell = std::make_unique<AppShell>(AppStartupOptions{.buildNumber = appBuildNumber()});
  return *shell;
}

AppShell* AppShell::create(QQmlEngine* engine, QJSEngine*) {
  AppShell* shell = &instance();
  // processShell() owns the shell; without this the QML engine would take ownership of what
  // create() returns and delete it as well.
  QJSEngine::setObjectOwnership(shell, QJSEngine::CppOwnership);
  if (engine) watchToolkitErrors(engine);
  // The launch surface is drawn first: start-up (and the root view it hands over to) only begins
  // once a frame with it is on the screen.
  runAfterNextDrawnFrame([shell = QPointer<AppShell>(shell)] {
    if (shell) shell->start();
  });
  return shell;
}

void AppShell::resetProcessStateForTests() {
  processShell().reset();
}

void AppShell::start() {
  // The flag is not cleared when start-up fails, so a second call does not try again.
  if (m_startRequested) return;
  m_startRequested = true;
  // A copy, so that m_options still holds the device locale for applyLocale() after the move
  // below.
  AppStartupOptions options = m_options;
  // Start-up is a coroutine that can outlast the shell, so both callbacks check the guard before
  // they touch a member.
  options.showRoot = [this, alive = m_alive.guard()] {
    if (!alive) return;
    // Set before the signal, since bindings on started and router read their values again when it
    // comes.
    m_started = true;
    emit startedChanged();
  };
  options.showFailure = [this, alive = m_alive.guard()](const QString& failure) {
    if (!alive) return;
    m_failure = failure;
    emit failureChanged();
  };
  spawn(runAppStartup(std::move(options)), QStringLiteral("start-up"));
}

MarovineRouter* AppShell::router() const {
  // The router is registered while the registry is still being filled; views get it only after the
  // hand-over.
  if (!m_started) return nullptr;
  return ServiceRegistry::instance().tryFind<MarovineRouter>();
}

QString AppShell::backendLink() const {
  if (!m_backendLink) return {};
  switch (m_backendLink->linkState()) {
    case platform::BackendLink::State::Online:
      return {};
    case platform::BackendLink::State::Connecting:
      return QStringLiteral("connecting");
    case platform::BackendLink::State::Offline:
      return QStringLiteral("offline");
  }
  return {};
}

void AppShell::rootViewCreated(QQuickItem* view) {
  m_view = view;
  // Ready hooks of services and every "after the next frame" of the app wait for a drawn frame.
  ServiceRegistry::instance().setFrameScheduler(runAfterNextDrawnFrame);
  applyLocale();
  if (MarovineRouter* shown = router())
    m_routeObserver = std::make_unique<PerformanceRouteObserver>(*shown);
  if (view) {
    if (view->window()) watchWindow(view->window());
    // The item may get its window later or move to another; the null sent when it leaves a window
    // is ignored.
    connect(view, &QQuickItem::windowChanged, this, [this](QQuickWindow* window) {
      if (window) watchWindow(window);
    });
  }
  runAfterNextDrawnFrame([] {
    spawn(PerformanceReporterService::reportColdStartIfReady(),
          QStringLiteral("reportColdStartIfReady"));
    PerformanceReporterService::startFrameRateSampling();
  });
}

void AppShell::rootViewRemoved() {
  ServiceRegistry::instance().setFrameScheduler({});
  m_routeObserver.reset();
  if (m_window) disconnect(m_window, nullptr, this, nullptr);
  m_window = nullptr;
  m_view = nullptr;
}

void AppShell::applyLocale() {
  AppLocale::setDeviceLocale(m_options.deviceLocale);
  AppLocale::apply();
}

void AppShell::watchWindow(QQuickWindow* window) {
  // Connecting the same window again would run the handler twice for each change.
  if (m_window == window) return;
  if (m_window) disconnect(m_window, nullptr, this, nullptr);
  m_window = window;
  connect(window, &QWindow::visibilityChanged, this, &AppShell::onWindowStateChanged);
  connect(window, &QWindow::activeChanged, this, &AppShell::onWindowStateChanged);
}

void AppShell::onWindowStateChanged() {
  if (!m_window) return;
  // A desktop window is "in the background" when it is minimised or hidden; losing the focus only
  // makes it inactive.
  const QWindow::Visibility visibility = m_window->visibility();
  // Visibility goes before focus: if minimising fires both signals, each finds Minimized and gives
  // Paused, and handleLifecycle() drops the repeat.
  if (visibility == QWindow::Minimized || visibility == QWindow::Hidden) {
    handleLifecycle(Lifecycle::Paused);
  } else if (m_window->isActive()) {
    handleLifecycle(Lifecycle::Resumed);
  } else {
    handleLifecycle(Lifecycle::Inactive);
  }
}

void AppShell::handleLifecycle(Lifecycle state) {
  // The shell begins as Resumed, so a window that first becomes active changes nothing. Inactive
  // to Resumed does count, so invitations are also checked when only the focus comes back.
  const Lifecycle previous = std::exchange(m_lifecycle, state);
  if (previous == state) return;
  switch (state) {
    case Lifecycle::Resumed:
      // Weekly invitations whose occurrence ended while the app was away move on; nobody waits.
      if (auto* invitations = ServiceRegistry::instance().tryFind<InvitationService>()) {
        spawn(invitations->checkAndRepublishWeeklyExpired(),
              QStringLiteral("checkAndRepublishWeeklyExpired"));
      }
      break;
    case Lifecycle::Paused:
      if (auto* restore = ServiceRegistry::instance().tryFind<SessionRestoreService>())
        restore->markBackgrounded();
      // Decoded images are dropped while the app is out of sight; they are decoded again on return.
      QPixmapCache::clear();
      if (m_window) m_window->releaseResources();
      break;
    case Lifecycle::Inactive:
      break;
  }
}

}  // namespace mrv
