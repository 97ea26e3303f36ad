#include <gtest/gtest.h>

#include "app/models/room.h"
#include "app/navigation/routes.h"
#include "app/pages/chat_room/notification_chat_navigator.h"
#include "app/pages/fake_guard_session.h"
#include "app/pages/router/marovine_router.h"
#include "engine/fake_clock.h"
#include "support/tasks.h"

namespace mrv {
namespace {

using std::chrono::seconds;

models::Room roomNamed(const QString& id) {
  models::Room room{.ownerId = QStringLiteral("u1"),
                    .createdAt = platform::store::DateTime::now(true)};
  room.id = id;
  room.participants = {QStringLiteral("u1")};
  return room;
}

// A signed-in member's router, from the launch splash, on the fake clock.
class NotificationChatNavigatorTest : public ::testing::Test, protected test::TaskHelpers {
 protected:
  NotificationChatNavigatorTest() {
    NotificationChatNavigator::reset();
    session->signInComplete();
  }
  ~NotificationChatNavigatorTest() override { NotificationChatNavigator::reset(); }

  void open(const QString& roomId, std::optional<QString> message = std::nullopt) {
    run(NotificationChatNavigator::open(router, roomNamed(roomId), std::move(message)));
  }
  QString topRoom() const {
    const auto* args = router.routeAt(router.depth() - 1).argsAs<ChatRoomRouteArgs>();
    return args ? args->room.id.value_or(QString()) + QLatin1Char('@') +
                      args->targetMessageId.value_or(QString())
                : QString();
  }

  FakeClock fakeClock;
  ClockOverride clockOverride{fakeClock};
  std::shared_ptr<test::FakeGuardSession> session = std::make_shared<test::FakeGuardSession>();
  MarovineRouter router{session};
};

TEST_F(NotificationChatNavigatorTest, ARoomOpensOverTheRootScreenOnceForARepeatedAnswer) {
  // Launched on the splash: the stack becomes the root screen and the room.
  open(QStringLiteral("r1"), QStringLiteral(" m1 "));
  EXPECT_EQ(router.stackNames(), QStringList({"RootRoute", "ChatRoomRoute"}));
  EXPECT_EQ(topRoom(), QStringLiteral("r1@m1"));

  // The same answer again (an opened push and a clicked notification): nothing more.
  open(QStringLiteral("r1"), QStringLiteral("m1"));
  EXPECT_EQ(router.depth(), 2);

  // Another room replaces the open one over the root screen.
  open(QStringLiteral("r2"));
  EXPECT_EQ(router.stackNames(), QStringList({"RootRoute", "ChatRoomRoute"}));
  EXPECT_EQ(topRoom(), QStringLiteral("r2@"));

  // The first room again after the repeat window: opened again.
  fakeClock.advance(seconds(4));
  open(QStringLiteral("r1"), QStringLiteral("m1"));
  EXPECT_EQ(topRoom(), QStringLiteral("r1@m1"));
  // A room already on top stays; a room without id opens nothing.
  open(QStringLiteral("r1"), QStringLiteral("m2"));
  EXPECT_EQ(topRoom(), QStringLiteral("r1@m1"));
  open(QString());
  EXPECT_EQ(router.depth(), 2);
}

}  // namespace
}  // namespace mrv
