#include "host/quit_on_signal.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <csignal>

namespace mrv::host {
namespace {

TEST(QuitOnSignalTest, TerminationBecomesAnOrderlyQuitRequest) {
  QuitOnSignal watcher;
  QSignalSpy requested(&watcher, &QuitOnSignal::quitRequested);
  std::raise(SIGTERM);
  ASSERT_TRUE(requested.wait(5000));
  EXPECT_EQ(requested.first().first().toInt(), SIGTERM);
}

}  // namespace
}  // namespace mrv::host
