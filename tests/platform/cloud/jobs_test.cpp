/*
 * Runs the backend's jobs on a real backend file and checks what they push or write:
 * notifications, chat messages, mentions, delayed notices, queued messages and activity states. A
 * test writes documents through `db`, drives a runner by `runOnce()` or by its own timer, then
 * reads the documents back or looks at the pushes recorded in `sent`. Where a push or mention is
 * expected, a first run must come before the document that causes it, because older documents are
 * not news. The later tests set runners and processes against one another over the lease, on a
 * clock that the test moves by hand.
 */
#include <signal.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include "backend/access_rules.h"
#include "backend/database.h"
#include "backend/jobs/job_lease.h"
#include "backend/jobs/job_queue.h"
#include "backend/jobs/job_runner.h"
#include "backend/push_queue.h"
#include "backend/sqlite_backend.h"
#include "backend/sqlite_file.h"
#include "cloud_fixture.h"
#include "platform/messaging/push_messaging.h"
#include "platform/store/document_store.h"
#include "platform/store/write.h"

namespace mrv::backend::test {
namespace {

using platform::messaging::RemoteMessage;
using platform::store::ArrayValue;
using platform::store::MapValue;
using platform::store::Timestamp;
using platform::store::Value;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// In microseconds, the unit of `now()` and `at()`: 3600 s times 1,000,000.
constexpr qint64 kHour = 3'600'000'000;

// Two members and an activity of Ann's that Bob has joined, on a backend file the jobs run on.
class JobsTest : public CloudTest {
 protected:
  // The activity starts one hour from now and its duration is in seconds, so 7200 puts its end
  // three hours from now. The tests of notices and of activity states count on these times.
  JobsTest() {
    put("users/ann", {{"username", "Ann"}, {"photos", Value::array({"https://img/ann.jpg"})}});
    put("users/bob", {{"username", "Bob"}});
    put("activities/a1", {{"uid", "ann"},
                          {"name", "Hike"},
                          {"state", "scheduled"},
                          {"participants", Value::array({"ann", "bob"})},
                          {"started_at", at(now() + kHour)},
                          {"duration", 7200}});
  }

  // Reads the fixture's own clock even in the two tests that override the clock; those use it for
  // nothing but the commit time of their documents.
  qint64 now() const { return fakeClock.nowMicros(); }
  static Value at(qint64 micros) { return Value(Timestamp::fromMicros(micros)); }

  // Commits through the test's own database connection with no caller involved, so a test can set
  // up documents whoever they belong to. The test that needs a member's write goes through a
  // `DocumentStore` with access rules instead.
  void put(const QString& path, const MapValue& data) {
    db.commit({platform::store::makeSetWrite(path, data)}, Timestamp::fromMicros(now()));
  }
  // For a change to a document that exists already. Several tests use it to show that a change
  // does not set off what the new document did.
  void update(const QString& path, const MapValue& fields) {
    db.commit({platform::store::makeUpdateWrite(path, fields)}, Timestamp::fromMicros(now()));
  }
  MapValue get(const QString& path) { return db.get(path).data; }
  bool exists(const QString& path) { return db.get(path).exists; }
  QStringList paths(const QString& collection) {
    QStringList found;
    for (const auto& document : db.documentsOf(collection)) found.append(document.path);
    return found;
  }
  QString field(const QString& path, const char* key) {
    return get(path).value(QString::fromLatin1(key)).toString();
  }

  // A runner whose pushes are recorded here, failing while `pushFailures` lasts.
  std::unique_ptr<JobRunner> runner() {
    // The attempt is counted before it can fail and recorded after, so `pushAttempts` includes the
    // failures while `sent` holds what went through. The function refers to the fixture, so a
    // runner must not outlive its test.
    return std::make_unique<JobRunner>(
        workspace.backendFile(),
        [this](QString token, RemoteMessage message) -> QCoro::Task<QString> {
          ++pushAttempts;
          if (pushFailures > 0) {
            --pushFailures;
            throw Error(errc::kUnavailable, QStringLiteral("the push service is down"));
          }
          sent.append({token, message});
          co_return message.messageId;
        });
  }

