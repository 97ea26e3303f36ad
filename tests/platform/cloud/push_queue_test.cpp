/*
 * Checks push delivery from both ends: a PushQueue sends, and PushMessaging instances, a second
 * process or direct receivers on the queue take the messages. The two sides open queues on the
 * same backend file, so a message gets across through what that file holds. A token must be
 * registered before it can be sent to, and a push that finds no receiver waits for one. The tests
 * cover order and duplicates, topics, the life of a token, which member and device may use it, and
 * how waiting, live and opened messages reach their handlers.
 */
#include <QFile>

#include "backend/push_queue.h"
#include "backend/sqlite_backend.h"
#include "cloud_fixture.h"
#include "platform/messaging/push_messaging.h"
#include "platform/store/document_store.h"
#include "support/file_modes.h"

namespace mrv::backend::test {
namespace {

using namespace platform::messaging;

// The "n" value tells messages apart once they arrive, while the notification stays the same so
// that a test can compare it whole. The first field is left empty: tests take the id from what the
// send returns.
RemoteMessage push(const QString& n) {
  return RemoteMessage{
      {},
      {{QStringLiteral("kind"), QStringLiteral("message")}, {QStringLiteral("n"), n}},
      PushNotification{QStringLiteral("Ada"), QStringLiteral("hello")}};
}

// The server and each instance hold a PushQueue of their own, sharing the path of the backend file
// and not a queue object.
class PushTest : public CloudTest {
 protected:
  std::shared_ptr<PushQueue> server = std::make_shared<PushQueue>(workspace.backendFile());

