/*
 * Raises SIGTERM, SIGINT and SIGHUP in the test process itself and checks that each reaches a
 * QuitOnSignal as a quitRequested signal carrying its number.
 */
#include "host/quit_on_signal.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <csignal>

namespace mrv::host {
namespace {

TEST(QuitOnSignalTest, TerminationInterruptAndHangUpBecomeAnOrderlyQuitRequest) {
  QuitOnSignal watcher;
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(number);
    QSignalSpy requested(&watcher, &QuitOnSignal::quitRequested);
    std::raise(number);
    ASSERT_TRUE(requested.wait(5000));
    EXPECT_EQ(requested.first().first().toInt(), number);
  }
}

}  // namespace
}  // namespace mrv::host