  // Opened on the same file as the runners, so the test sees what they commit and they see what it
  // puts.
  Database db{workspace.backendFile()};
  QList<std::pair<QString, RemoteMessage>> sent;
  int pushFailures = 0;
  int pushAttempts = 0;
};

TEST_F(JobsTest, ANotificationReachesItsReceiversPushStreamInAnotherProcessOnce) {
  Instance bob({workspace.backendFile(), workspace.profileDir(QStringLiteral("bob"))});
  // The token is made by the other process, so it has to be read from there and stored under Bob's
  // secrets before a notification can find its way to him.
  const QString token = bob.waitForLine(QStringLiteral("token "));
  ASSERT_FALSE(token.isEmpty());
  put("secrets/bob", {{"android_notification_token", token}});
  JobRunner jobs(workspace.backendFile());  // through the file's push queue
  run(jobs.runOnce());
  // Checked early: a runner without the lease delivers nothing, and the test would otherwise fail
  // later, in a wait for a line that never comes.
  ASSERT_TRUE(jobs.holdsLease());

  put("notifications/n1", {{"type", "joinRequest"},
                           {"receiver_uid", "bob"},
                           {"sender_uid", "ann"},
                           {"activity_id", "a1"},
                           {"message", "May I come?"},
                           {"created_at", at(now())}});
  run(jobs.runOnce());
  EXPECT_EQ(bob.waitForLine(QStringLiteral("got ")), QStringLiteral("notification:n1 n="));
  const QJsonObject data =
      QJsonDocument::fromJson(bob.waitForLine(QStringLiteral("data notification:n1 ")).toUtf8())
          .object();
  // The notification holds ids, its type and the message. The rest is looked up: the title joins
  // the username in `users/ann` with the name in `activities/a1`, and the avatar is Ann's one
  // photo.
  const std::pair<const char*, const char*> expected[] = {
      {"kind", "notification"},
      {"notification_id", "n1"},
      {"notification_type", "joinRequest"},
      {"title", "Ann wants to join Hike"},
      {"body", "May I come?"},
      {"sender_id", "ann"},
      {"sender_username", "Ann"},
      {"sender_avatar", "https://img/ann.jpg"},
      {"activity_id", "a1"},
      {"activity_name", "Hike"},
  };
  for (const auto& [key, value] : expected)
    EXPECT_EQ(data.value(QString::fromLatin1(key)).toString(), QString::fromUtf8(value)) << key;

  // Answering it is no new push: the next push is the next notification's.
  update("notifications/n1", {{"reacted_at", at(now())}, {"accepted", true}});
  // Run on its own before `n2` exists, so that a push for the change would come out ahead of the
  // one for `n2`.
  run(jobs.runOnce());
  put("notifications/n2", {{"type", "connect"}, {"receiver_uid", "bob"}, {"sender_uid", "ann"}});
  run(jobs.runOnce());
  EXPECT_EQ(bob.waitForLine(QStringLiteral("got ")), QStringLiteral("notification:n2 n="));
  // Counts the lines from the start, so a repeat of either push seen by now would show as a third.
  EXPECT_EQ(bob.linesStartingWith(QStringLiteral("got ")).size(), 2);
}

TEST_F(JobsTest, AChatMessageIsPushedOnceToTheRoomsOtherParticipantsWhoHaveNotMutedIt) {
  put("rooms/r1", {{"owner_id", "ann"},
                   {"activity_id", "a1"},
                   {"participants", Value::array({"ann", "bob", "cat", "dan"})},
                   {"deleted_at", nullptr}});
  // Has no `activity_id`, unlike `r1`: a room that belongs to no activity.
  put("rooms/d1", {{"owner_id", "ann"},
                   {"participants", Value::array({"ann", "bob"})},
                   {"deleted_at", nullptr}});
  put("rooms/r1/messages/old", {{"sender_id", "ann"}, {"type", "text"}, {"content", "before"}});
  // Eve gets a token too although she is in neither room, so a push sent to her by mistake would
  // be recorded and break the comparison.
  for (const char* uid : {"ann", "bob", "cat", "dan", "eve"})
    put(QStringLiteral("secrets/") + uid,
        {{"web_notification_token", QStringLiteral("tok-") + uid}});
  // A mute is stored as a UTC date in text. `now()` is in microseconds, so dividing by 1000 gives
  // milliseconds, and 3'600'000 of them are one hour. Cat's mute still has an hour to run; Dan's
  // ended an hour ago and no longer counts.
  const QString later =
      QDateTime::fromMSecsSinceEpoch(now() / 1000 + 3'600'000, Qt::UTC).toString(Qt::ISODateWithMs);
  const QString past =
      QDateTime::fromMSecsSinceEpoch(now() / 1000 - 3'600'000, Qt::UTC).toString(Qt::ISODateWithMs);
  put("rooms/r1/settings/cat", {{"muted", later}});
  put("rooms/r1/settings/dan", {{"muted", past}});
  auto jobs = runner();
  run(jobs->runOnce());  // the first look: what was there before is not news

  // Traced for `m1`: the participants are ann, bob, cat and dan; ann is the sender and cat has
  // muted the room, which leaves the tokens of bob and dan. `m2` has no content and is pushed all
  // the same. `m4` is a system message without a sender, and `m5` names a room that has no
  // document.
  const struct {
    const char* path;
    MapValue message;
    QStringList tokens;  // who is told, in participant order
  } cases[] = {
      {"rooms/r1/messages/m1",
       {{"sender_id", "ann"}, {"type", "text"}, {"content", "See you at 9"}},
       {"tok-bob", "tok-dan"}},
      {"rooms/d1/messages/m2", {{"sender_id", "bob"}, {"type", "image"}}, {"tok-ann"}},
      // Whoever is named in the message, only the room's members hear of it.
      {"rooms/d1/messages/m3",
       {{"sender_id", "eve"}, {"type", "text"}, {"recipients", Value::array({"eve"})}},
       {}},
      {"rooms/r1/messages/m4", {{"type", "system"}, {"content", "Pinned"}}, {}},
      {"rooms/gone/messages/m5", {{"sender_id", "ann"}, {"type", "text"}}, {}},
  };
  for (const auto& c : cases) {
    // Emptied for each case, so that the comparison covers the pushes of this one message.
    sent.clear();
    put(QString::fromLatin1(c.path), c.message);
    run(jobs->runOnce());
    QStringList tokens;
    for (const auto& [token, message] : sent) tokens.append(token);
    EXPECT_EQ(tokens, c.tokens) << c.path;
  }

  // The first case's message, as the receiving app reads it.
  sent.clear();
  put("rooms/r1/messages/m6", {{"sender_id", "ann"}, {"type", "text"}, {"content", "Bring water"}});
  run(jobs->runOnce());
  // Stops the test here if nothing came, because `front()` on an empty list is undefined.
  ASSERT_FALSE(sent.isEmpty());
  const RemoteMessage& message = sent.front().second;
  EXPECT_EQ(message.messageId, QStringLiteral("message:r1/m6"));
  // The room's `activity_id` leads to the activity, whose name serves as the title; the body is
  // the message's content.
  const std::pair<const char*, const char*> expected[] = {
      {"kind", "message"},
      {"room_id", "r1"},
      {"message_id", "m6"},
      {"sender_id", "ann"},
      {"sender_username", "Ann"},
      {"title", "Hike"},
      {"body", "Bring water"},
      {"activity_id", "a1"},
      {"activity_name", "Hike"},
      {"room_type", "activity"},
      {"sender_avatar", "https://img/ann.jpg"},
  };
  for (const auto& [key, value] : expected)
    EXPECT_EQ(message.data.value(QString::fromLatin1(key)), QString::fromUtf8(value)) << key;

  // A later change of a message (read, reacted to) is no new push.
  sent.clear();
  update("rooms/r1/messages/m6", {{"status", "readed"}});
  run(jobs->runOnce());
  EXPECT_TRUE(sent.isEmpty());
}

TEST_F(JobsTest, AChatMessageLeavesAnItemForEachRoomMemberItMentionsOrRepliesTo) {
  put("rooms/r1", {{"owner_id", "ann"},
                   {"participants", Value::array({"ann", "bob", "cat", "dan"})},
                   {"deleted_at", nullptr}});
  auto jobs = runner();
  run(jobs->runOnce());
  // Lists a member's items as message id and kind: `user_mentions/bob/items/m1` of kind `mention`
  // becomes `m1:mention`. The item carries the id of the message that caused it.
  const auto items = [&](const char* uid) {
    QStringList found;
    for (const QString& path : paths(QStringLiteral("user_mentions/%1/items").arg(uid)))
      found.append(path.section('/', -1) + ':' + field(path, "kind"));
    return found;
  };
  // One message covers the cases: Bob is mentioned and in the room, Eve is mentioned but not in
  // it, Ann mentions herself, Cat is replied to without being mentioned, and Dan is neither.
  put("rooms/r1/messages/m1", {{"sender_id", "ann"},
                               {"type", "text"},
                               {"content", "@Bob @Eve see Cat's question"},
                               {"mention_uids", Value::array({"bob", "eve", "ann"})},
                               {"reply_to_uid", "cat"}});
  run(jobs->runOnce());
  EXPECT_EQ(items("bob"), QStringList({"m1:mention"}));
  EXPECT_EQ(items("cat"), QStringList({"m1:reply"}));
  EXPECT_TRUE(items("eve").isEmpty());  // not in the room
  EXPECT_TRUE(items("ann").isEmpty());  // the sender
  EXPECT_TRUE(items("dan").isEmpty());
  // The item itself carries the room and the sender's name, which the job took from the message's
  // path and from `users/ann`.
  EXPECT_EQ(field("user_mentions/bob/items/m1", "room_id"), QStringLiteral("r1"));
  EXPECT_EQ(field("user_mentions/bob/items/m1", "sender_username"), QStringLiteral("Ann"));

  // Read by Bob, then the message changes: his item stays read.
  update("user_mentions/bob/items/m1", {{"read", true}});
  update("rooms/r1/messages/m1", {{"status", "readed"}});
  run(jobs->runOnce());
  EXPECT_EQ(get("user_mentions/bob/items/m1").value("read"), Value(true));
}

// Mentioning everyone reaches the room only from a member who runs it; any participant can set
// the flag on a message by hand.
TEST_F(JobsTest, OnlyAMemberWhoRunsTheRoomReachesEveryoneByMentioningAll) {
  // Ann owns both rooms made here, so in `pr_v1` the others have to get their right from somewhere
  // else than ownership.
  const auto room = [](const Value& participants) {
    return MapValue{{"owner_id", "ann"}, {"participants", participants}, {"deleted_at", nullptr}};
  };
  put("rooms/r1", room(Value::array({"ann", "bob", "cat", "dan", "eve"})));
  put("rooms/r1/roles/cat", {{"role", "Admin"}});
  put("rooms/r1/roles/dan", {{"role", "member"}});
  // Vic neither owns `pr_v1` nor has a role in it. What sets him apart from Dan is this document,
  // whose id `v1` is the room's id without `pr_`.
  put("commercial_presences/v1", {{"created_by_uid", "vic"}});
  put("rooms/pr_v1", room(Value::array({"ann", "bob", "vic", "dan"})));
  auto jobs = runner();
  run(jobs->runOnce());
  const struct {
    const char* room;
    const char* sender;
    bool reaches;
  } cases[] = {
      {"r1", "ann", true},     // the owner
      {"r1", "cat", true},     // an admin by role, in any case
      {"r1", "dan", false},    // a plain role
      {"r1", "eve", false},    // no role at all
      {"pr_v1", "vic", true},  // the venue's creator
      {"pr_v1", "dan", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new id for each case, since Bob's item is named after the message: with a repeated id, an
    // item left by an earlier case would pass for this one's.
    const QString id = QStringLiteral("all%1").arg(++n);
    put(QStringLiteral("rooms/%1/messages/%2").arg(c.room, id),
        {{"sender_id", c.sender}, {"type", "text"}, {"mention_all", true}});
    run(jobs->runOnce());
    // Bob is the witness because he takes part in both rooms and sends none of the messages. If he
    // has no item, there is no `kind` to equal `broadcast`, and the result is false.
    const bool reached =
        get(QStringLiteral("user_mentions/bob/items/") + id).value("kind") == Value("broadcast");
    EXPECT_EQ(reached, c.reaches) << c.room << " " << c.sender;
  }
}

TEST_F(JobsTest, ANoticeDueLaterIsDeliveredOnceOnTheClockAcrossARestart) {
  // A notice waiting for its time. `deliver_after` is in microseconds like `now()`, and the
  // fingerprint is what tells repeated content from new.
  auto pending = [&](const QString& fingerprint, const Value& receivers, qint64 deliverAfter) {
    return MapValue{{"activity_id", "a1"},
                    {"publisher_uid", "ann"},
                    {"publisher_username", "Ann"},
                    {"receiver_uids", receivers},
                    {"content_fingerprint", fingerprint},
                    {"created_at", at(now())},
                    {"deliver_after", at(deliverAfter)},
                    {"status", "pending"}};
  };
  // Due in ten minutes (10 times 60,000,000 microseconds). Of the five receivers two remain: Bob's
  // second entry, the empty one and the publisher herself drop out, and the spaces around `carl`
  // are trimmed.
  put("pending_activity_notices/p1",
      pending("fp1", Value::array({"bob", " carl ", "ann", "bob", ""}), now() + 10 * 60'000'000));
  {
    auto first = runner();
    run(first->runOnce());
    ASSERT_TRUE(first->holdsLease());
    // One minute short of the ten, so a run must leave the notice pending and write no
    // notification.
    fakeClock.advance(minutes(9));
    run(first->runOnce());
    EXPECT_EQ(field("pending_activity_notices/p1", "status"), QStringLiteral("pending"));
    EXPECT_TRUE(paths("notifications").isEmpty());
  }
  // The first runner was destroyed at the end of its block, which gave the lease up. This one
  // knows of the notice solely from the file.
  auto second = runner();
  second->start();
  // Run once by hand after `start()`, so that the runner holds the lease before the clock moves.
  run(second->runOnce());
  ASSERT_TRUE(second->holdsLease());
  // Nine minutes and 61 seconds make 10:01, one second past the due time.
  fakeClock.advance(seconds(61));  // the runner's own timer finds it due
  // Waits because no `runOnce()` follows the advance: the delivery comes from the runner's timer,
  // by way of the event loop.
  ASSERT_TRUE(waitFor([&] {
    return field("pending_activity_notices/p1", "status") == QLatin1String("delivered");
  }));
  QStringList receivers;
  for (const QString& path : paths("notifications")) {
    receivers.append(field(path, "receiver_uid"));
    EXPECT_EQ(field(path, "type"), QStringLiteral("notice"));
    EXPECT_EQ(field(path, "sender_uid"), QStringLiteral("ann"));
    EXPECT_EQ(field(path, "activity_id"), QStringLiteral("a1"));
    EXPECT_EQ(field(path, "message"), QStringLiteral("Ann published a new activity: Hike"));
  }
  // Sorted so that the check does not depend on the order in which the notifications are listed.
  receivers.sort();
  EXPECT_EQ(receivers, (QStringList{"bob", "carl"}));

  // The same content queued again reaches only whom it has not reached; new content reaches all.
  put("pending_activity_notices/p2", pending("fp1", Value::array({"bob", "dave"}), now()));
  put("pending_activity_notices/p3", pending("fp2", Value::array({"bob"}), now()));
  run(second->runOnce());
  EXPECT_EQ(field("pending_activity_notices/p2", "status"), QStringLiteral("delivered"));
  EXPECT_EQ(field("pending_activity_notices/p3", "status"), QStringLiteral("delivered"));
  // Two from `p1` (Bob and Carl), one from `p2` (Dave, since Bob already had `fp1`) and one from
  // `p3` (Bob, for the new `fp2`) make four.
  EXPECT_EQ(paths("notifications").size(), 4);

  // Another restart and hours later: nothing is delivered twice.
  second.reset();
  auto third = runner();
  run(third->runOnce());
  // Far past each `deliver_after`, so a notice still counted as open would be delivered now.
  fakeClock.advance(hours(3));
  run(third->runOnce());
  EXPECT_EQ(paths("notifications").size(), 4);
}

TEST_F(JobsTest, ANoticeForAnActivityThatIsNoLongerPublishedIsCancelled) {
  update("activities/a1", {{"state", "notScheduled"}});
  // Due at once, so the time does not hold it back; the state of the activity is what decides. It
  // was also there before the first run, which handles it all the same: a pending notice is work
  // to do, not news.
  put("pending_activity_notices/p1", {{"activity_id", "a1"},
                                      {"publisher_uid", "ann"},
                                      {"receiver_uids", Value::array({"bob"})},
                                      {"content_fingerprint", "fp1"},
                                      {"deliver_after", at(now())},
                                      {"status", "pending"}});
  auto jobs = runner();
  run(jobs->runOnce());
  EXPECT_EQ(field("pending_activity_notices/p1", "status"), QStringLiteral("cancelled"));
  EXPECT_TRUE(paths("notifications").isEmpty());
}

// A large audience is served in several commits; every receiver once.
TEST_F(JobsTest, ANoticeToALargeAudienceReachesEveryReceiver) {
  ArrayValue receivers;
  for (int i = 0; i < 450; ++i) receivers.append(QStringLiteral("member%1").arg(i));
  put("pending_activity_notices/p1", {{"activity_id", "a1"},
                                      {"publisher_uid", "ann"},
                                      {"receiver_uids", receivers},
                                      {"content_fingerprint", "fp1"},
                                      {"deliver_after", at(now())},
                                      {"status", "pending"}});
  auto jobs = runner();
  run(jobs->runOnce());
  EXPECT_EQ(field("pending_activity_notices/p1", "status"), QStringLiteral("delivered"));
  // The 450 names differ and a single run served them, so a commit left out, or one repeated under
  // new ids, would change this count.
  EXPECT_EQ(paths("notifications").size(), 450);
}

// Queued as the backend's rules leave a member's write: stamped with its writer.
TEST_F(JobsTest, QueuedMessagesGoToTheRoomOrTheInboxAndLeaveTheQueue) {
  // Starts with a `last_message_id` so that the test can see it replaced, and without
  // `lastMessageId`, which the job has to add.
  put("rooms/r1", {{"owner_id", "ann"},
                   {"activity_id", "a1"},
                   {"participants", Value::array({"ann", "bob"})},
                   {"deleted_at", nullptr},
                   {"last_message_id", "m0"}});
  put("secrets/carl", {{"web_notification_token", "tok-carl"}});
  // Queue entries spell their fields differently from a room's messages: `roomId`, `senderId` and
  // `body` here, `sender_id` and `content` there. The job translates between the two.
  auto system = [](const char* room, const char* sender) {
    return MapValue{{"roomId", room},
                    {"senderId", sender},
                    {"queued_by", sender},
                    {"body", "The start moved to 10:00"},
                    {"type", "system"}};
  };
  auto invitation = [](const char* sender, const char* receiver) {
    return MapValue{{"senderId", sender},
                    {"queued_by", sender},
                    {"receiverId", receiver},
                    {"type", "activity_invitation"},
                    {"activityId", "a1"}};
  };
  // Equal to `s1` but for the missing stamp, so the stamp alone explains why `s4` has no effect.
  MapValue unstamped = system("r1", "ann");
  unstamped.remove("queued_by");
  // Bob may invite to the activity, as `i1` shows; what stops this entry is that its sender and
  // its stamp differ.
  MapValue otherWriter = invitation("bob", "carl");
  otherWriter.insert("queued_by", "carl");
  const struct {
    const char* id;
    MapValue queued;
    const char* effect;  // the collection it adds a document to; empty: none
  } cases[] = {
      {"s1", system("r1", "ann"), "rooms/r1/messages"},
      {"s2", system("r1", "carl"), ""},  // not in the room
      {"s3", system("gone", "ann"), ""},
      {"s4", unstamped, ""},  // nobody the backend knows of queued it
      {"i1", invitation("bob", "carl"), "notifications"},
      {"i2", invitation("carl", "dave"), ""},  // not in the activity
      {"i3", otherWriter, ""},                 // in the name of another member
  };
  // Queued before the runner's first run, and handled by it nonetheless: entries in the queue wait
  // to be worked off, whenever they were written.
  for (const auto& c : cases) put(QStringLiteral("messages/") + c.id, c.queued);
  auto jobs = runner();
  run(jobs->runOnce());

  // Entries without effect must leave the queue as well, or later runs would meet them again.
  for (const auto& c : cases) {
    EXPECT_FALSE(exists(QStringLiteral("messages/") + c.id)) << c.id;
  }
  const QStringList messages = paths("rooms/r1/messages");
  const QStringList notices = paths("notifications");
  // One message and one notification are the whole yield of the seven entries: `s1` and `i1`. Both
  // checks stop the test on failure, because `front()` follows.
  ASSERT_EQ(messages.size(), 1);
  ASSERT_EQ(notices.size(), 1);
  const MapValue message = get(messages.front());
  EXPECT_EQ(message.value("type"), Value("system"));
  EXPECT_EQ(message.value("content"), Value("The start moved to 10:00"));
  EXPECT_EQ(message.value("sender_id"), Value("ann"));
  // The queued entry had no time, so this one was set by the job.
  EXPECT_TRUE(message.value("created_at").isTimestamp());
  const QString messageId = messages.front().section(QLatin1Char('/'), -1);
  // The job writes the new id under both spellings, so readers of either field find the latest
  // message.
  EXPECT_EQ(field("rooms/r1", "last_message_id"), messageId);
  EXPECT_EQ(field("rooms/r1", "lastMessageId"), messageId);
  const QString notice = notices.front();
  EXPECT_TRUE(notice.startsWith(QStringLiteral("notifications/invitation_")))
      << notice.toStdString();
  // The invitation held no text. The sentence is made from the username in `users/bob` and the
  // name of `a1`.
  EXPECT_EQ(field(notice, "message"), QStringLiteral("Bob invited you to Hike"));
  EXPECT_EQ(field(notice, "sender_uid"), QStringLiteral("bob"));

  // The invitation in Carl's inbox is pushed like any other notification.
  run(jobs->runOnce());
  // Covers both runs. Carl's is the one token stored, and the system message added to the room has
  // caused no push.
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent.front().first, QStringLiteral("tok-carl"));
  EXPECT_EQ(sent.front().second.messageId,
            QStringLiteral("notification:") + notice.section(QLatin1Char('/'), -1));
}

// Through a member's own connection, under the backend's rules: the queue's ids are the member's
// choice, and name no message the job may replace.
TEST_F(JobsTest, AQueuedSystemMessageNeverReplacesAnotherMembersMessage) {
  const platform::Caller ann = newMember(QStringLiteral("ann"));
  const platform::Caller bob = newMember(QStringLiteral("bob"));
  put("rooms/r1", {{"owner_id", ann.uid},
                   {"activity_id", "a1"},
                   {"participants", Value::array({ann.uid, bob.uid})}});
  // Carries an emoji, as Ann's text below mixes scripts, so the comparisons also show that text
  // outside ASCII comes through unchanged.
  const MapValue bobs{{"sender_id", bob.uid}, {"type", "text"}, {"content", "Bob was here 🌲"}};
  // Its id is the one Ann gives her queue entry below. Were the job to reuse the entry's id in the
  // room, it would write over this document.
  put("rooms/r1/messages/bm1", bobs);
  auto jobs = runner();
  run(jobs->runOnce());

  // The store below works with the fixture's `identity`, so signing in decides whose name its
  // writes are made in.
  signIn(ann);
  platform::store::DocumentStore member(
      std::make_shared<SqliteBackend>(workspace.backendFile(), identity, AccessRules::builtIn()));
  // Carries no `queued_by`. The job drops unstamped entries, so the message it makes from this one
  // shows that the write was stamped on its way into the file.
  const MapValue forged{{"type", "system"},
                        {"roomId", "r1"},
                        {"senderId", ann.uid},
                        {"body", "مرحبا 你好 — overwritten"}};
  run(member.doc("messages/bm1").set(forged));
  // Nor in Bob's name.
  MapValue asBob = forged;
  asBob.insert("senderId", bob.uid);
  // Refused at the write itself, so this entry never gets as far as the job.
  EXPECT_THROW(run(member.doc("messages/bm2").set(asBob)), Error);
  run(jobs->runOnce());

  // Compared as a whole, so a field added or changed by the job would show as well as a replaced
  // text.
  EXPECT_EQ(get("rooms/r1/messages/bm1"), bobs);
  EXPECT_FALSE(exists("messages/bm1"));
  const QStringList messages = paths("rooms/r1/messages");
  ASSERT_EQ(messages.size(), 2);
  // The job picks the new message's id, so the test finds it by elimination: of the two documents,
  // the one that is not `bm1`.
  const QString made = messages.front().endsWith("/bm1") ? messages.back() : messages.front();
  EXPECT_EQ(field(made, "sender_id"), ann.uid);
  EXPECT_EQ(field(made, "content"), QStringLiteral("مرحبا 你好 — overwritten"));
}

TEST_F(JobsTest, ActivitiesBecomeOngoingAtTheirStartAndFinishedAtTheirEnd) {
  // Equal to the `started_at` of `a1`, and taken now because `now()` changes once the clock is
  // moved.
  const qint64 start = now() + kHour;
  // Began three hours ago and lasted one, so it has to go from scheduled to finished in a single
  // run, without being ongoing in between.
  put("activities/over", {{"uid", "ann"},
                          {"state", "scheduled"},
                          {"started_at", at(now() - 3 * kHour)},
                          {"duration", 3600}});
  // This one and the draft began an hour ago and last two, so by time alone both would be ongoing.
  // The deletion mark and the state are what keep them as they are.
  put("activities/deleted", {{"uid", "ann"},
                             {"state", "scheduled"},
                             {"started_at", at(now() - kHour)},
                             {"duration", 7200},
                             {"deleted_at", at(now())}});
  put("activities/draft", {{"uid", "ann"},
                           {"state", "notScheduled"},
                           {"started_at", at(now() - kHour)},
                           {"duration", 7200}});
  auto jobs = runner();
  jobs->start();
  run(jobs->runOnce());
  EXPECT_EQ(field("activities/over", "state"), QStringLiteral("finished"));
  // Three hours ago plus one hour of duration is two hours ago: the recorded time is the
  // activity's end, not the moment at which the job noticed it.
  EXPECT_EQ(get("activities/over").value("finished_at"), at(now() - 2 * kHour));
  EXPECT_EQ(field("activities/a1", "state"), QStringLiteral("scheduled"));

  // Lands exactly on the start, which already counts as ongoing. The runner's timer makes the
  // change, so the test waits for it.
  fakeClock.advance(hours(1));
  ASSERT_TRUE(waitFor([&] { return field("activities/a1", "state") == QLatin1String("ongoing"); }));
  fakeClock.advance(hours(2));
  ASSERT_TRUE(
      waitFor([&] { return field("activities/a1", "state") == QLatin1String("finished"); }));
  // The start plus 7200 seconds, reached exactly by the second advance.
  EXPECT_EQ(get("activities/a1").value("finished_at"), at(start + 2 * kHour));
  // Checked last: three hours have passed, enough for both to have started and ended had the jobs
  // touched them.
  EXPECT_EQ(field("activities/deleted", "state"), QStringLiteral("scheduled"));
  EXPECT_EQ(field("activities/draft", "state"), QStringLiteral("notScheduled"));
}

TEST_F(JobsTest, AKilledLeaseHolderHandsTheJobsOverOnceItsTermRunsOut) {
  put("secrets/bob", {{"android_notification_token", "tok-bob"}});
  auto holder = runner();
  auto other = runner();
  // The order decides who holds the lease: the first to run takes it, and the second finds it
  // taken.
  run(holder->runOnce());
  run(other->runOnce());
  ASSERT_TRUE(holder->holdsLease());
  ASSERT_FALSE(other->holdsLease());

  holder->abandon();  // dies: the lease stays until its term runs out
  put("notifications/n1", {{"type", "notice"}, {"receiver_uid", "bob"}, {"sender_uid", "ann"}});
  // The clock has stood still since the holder's run, so this stops one second before its term
  // ends. The other runner must neither take over nor push yet.
  fakeClock.advance(JobLease::kTerm - seconds(1));
  run(other->runOnce());
  EXPECT_FALSE(other->holdsLease());
  EXPECT_TRUE(sent.isEmpty());

  // Now exactly one term has passed, and that is enough: the lease is free at the instant it ends.
  fakeClock.advance(seconds(1));
  run(other->runOnce());
  EXPECT_TRUE(other->holdsLease());
  // `n1` was written while nobody did the work and before this runner ever held the lease. It is
  // pushed all the same, because the place up to which changes were looked at is kept in the file
  // and passes to the next holder.
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent.front().first, QStringLiteral("tok-bob"));
  EXPECT_EQ(sent.front().second.messageId, QStringLiteral("notification:n1"));

