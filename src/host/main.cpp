#include <QDir>
#include <QGuiApplication>
#include <QStandardPaths>
#include <cstdio>

#include <malloc.h>

#include "backend/sqlite_file.h"
#include "host/host.h"
#include "host/host_options.h"
#include "host/quit_on_signal.h"
#include "host/single_instance.h"
#include "platform/config/maps_key_setting.h"

namespace {
constexpr std::chrono::milliseconds kQuitBusyLimit{1000};
// The program runs a dozen threads that mostly wait (one per backend connection, the QML loader,
// picture work); the C library would give each its own allocation arena, whose touched pages stay
// resident. Two arenas are plenty for what those threads allocate.
constexpr int kAllocationArenas = 2;
}  // namespace

int main(int argc, char* argv[]) {
  mallopt(M_ARENA_MAX, kAllocationArenas);
  QGuiApplication::setApplicationName(QStringLiteral("Marovine"));
  QGuiApplication::setDesktopFileName(QStringLiteral("marovine"));
  // The map sheet's web view (loaded only when a map shows) draws through a GL context shared with
  // the window's; Qt WebEngine needs the sharing switched on before the application object exists.
  // Sharing makes a context of its own at start (MBs, and time before the first frame), and a map
  // shows only with a maps key, so without one the sharing stays off.
  if (mrv::platform::MapsKeySetting::readFrom(mrv::platform::MapsKeySetting::defaultPath()))
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

  // Qt takes its own options (-platform, -display, ...) first; the rest are the program's.
  QGuiApplication app(argc, argv);
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Marovine"));
  const QString dataRoot = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  const auto parsed = mrv::host::parseHostOptions(QCoreApplication::arguments(), dataRoot);
  if (parsed.showHelp) {
    std::fputs(qPrintable(parsed.helpText), stdout);
    return 0;
  }
  if (!parsed.error.isEmpty()) {
    std::fprintf(stderr, "%s\n\n%s", qPrintable(parsed.error), qPrintable(parsed.helpText));
    return 2;
  }

  // The default backend's folder is the app's data folder, made on the first start.
  if (parsed.options.backendFile == QDir(dataRoot).filePath(QStringLiteral("backend.sqlite")))
    QDir().mkpath(dataRoot);
  // Before the profile is claimed or touched: a backend that can never open would leave the
  // program retrying it for as long as it runs.
  if (const QString problem = parsed.options.backendFile.isEmpty()
                                  ? QString()
                                  : mrv::backend::backendFileProblem(parsed.options.backendFile);
      !problem.isEmpty()) {
    std::fprintf(stderr, "Marovine cannot use its backend: %s.\n", qPrintable(problem));
    return 1;
  }

  mrv::host::SingleInstance instance(parsed.options.profileDir);
  switch (instance.claim(parsed.options.links)) {
    case mrv::host::SingleInstance::Role::Forwarded:
      return 0;
    case mrv::host::SingleInstance::Role::Failed:
      std::fprintf(stderr, "Marovine cannot start the profile \"%s\": %s.\n",
                   qPrintable(parsed.options.profileName), qPrintable(instance.failure()));
      return 1;
    case mrv::host::SingleInstance::Role::Primary:
      break;
  }

  // The App module sits in qml/ beside bin/, in the build tree as in an installed tree.
  const QString qmlDir =
      QDir(QGuiApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../qml"));
  mrv::host::Host host(parsed.options, qmlDir);
  host.acceptLinksFrom(instance);
  if (!host.start()) return 1;
  // What is left to write at quit waits a moment for a backend file that another process holds,
  // not the whole busy timeout after the window has gone.
  QObject::connect(&app, &QGuiApplication::aboutToQuit,
                   [] { mrv::backend::SqliteFile::limitBusyWaits(kQuitBusyLimit); });
  mrv::host::QuitOnSignal quitOnSignal;
  QObject::connect(&quitOnSignal, &mrv::host::QuitOnSignal::quitRequested, &app,
                   &QGuiApplication::quit);
  return QGuiApplication::exec();
}
