#include "app/shell/icon_download.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QTest>

#include "support/loopback_web_server.h"
#include "support/tasks.h"

namespace mrv {
namespace {

// A server that keeps sending a byte now and then never lets a transfer time-out fire: the
// download still ends when its whole time is up, and the connection is dropped with it.
TEST(IconDownloadTest, ASlowServerIsCutOffWhenTheTimeIsUp) {
  test::LoopbackWebServer server;
  server.pages.insert("/slow.png", {.contentType = "image/png", .trickle = true});
  auto network = std::make_shared<QNetworkAccessManager>();
  QElapsedTimer took;
  took.start();
  const QByteArray body = test::await(
      getIconBytes(network, QNetworkRequest(server.url("/slow.png")), Millis{400}), 5000);
  EXPECT_TRUE(body.isEmpty());
  EXPECT_LT(took.elapsed(), 3000);
  EXPECT_TRUE(QTest::qWaitFor([&] { return server.endlessHungUp; }, 3000));
}

}  // namespace
}  // namespace mrv