  // A runner that stops gives the lease up: the next one need not wait.
  other.reset();
  // The clock has not moved since the last runner took the lease, so this one can get it now
  // solely because the other gave it up.
  auto next = runner();
  run(next->runOnce());
  EXPECT_TRUE(next->holdsLease());
}

// The same across processes: `marovine-backend serve` holds the lease and is killed.
TEST_F(JobsTest, AKilledServingProcessHandsTheJobsOverOnceItsTermRunsOut) {
  // The other process renews on the wall clock; this one's clock starts there and moves by hand.
  FakeClock wallClock(QDateTime::currentMSecsSinceEpoch() * 1000);
  ClockOverride useWallClock(wallClock);
  QProcess serve;
  serve.start(QStringLiteral(MAROVINE_BACKEND_TOOL),
              {QStringLiteral("--backend"), workspace.backendFile(), QStringLiteral("serve")});
  // A connection of the test's own, to read the lease and the jobs' place in the file from outside
  // the serving process.
  SqliteFile file(workspace.backendFile());
  // Both conditions are needed: a notification written before the process had taken its first look
  // would count as old and never be pushed.
  ASSERT_TRUE(waitFor([&] {
    try {
      // Holding the lease, and past its first look at the file.
      return JobLease::holder(file).has_value() && JobQueue(file).cursor().has_value();
    } catch (const Error&) {
      return false;  // its tables are not made yet
    }
  }));
  auto jobs = runner();
  run(jobs->runOnce());
  // The lease holds across processes: while the other one lives, this runner may run but gets no
  // lease.
  EXPECT_FALSE(jobs->holdsLease());

  // On Unix this sends SIGKILL, so the process has no chance to give its lease up.
  serve.kill();
  // The process must be gone before the notification is written, or it could still push it itself.
  ASSERT_TRUE(serve.waitForFinished(20000));
  put("secrets/bob", {{"android_notification_token", "tok-bob"}});
  put("notifications/n1", {{"type", "notice"}, {"receiver_uid", "bob"}});
  // Past the term of the last renewal the killed process can have made.
  wallClock.advance(JobLease::kTerm + seconds(10));
  run(jobs->runOnce());
  EXPECT_TRUE(jobs->holdsLease());
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent.front().second.messageId, QStringLiteral("notification:n1"));
}

