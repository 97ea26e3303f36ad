#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickWindow>

#include "support/crash_trace.h"

// Tests never need a display: Qt draws offscreen with the software renderer, so frames, grabs
// and input work the same on a developer's machine and in CI.
int main(int argc, char** argv) {
  mrv::test::installCrashTrace();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QGuiApplication app(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("MarovineTests"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
