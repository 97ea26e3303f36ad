// One member's app process of the main road scenario (tests and the benchmark start it):
// main_road_member PROFILE BACKEND_STORE PROFILE_DIR [GRAB_DIR [SERVER_URL SERVER_CERTIFICATE]]
#include <QGuiApplication>
#include <QQuickWindow>
#include <cstdio>

#include "main_road/member_app.h"
#include "support/crash_trace.h"

int main(int argc, char** argv) {
  mrv::test::installCrashTrace();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QGuiApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() < 4) {
    std::fprintf(
        stderr,
        "usage: %s PROFILE BACKEND_STORE PROFILE_DIR [GRAB_DIR [SERVER_URL SERVER_CERTIFICATE]]\n",
        argv[0]);
    return 2;
  }
  mrv::test::main_road::serveScenario({.profile = args[1],
                                       .backendStore = args[2],
                                       .profileDir = args[3],
                                       .grabDir = args.value(4),
                                       .serverUrl = args.value(5),
                                       .serverCertificate = args.value(6)});
  return 0;
}