TEST_F(JobsTest, AFailingJobIsRetriedAfterAGrowingWaitAndDoneOnce) {
  put("secrets/bob", {{"ios_notification_token", "tok-bob"}});
  put("notifications/old", {{"type", "notice"}, {"receiver_uid", "bob"}});
  auto jobs = runner();
  run(jobs->runOnce());
  EXPECT_EQ(pushAttempts, 0) << "what was there before the jobs first ran is not pushed";

  // The first two attempts fail and the third goes through.
  pushFailures = 2;
  put("notifications/n1", {{"type", "notice"}, {"receiver_uid", "bob"}});
  // Traced: the first run fails at once, and a second at the same moment is too early. After 1 s
  // comes attempt two, which fails as well. One second later is too early again, since the wait
  // has grown to 2 s; one more second brings attempt three, which succeeds. Ten minutes on there
  // is still no fourth.
  const struct {
    seconds advance;
    int attempts;
  } steps[] = {{seconds(0), 1}, {seconds(0), 1}, {seconds(1), 2},
               {seconds(1), 2}, {seconds(1), 3}, {seconds(600), 3}};
  for (const auto& step : steps) {
    fakeClock.advance(step.advance);
    run(jobs->runOnce());
    EXPECT_EQ(pushAttempts, step.attempts) << "after " << step.advance.count() << " s";
  }
  // A new runner on the same file: that the push was done is remembered there, not in the runner.
  jobs = runner();
  run(jobs->runOnce());
  EXPECT_EQ(pushAttempts, 3);
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent.front().second.messageId, QStringLiteral("notification:n1"));
}

