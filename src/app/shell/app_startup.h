#pragma once

#include <QCoro/QCoroTask>
#include <QLocale>
#include <QString>
#include <functional>

#include "engine/clock.h"

namespace mrv {

// The app's start-up: from the engine's plug-ins to the root view. It runs once per process,
// inside the guarded zone: an uncaught failure of it (no backend, no preferences) goes to the
// error sink and the root view is not shown.
struct AppStartupOptions {
  // The number that decides whether a saved session may be restored (a new build starts fresh).
  QString buildNumber;
  // The device's language, which the auth messages follow when the member chose none.
  QLocale deviceLocale = QLocale::system();
  // Shows the root view; called as the last step.
  std::function<void()> showRoot;
  // Shows why start-up stopped, on the launch surface; called instead of showRoot.
  std::function<void(const QString&)> showFailure;
};

// The document that start-up reads to learn that the backend can be used.
inline constexpr auto kBackendProbeDocument = "marovine_startup/probe";

// How long start-up waits for a network server's first answer before it shows the first screen.
inline constexpr Millis kFirstServerAttemptLimit{5000};
inline constexpr Millis kAppCheckTokenLimit{25000};
inline constexpr Millis kLanguagePackRefreshDelay{8000};

// Completes when start-up has handed over to the root view (true), or has ended on a failure that
// the sink received (false).
QCoro::Task<bool> runAppStartup(AppStartupOptions options);

// The steps that never fail outward; each writes what happened to the console.
QCoro::Task<> activateAppCheck();
QCoro::Task<> ensureAppCheckTokenReady();
// Eight seconds after start, and once the start-up sign-in is over, brings the saved language's
// pack up to date; never fails.
QCoro::Task<> refreshSavedLanguagePack();
// Sets the auth service's message language from the saved "locale" or the device.
void setAuthLanguage(const QLocale& deviceLocale);
// Loads the member of a start that is already signed in and starts watching the one-device rule;
// never fails.
QCoro::Task<> runNativeStartupLoginChain();
// A sign-in of the same member on another device ended this one: sign out here and start over
// at the landing page.
QCoro::Task<> handleRemoteLogin(QString uid);

}  // namespace mrv
