#include "backend/jobs/job_runner.h"
#include "backend/push_queue.h"
#include "notification_server.h"
#include "notifications_fixture.h"
#include "platform/messaging/push_messaging.h"
#include "platform/notifications/dbus_notifications.h"

namespace mrv::test {
namespace {

// Bob's app as it runs: its push client on the backend file, its messaging service on his
// connection, and the desktop's notification service on a bus of the test's own.
class DesktopNotificationsTest : public NotificationsTest {
 protected:
  DesktopNotificationsTest() {
    put("users/" + ann.uid, {{"username", "Ann"}});
    put("users/" + bob.uid, {{"username", "Bob"}});
  }

  PrivateBus bus;
};

TEST_F(DesktopNotificationsTest, AnnsMessageShowsOnBobsDesktopAndHisReplyLandsInTheRoom) {
  ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
  NotificationServer server(bus.address());
  ASSERT_TRUE(server.registered());

  auto push = std::make_shared<platform::messaging::PushMessaging>(
      std::make_shared<backend::PushQueue>(workspace.backendFile()),
      std::make_shared<platform::FixedCallerIdentity>(bob),
      workspace.profileDir(QStringLiteral("bob")));
  const QString token = run(push->getToken());
  // The member service keeps the device's token in the member's secrets.
  run(connectionOf(bob)->doc("secrets/" + bob.uid).set({{"web_notification_token", token}}));

  MessagingDependencies deps;
  deps.push = push;
  deps.notifications = std::make_shared<platform::notifications::DBusNotifications>(bus.address());
  deps.preferences = preferences;
  deps.store = connectionOf(bob);
  deps.uid = [uid = bob.uid]() -> std::optional<QString> { return uid; };
  MessagingService bobsApp(std::move(deps));
  run(bobsApp.setupNotifications());

  backend::JobRunner jobs(workspace.backendFile());
  run(jobs.runOnce());
  ASSERT_TRUE(jobs.holdsLease());

  // Ann writes to the room as the chat room does.
  const auto annsConnection = connectionOf(ann);
  run(annsConnection->collection("rooms/d1/messages")
          .add({{"sender_id", ann.uid},
                {"room_id", "d1"},
                {"type", "text"},
                {"content", "Are you coming?"},
                {"status", "sent"},
                {"created_at", "2026-01-01T00:00:00.000Z"}}));
  run(jobs.runOnce());
  ASSERT_TRUE(waitFor([&] { return !server.shown.isEmpty(); }));
  const NotificationServer::Shown shown = server.shown.front();
  EXPECT_EQ(shown.summary, QStringLiteral("Ann"));
  EXPECT_EQ(shown.body, QStringLiteral("Are you coming?"));
  EXPECT_TRUE(shown.actions.contains(QStringLiteral("inline-reply")));
  EXPECT_TRUE(shown.actions.contains(QStringLiteral("mark_read")));

  server.reply(shown.id, QStringLiteral("Yes, in ten minutes"));
  QStringList contents;
  ASSERT_TRUE(waitFor([&] {
    contents.clear();
    const QuerySnapshot messages = run(store.collection("rooms/d1/messages").get());
    for (const auto& message : messages.docs()) {
      if (message.data().value("sender_id") == Value(bob.uid))
        contents.append(message.data().value("content").toString());
    }
    return !contents.isEmpty();
  }));
  EXPECT_EQ(contents, QStringList({"Yes, in ten minutes"}));

  // A sent reply clears the app's notifications, the answered one with them.
  ASSERT_TRUE(waitFor([&] { return server.closed.contains(shown.id); }));

  // And the mark-read button of the next message writes Bob's own settings of the room.
  run(annsConnection->collection("rooms/d1/messages")
          .add({{"sender_id", ann.uid},
                {"room_id", "d1"},
                {"type", "text"},
                {"content", "See you there"},
                {"status", "sent"},
                {"created_at", "2026-01-01T00:01:00.000Z"}}));
  run(jobs.runOnce());
  NotificationServer::Shown next;
  ASSERT_TRUE(waitFor([&] {
    for (const auto& candidate : server.shown) {
      if (candidate.body == QStringLiteral("See you there")) next = candidate;
    }
    return next.id != 0;
  }));
  const int before = int(server.shown.size());
  server.invokeAction(next.id, QStringLiteral("mark_read"));
  ASSERT_TRUE(waitFor([&] { return get("rooms/d1/settings/" + bob.uid).contains("read_at"); }));
  ASSERT_TRUE(waitFor([&] { return server.shown.size() > before; }));
  EXPECT_EQ(server.shown.back().summary, QStringLiteral("Done"));
  // Once read, the app's notifications go.
  EXPECT_TRUE(waitFor([&] { return server.closed.contains(next.id); }));
  QTest::qWait(50);  // the answer to the last call reaches the app before it goes
}

}  // namespace
}  // namespace mrv::test