// A serving process killed right after it handed a push over, before it noted the job done:
// the process that takes over sends that push again, and the receiver still gets it once.
TEST_F(JobsTest, PushesReachTheirReceiverOnceThroughTwentyKillsMidDelivery) {
  FakeClock wallClock(QDateTime::currentMSecsSinceEpoch() * 1000);
  ClockOverride useWallClock(wallClock);
  PushQueue queue(workspace.backendFile());
  // Two devices of one member, so each notification makes two pushes, and what arrives can be
  // counted per device.
  const QList<platform::messaging::DeviceToken> devices = {{"tok-bob-1", "secret-1"},
                                                           {"tok-bob-2", "secret-2"}};
  // Registered ahead of the notifications, so that the queue knows both tokens when the pushes are
  // handed over.
  for (const auto& device : devices) run(queue.registerToken(platform::Caller{}, device));
  put("secrets/bob", {{"android_notification_token", devices[0].token},
                      {"ios_notification_token", devices[1].token}});
  // The runner is a temporary, gone at the end of this statement together with its lease, so the
  // first serving process need not wait for a term to end. The notifications put after it count as
  // news.
  run(JobRunner(workspace.backendFile()).runOnce());  // the jobs' first look at the file
  constexpr int kNotifications = 40;
  for (int n = 0; n < kNotifications; ++n) {
    put(QStringLiteral("notifications/n%1").arg(n),
        {{"type", "notice"}, {"receiver_uid", "bob"}, {"message", "ping 🔔"}});
  }

  SqliteFile file(workspace.backendFile());
  // The loop variable hides the signal function of the same name, hence `::kill` below. The
  // helper's last argument goes 1, 2, 3 and round again.
  for (int kill = 0; kill < 20; ++kill) {
    QProcess serving;
    serving.start(
        QStringLiteral(CLOUD_TEST_HELPER),
        {QStringLiteral("serve"), workspace.backendFile(), QString::number(1 + kill % 3)});
    // A line of output is the helper's signal that the moment to kill it has come.
    ASSERT_TRUE(waitFor([&] { return serving.canReadLine(); }, 20000)) << "round " << kill;
    ::kill(static_cast<pid_t>(serving.processId()), SIGKILL);
    // Waited for before the lease is released: a process still alive could go on working alongside
    // the next one.
    ASSERT_TRUE(serving.waitForFinished(20000));
    // Its term would run out in a few seconds; the test does not wait for that.
    const std::optional<JobLease::Holder> dead = JobLease::holder(file);
    // A lease must be left behind, which shows that the process was killed while holding it and
    // did not stop in an orderly way.
    ASSERT_TRUE(dead.has_value());
    // Released by the id of the dead holder, as read from the file, so the next round can start
    // its work at once.
    JobLease::release(file, dead->id);
  }
  // The serving processes planned on the wall clock, which has moved on since the test began.
  wallClock.advance(minutes(1));
  JobRunner last(workspace.backendFile());
  // A single run in this process finishes what the twenty killed ones left over.
  run(last.runOnce());
  ASSERT_FALSE(JobQueue(file).nextDueMicros().has_value()) << "every push is done";

  // Counts arrivals per device and message, under keys such as `tok-bob-1 notification:n0`.
  // Declared before the subscriptions, so it is destroyed after them and their callbacks never
  // write into a dead map.
  QHash<QString, int> got;
  // Keeps the subscriptions alive while the test waits.
  std::vector<Subscription> receiving;
  for (const auto& device : devices) {
    receiving.push_back(queue.receive(platform::Caller{}, device,
                                      [&, token = device.token](const RemoteMessage& m, bool) {
                                        ++got[token + QLatin1Char(' ') + m.messageId];
                                      }));
  }
  // Two devices times 40 notifications: 80 keys.
  QStringList expected;
  for (const auto& device : devices) {
    for (int n = 0; n < kNotifications; ++n)
      expected.append(QStringLiteral("%1 notification:n%2").arg(device.token).arg(n));
  }
  // A token's waiting pushes are taken together: once each has come, so has every repeat.
  ASSERT_TRUE(waitFor([&] {
    return std::all_of(expected.cbegin(), expected.cend(),
                       [&](const QString& key) { return got.contains(key); });
  })) << got.size()
      << " of " << expected.size();
  for (const QString& key : std::as_const(expected))
    EXPECT_EQ(got.value(key), 1) << key.toStdString();
  // All expected keys are present by now, so equal sizes mean that nothing else arrived.
  EXPECT_EQ(got.size(), expected.size());
}

}  // namespace
}  // namespace mrv::backend::test