  // The profile directory decides which token an instance has, so a second call with the same name
  // acts as a restart of that device. All instances share the fixture's identity, so a sign-in
  // there changes the member for those already built.
  std::unique_ptr<PushMessaging> instance(const QString& profile) {
    return std::make_unique<PushMessaging>(std::make_shared<PushQueue>(workspace.backendFile()),
                                           identity, workspace.profileDir(profile));
  }
};

TEST_F(PushTest, APushToATokenReachesAnotherProcessOncePerMessage) {
  Instance other({workspace.backendFile(), workspace.profileDir(QStringLiteral("other"))});
  const QString token = other.waitForLine(QStringLiteral("token "));
  ASSERT_FALSE(token.isEmpty());

  QStringList ids;
  // All three are sent before any "got" line is read, so the checks below also prove that order is
  // kept.
  for (const QString& n : {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}) {
    ids.append(run(server->sendToToken(token, push(n))));
  }
  EXPECT_EQ(other.waitForLine(QStringLiteral("got ")), ids[0] + QStringLiteral(" n=1"));
  EXPECT_EQ(other.waitForLine(QStringLiteral("got ")), ids[1] + QStringLiteral(" n=2"));
  EXPECT_EQ(other.waitForLine(QStringLiteral("got ")), ids[2] + QStringLiteral(" n=3"));
  // A later push arrives alone: nothing before it was delivered twice.
  const QString last = run(server->sendToToken(token, push(QStringLiteral("4"))));
  EXPECT_EQ(other.waitForLine(QStringLiteral("got ")), last + QStringLiteral(" n=4"));
  // Three pushes and then one more make four lines; a repeat that came in before the last one
  // would raise the count.
  EXPECT_EQ(other.linesStartingWith(QStringLiteral("got ")).size(), 4);

  // A token nobody registered is an error for the sender; the push is not silently kept for later.
  EXPECT_EQ(
      errorOf(server->sendToToken(QStringLiteral("unknown-token"), push(QStringLiteral("5")))),
      QStringLiteral("not-found"));
}

TEST_F(PushTest, ATopicPushReachesEverySubscribedInstance) {
  // The third argument names the topic for the other process, which has to receive the push
  // without any subscribe call from this test.
  Instance other({workspace.backendFile(), workspace.profileDir(QStringLiteral("other")),
                  QStringLiteral("digest_r1")});
  ASSERT_FALSE(other.waitForLine(QStringLiteral("token ")).isEmpty());
  auto mine = instance(QStringLiteral("mine"));
  auto unsubscribed = instance(QStringLiteral("third"));
  // Declared ahead of the subscriptions, whose callbacks hold references to these lists, so that
  // the lists are destroyed after them.
  QList<RemoteMessage> got;
  QList<RemoteMessage> strayed;
  Subscription a = mine->onMessage([&](const RemoteMessage& m) { got.append(m); });
  Subscription b = unsubscribed->onMessage([&](const RemoteMessage& m) { strayed.append(m); });
  run(mine->subscribeToTopic(QStringLiteral("digest_r1")));
  run(mine->subscribeToTopic(QStringLiteral("digest_r1")));  // twice is once
  run(unsubscribed->subscribeToTopic(QStringLiteral("digest_r1")));
  run(unsubscribed->unsubscribeFromTopic(QStringLiteral("digest_r1")));

  const QString id =
      run(server->sendToTopic(QStringLiteral("digest_r1"), push(QStringLiteral("7"))));
  EXPECT_EQ(other.waitForLine(QStringLiteral("got ")), id + QStringLiteral(" n=7"));
  // Has to be an ASSERT: front() on an empty list is undefined, so the test must stop here if
  // nothing came.
  ASSERT_TRUE(waitFor([&] { return !got.isEmpty(); }));
  EXPECT_EQ(got.front().messageId, id);
  // A topic push names its source with the "/topics/" prefix added to the bare name used for
  // subscribing.
  EXPECT_EQ(got.front().from, QStringLiteral("/topics/digest_r1"));
  EXPECT_EQ(got.front().notification,
            (PushNotification{QStringLiteral("Ada"), QStringLiteral("hello")}));

  // A push to the token alone, then the topic once more: the first push was not delivered again.
  const QString after = run(server->sendToToken(run(mine->getToken()), push(QStringLiteral("8"))));
  ASSERT_TRUE(waitFor([&] { return got.size() == 2; }));
  // Had the double subscription queued the topic push twice, the second copy would be able to fill
  // the second place, and its id would differ from this one.
  EXPECT_EQ(got.back().messageId, after);
  // Checked only after two later deliveries to the other instance, which gives a stray copy time
  // to show up.
  EXPECT_TRUE(strayed.isEmpty());

  EXPECT_EQ(errorOf(mine->subscribeToTopic(QStringLiteral("no spaces"))),
            QStringLiteral("invalid-argument"));
}

TEST_F(PushTest, TheTokenIsKeptPerProfileAndReplacedAfterDeletion) {
  QString first;
  {
    auto messaging = instance(QStringLiteral("p1"));
    QStringList refreshed;
    // Listening starts before the first getToken(), so creating the token counts as a refresh. The
    // two reads after it announce nothing, which leaves exactly one entry.
    Subscription sub = messaging->onTokenRefresh([&](const QString& t) { refreshed.append(t); });
    first = run(messaging->getToken());
    EXPECT_EQ(run(messaging->getToken()), first);
    EXPECT_EQ(run(messaging->token()), std::optional<QString>(first))
        << "the member service's view";
    EXPECT_EQ(refreshed, QStringList{first});
  }
  EXPECT_NE(run(instance(QStringLiteral("p2"))->getToken()), first);

  auto again = instance(QStringLiteral("p1"));
  EXPECT_EQ(run(again->getToken()), first);
  QStringList refreshed;
  // This listener joins after the stored token was read, so the list can only hold what follows
  // the deletion.
  Subscription sub = again->onTokenRefresh([&](const QString& t) { refreshed.append(t); });
  run(again->deleteToken());
  // Deletion reaches the backend as well: the old token is no longer known to the server, even
  // before a new one exists.
  EXPECT_EQ(errorOf(server->sendToToken(first, push(QStringLiteral("1")))),
            QStringLiteral("not-found"));
  const QString second = run(again->getToken());
  EXPECT_NE(second, first);
  // Only the replacement is announced; the deletion itself adds no entry.
  EXPECT_EQ(refreshed, QStringList{second});
  EXPECT_EQ(run(instance(QStringLiteral("p1"))->getToken()), second);

  // The profile on a new backend file keeps its token and can be reached there.
  const QString otherFile = workspace.path(QStringLiteral("other.sqlite"));
  // The token lives in the profile, not in the backend file. The new file has never seen it, so
  // getToken() must also register it there for the send below to succeed.
  PushMessaging moved(std::make_shared<PushQueue>(otherFile), identity,
                      workspace.profileDir(QStringLiteral("p1")));
  EXPECT_EQ(run(moved.getToken()), second);
  // An empty string from errorOf() means that the call succeeded.
  EXPECT_EQ(errorOf(PushQueue(otherFile).sendToToken(second, push(QStringLiteral("1")))),
            QString());
}

// A room's pushes reach its members only: nobody else's device subscribes to its topic.
TEST_F(PushTest, OnlyARoomsMembersSubscribeToItsTopic) {
  const platform::Caller a = member();
  const platform::Caller b = newMember(QStringLiteral("b"));
  const DeviceToken aDevice{QStringLiteral("token-a"), QStringLiteral("secret-a")};
  const DeviceToken bDevice{QStringLiteral("token-b"), QStringLiteral("secret-b")};
  // Both tokens are registered to their own members first, so a refusal below comes from the room
  // and not from the token.
  run(server->registerToken(a, aDevice));
  run(server->registerToken(b, bDevice));
  platform::store::DocumentStore documents(
      std::make_shared<SqliteBackend>(workspace.backendFile()));
  // Only the first member is listed as a participant. The topic "room_r1" is judged by the
  // document "rooms/r1".
  run(documents.doc("rooms/r1").set({{"participants", platform::store::Value::array({a.uid})}}));
  EXPECT_EQ(errorOf(server->subscribe(a, aDevice, QStringLiteral("room_r1"))), QString());
  EXPECT_EQ(errorOf(server->subscribe(b, bDevice, QStringLiteral("room_r1"))),
            QStringLiteral("permission-denied"));
  // A room with no document is refused with the same error as a room the caller is not in.
  EXPECT_EQ(errorOf(server->subscribe(b, bDevice, QStringLiteral("room_gone"))),
            QStringLiteral("permission-denied"));
}

// A token is its device's and its member's: nobody else subscribes it, drops it or takes its
// pushes, whoever knows the token.
TEST_F(PushTest, OnlyTheDeviceAndMemberThatRegisteredATokenUseIt) {
  using platform::Caller;
  const Caller a = member();
  const Caller b = newMember(QStringLiteral("b"));
  const DeviceToken device{QStringLiteral("token-a"), QStringLiteral("secret-a")};
  // The same token with a different secret: someone who knows the token but is not the device that
  // registered it.
  const DeviceToken elsewhere{device.token, QStringLiteral("guessed")};
  run(server->registerToken(a, device));
  EXPECT_EQ(errorOf(server->registerToken(b, elsewhere)), QStringLiteral("permission-denied"));

  // Each row changes the caller, the device or both. An empty error marks the rightful owner, and
  // the later loops use it to skip that row.
  const struct {
    const char* what;
    Caller caller;
    DeviceToken device;
    QString error;
  } cases[] = {
      {"another member on the device", b, device, "permission-denied"},
      {"the member on another device", a, elsewhere, "permission-denied"},
      {"another member elsewhere", b, elsewhere, "permission-denied"},
      {"signed out on the device", {}, device, "permission-denied"},
      {"a forged ID token", {a.uid, QStringLiteral("junk")}, device, "unauthenticated"},
      {"its member and device", a, device, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf(server->subscribe(c.caller, c.device, QStringLiteral("digest_r1"))), c.error)
        << c.what;
    // Uses another topic than the subscribe above, so the owner's subscription to "digest_r1" is
    // still there for the topic push below. Leaving a topic never joined is no error for the
    // owner.
    EXPECT_EQ(errorOf(server->unsubscribe(c.caller, c.device, QStringLiteral("digest_r2"))),
              c.error)
        << c.what;
  }

  // Receivers that are not the token's take nothing: the pushes wait for the one that is.
  QStringList strayed;
  // Keeps the refused receivers alive until the end of the test, so they compete with the owner
  // for both pushes.
  std::vector<Subscription> strangers;
  for (const auto& c : cases) {
    if (c.error.isEmpty()) continue;
    strangers.push_back(server->receive(
        c.caller, c.device, [&](const RemoteMessage& m, bool) { strayed.append(m.messageId); }));
  }
  // Both pushes go out before the owner receives, so both must reach it flagged as waited.
  const QString first = run(server->sendToToken(device.token, push(QStringLiteral("1"))));
  const QString second = run(server->sendToTopic(QStringLiteral("digest_r1"), push("2")));
  QStringList got;
  // The flag is written into the entry as a "+", so one comparison covers id, order and flag: a
  // push that had not waited would show its bare id.
  Subscription owner = server->receive(a, device, [&](const RemoteMessage& m, bool waited) {
    got.append(m.messageId + (waited ? "+" : ""));
  });
  ASSERT_TRUE(waitFor([&] { return got.size() == 2; }));
  EXPECT_EQ(got, (QStringList{first + "+", second + "+"}));
  EXPECT_TRUE(strayed.isEmpty());

  // The refused callers go first, while the token still exists; after the owner's call there would
  // be nothing left to refuse.
  for (const auto& c : cases) {
    if (c.error.isEmpty()) continue;
    EXPECT_EQ(errorOf(server->unregisterToken(c.caller, c.device)), c.error) << c.what;
  }
  run(server->unregisterToken(a, device));
  EXPECT_EQ(errorOf(server->sendToToken(device.token, push(QStringLiteral("3")))),
            QStringLiteral("not-found"));
}

// Another member signing in on the device takes the token over, with nothing of the previous one's.
TEST_F(PushTest, ADeviceThatChangesMemberKeepsNothingOfThePreviousOne) {
  const platform::Caller b = newMember(QStringLiteral("b"));
  signIn();
  auto messaging = instance(QStringLiteral("p1"));
  QStringList got;
  Subscription sub =
      messaging->onMessage([&](const RemoteMessage& m) { got.append(m.data.value("n")); });
  const QString token = run(messaging->getToken());
  run(messaging->subscribeToTopic(QStringLiteral("digest_a")));
  // What was the first member's reaches it while it is signed in here.
  run(server->sendToToken(token, push(QStringLiteral("for a"))));
  ASSERT_TRUE(waitFor([&] { return got == QStringList{QStringLiteral("for a")}; }));

  // Emptied before the change of member, so that the final comparison sees only what arrived
  // afterwards.
  got.clear();
  signIn(b);
  // The first call after the sign-in, made without asking for the token again: subscribing alone
  // must be enough to move the token to the new member.
  run(messaging->subscribeToTopic(QStringLiteral("digest_b")));
  EXPECT_EQ(run(messaging->getToken()), token) << "the device keeps its token";
  // Sent ahead of the push for the new member, so a subscription left over from the first one
  // would put "room a" in the list too.
  run(server->sendToTopic(QStringLiteral("digest_a"), push(QStringLiteral("room a"))));
  run(server->sendToTopic(QStringLiteral("digest_b"), push(QStringLiteral("room b"))));
  ASSERT_TRUE(waitFor([&] { return !got.isEmpty(); }));
  EXPECT_EQ(got, QStringList{QStringLiteral("room b")});
}

// Pushes that waited for the first member are dropped when another member takes the token over.
TEST_F(PushTest, PushesWaitingForThePreviousMemberAreDroppedAtTakeOver) {
  const platform::Caller a = member();
  const platform::Caller b = newMember(QStringLiteral("b"));
  const DeviceToken device{QStringLiteral("token-1"), QStringLiteral("secret-1")};
  run(server->registerToken(a, device));
  run(server->sendToToken(device.token, push(QStringLiteral("for a"))));  // nobody receives yet
  // The same token and secret with another caller: knowing the secret is what makes this a
  // permitted takeover and not a refusal.
  run(server->registerToken(b, device));
  QStringList got;
  Subscription receiving = server->receive(
      b, device, [&](const RemoteMessage& m, bool) { got.append(m.data.value("n")); });
  // Gives the wait below something to end on, since the absence of the older push cannot be waited
  // for. Had that one survived, it would be in the list as well.
  run(server->sendToToken(device.token, push(QStringLiteral("for b"))));
  ASSERT_TRUE(waitFor([&] { return !got.isEmpty(); }));
  EXPECT_EQ(got, QStringList{QStringLiteral("for b")});
}

TEST_F(PushTest, TheTokenFileIsOwnerOnly) {
  // Must be in place before the token file is written, because the umask takes part in deciding
  // the mode of a new file. 0600 is read and write for the owner and nothing for anyone else.
  const mrv::test::UmaskScope umask;
  run(instance(QStringLiteral("p1"))->getToken());
  EXPECT_EQ(mrv::test::modeOf(workspace.profileDir(QStringLiteral("p1")) + "/push_token"), 0600);
}

TEST_F(PushTest, PushesThatWaitedGoToTheBackgroundHandler) {
  // The instance is a temporary that is gone at the end of this statement, so the next push finds
  // no receiver and has to wait.
  const QString token = run(instance(QStringLiteral("p1"))->getToken());
  const QString waited = run(server->sendToToken(token, push(QStringLiteral("1"))));

  auto messaging = instance(QStringLiteral("p1"));
  QList<RemoteMessage> background;
  QList<RemoteMessage> foreground;
  // Set before onMessage(), so the waiting push has its handler when the listener is added. The
  // message is taken by value, which gives the coroutine its own copy.
  messaging->setBackgroundMessageHandler([&](RemoteMessage m) -> QCoro::Task<> {
    background.append(m);
    co_return;
  });
  Subscription sub = messaging->onMessage([&](const RemoteMessage& m) { foreground.append(m); });
  ASSERT_TRUE(waitFor([&] { return !background.isEmpty(); }));
  EXPECT_EQ(background.front().messageId, waited);

  // Sent while the instance is receiving, so it goes to the foreground listener, and the
  // background count stays at one.
  const QString live = run(server->sendToToken(token, push(QStringLiteral("2"))));
  ASSERT_TRUE(waitFor([&] { return !foreground.isEmpty(); }));
  EXPECT_EQ(foreground.front().messageId, live);
  EXPECT_EQ(background.size(), 1);
}

TEST_F(PushTest, OpenedAndInitialMessagesReachTheirStreams) {
  auto messaging = instance(QStringLiteral("p1"));
  // The initial message is handed out once: empty before it is set, then "launch", then empty
  // again.
  EXPECT_FALSE(run(messaging->getInitialMessage()).has_value());
  messaging->setInitialMessage(push(QStringLiteral("launch")));
  EXPECT_EQ(run(messaging->getInitialMessage())->data.value(QStringLiteral("n")),
            QStringLiteral("launch"));
  EXPECT_FALSE(run(messaging->getInitialMessage()).has_value());

  // Opened before anyone listened: the first listener still hears it.
  messaging->openedFromNotification(push(QStringLiteral("early")));
  QStringList opened;
  Subscription sub = messaging->onMessageOpenedApp(
      [&](const RemoteMessage& m) { opened.append(m.data.value("n")); });
  messaging->openedFromNotification(push(QStringLiteral("late")));
  // Compared without a wait, so both messages must have been delivered by the time the calls above
  // return, the early one first.
  EXPECT_EQ(opened, (QStringList{QStringLiteral("early"), QStringLiteral("late")}));
}

}  // namespace
}  // namespace mrv::backend::test
