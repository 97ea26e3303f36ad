/*
 * Drives the messaging service from both ends: pushes go in and the local notifications they
 * produce are read from a recording list, then responses go in and the resulting documents,
 * openings and pending entries are checked. The payload string stored in a notification links the
 * two halves, since a response carries it back. Repeat suppression and retries run on the fake
 * clock, so tests move it by hand, and the recording list is cleared where an expectation is about
 * one push alone. One test puts real queue clients behind the service to cover a restart of the
 * app.
 */
#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/i18n/translator.h"
#include "app/services/notifications/push_routing.h"
#include "backend/push_queue.h"
#include "notifications_fixture.h"
#include "platform/messaging/push_messaging.h"

namespace mrv::test {
namespace {

using platform::messaging::RemoteMessage;
using std::chrono::seconds;

// The ids follow from one argument: push p2 carries message_id m-p2, and an empty push id gives
// m-. The room is d1 each time, so pushes made here compete for one room's notification.
RemoteMessage chatPush(const QString& id, const QString& sender, const QString& body) {
  return RemoteMessage{id,
                       {{"kind", "message"},
                        {"room_id", "d1"},
                        {"message_id", "m-" + id},
                        {"sender_id", sender},
                        {"sender_username", "Ann"},
                        {"title", "Ann"},
                        {"body", body}},
                       std::nullopt};
}

QString json(const QMap<QString, QString>& data) {
  QJsonObject object;
  for (auto it = data.cbegin(); it != data.cend(); ++it) object.insert(it.key(), it.value());
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

class MessagingServiceTest : public NotificationsTest {};

TEST_F(MessagingServiceTest, AChatPushShowsOneNotificationPerRoomAndNeverTheMembersOwn) {
  auto messaging = messagingOf(bob);
  run(messaging->handleMessage(chatPush("p1", ann.uid, "  Hello  ")));
  run(messaging->handleMessage(chatPush("p2", ann.uid, "Still there?")));
  run(messaging->handleMessage(chatPush("p3", bob.uid, "my own")));

  // The list records each show, also one that replaces another, so two entries are expected for
  // one visible notification. The third push comes from Bob himself and adds none.
  ASSERT_EQ(notifications->shown.size(), 2);
  const LocalNotification& last = notifications->shown.back();
  // The second replaces the first: one id per room.
  EXPECT_EQ(notifications->shown.front().id, last.id);
  EXPECT_EQ(last.id, push::notificationIdOf(QStringLiteral("d1")));
  EXPECT_EQ(last.title, QStringLiteral("Ann"));
  EXPECT_EQ(last.body, QStringLiteral("Still there?"));
  QStringList actions;
  for (const auto& action : last.actions) actions.append(action.id);
  EXPECT_EQ(actions, QStringList({"reply", "mark_read", "archive"}));
  EXPECT_TRUE(last.actions.front().textInput);
  const QJsonObject payload = QJsonDocument::fromJson(last.payload.toUtf8()).object();
  EXPECT_EQ(payload.value("room_id").toString(), QStringLiteral("d1"));
  EXPECT_EQ(payload.value("message_id").toString(), QStringLiteral("m-p2"));
  // A missing key reads as undefined, for which isNull() is false; the key must be there with a
  // JSON null.
  EXPECT_TRUE(payload.value("activity_icon").isNull());
}

// Bob's notifications with their pictures drawn or fetched into a folder of the test's: the two
// picture URLs below answer, any other does not.
class ChatNotificationsTest : public MessagingServiceTest {
 protected:
  ChatNotificationsTest() {
    icons = std::make_shared<AvatarNotificationService>(
        workspace.path(QStringLiteral("icons")), [](QUrl url) -> QCoro::Task<QByteArray> {
          if (url.path() != "/ann.png" && url.path() != "/act.png") co_return QByteArray();
          QImage image(64, 64, QImage::Format_RGB32);
          image.fill(Qt::darkCyan);
          QByteArray bytes;
          QBuffer buffer(&bytes);
          buffer.open(QIODevice::WriteOnly);
          image.save(&buffer, "PNG");
          co_return bytes;
        });
  }
  // The icon file's name of the notification the push gave.
  QString iconOf(MessagingService& messaging, const QMap<QString, QString>& data) {
    // Clearing first makes the last entry belong to this push. The task starts with the call and
    // may pause between download tries, so the clock is moved before run() waits for it. Every
    // call therefore costs two seconds of fake time.
    notifications->shown.clear();
    auto showing = messaging.showBusinessNotification(data);
    fakeClock.advance(seconds(2));
    run(std::move(showing));
    // A marker of its own keeps no notification apart from a notification without an icon, whose
    // file name would be empty.
    return notifications->shown.isEmpty()
               ? QStringLiteral("(none)")
               : QFileInfo(notifications->shown.back().iconPath).fileName();
  }
  std::shared_ptr<AvatarNotificationService> icons;
};

TEST_F(ChatNotificationsTest, GradedPushesFillTheirTemplatesAndEachChatShowsItsPicture) {
  auto messaging = messagingOf(bob, icons);
  // The rows also test the fallbacks. REPLY in capitals still picks the reply template, the empty
  // sender name turns into the translated fallback, and an empty body_text gives way to body. The
  // first row has both texts, so its plain body must not appear.
  const struct {
    const char* grade;
    const char* senderName;
    const char* bodyText;
    QString body;
  } graded[] = {
      {"mention", "Ann", "see you 🏔",
       tr(QStringLiteral("chatPushMentionTemplate"), {"Ann", "see you 🏔"})},
      {"REPLY", "", "",
       tr(QStringLiteral("chatPushReplyTemplate"),
          {tr(QStringLiteral("chatMentionSomeoneFallback")), "the body"})},
      {"broadcast", "أحمد", "",
       tr(QStringLiteral("chatPushBroadcastTemplate"), {"أحمد", "the body"})},
  };
  for (const auto& g : graded) {
    notifications->shown.clear();
    run(messaging->showBusinessNotification({{"kind", "message"},
                                             {"room_id", "d1"},
                                             {"sender_id", ann.uid},
                                             {"sender_username", QString::fromUtf8(g.senderName)},
                                             {"title", "Climbing"},
                                             {"notification_kind", g.grade},
                                             {"body_text", QString::fromUtf8(g.bodyText)},
                                             {"body", "the body"}}));
    ASSERT_EQ(notifications->shown.size(), 1) << g.grade;
    EXPECT_EQ(notifications->shown.front().body, g.body) << g.grade;
    EXPECT_EQ(notifications->shown.front().title, QStringLiteral("Climbing")) << g.grade;
  }

  // A direct chat shows the sender's photo; once that file went empty, the sender's letter.
  const QMap<QString, QString> direct{{"kind", "message"},
                                      {"room_id", "d1"},
                                      {"sender_id", ann.uid},
                                      {"sender_username", "Ann"},
                                      {"title", "Ann"},
                                      {"body", "hi"},
                                      {"sender_avatar", "https://img/ann.png"}};
  const QString photo = iconOf(*messaging, direct);
  EXPECT_TRUE(photo.startsWith("avatar_")) << photo.toStdString();
  // Cutting the file to zero bytes leaves it in place under its name, so a check for mere
  // existence would still pass and give a blank icon.
  QFile(workspace.path(QStringLiteral("icons/")) + photo).resize(0);
  EXPECT_EQ(iconOf(*messaging, direct), "default_user_v3_" + ann.uid + ".png");

  // An activity chat shows the activity's first picture, else its tag, else its letter.
  put("activities/act-pic", {{"uid", ann.uid},
                             {"participants", Value::array({ann.uid, bob.uid})},
                             {"icons", Value::array({"https://img/act.png", "Hiking"})}});
  put("activities/act-tag", {{"uid", ann.uid},
                             {"participants", Value::array({ann.uid, bob.uid})},
                             {"icons", Value::array({"Hiking"})}});
  // The activity's id doubles as the room's id. No document is stored for act-none, which leaves
  // the letter as the last resort.
  const auto activityChat = [](const char* activity, const char* message) {
    return QMap<QString, QString>{{"kind", "message"},
                                  {"room_id", QString::fromLatin1(activity)},
                                  {"message_id", QString::fromLatin1(message)},
                                  {"activity_id", QString::fromLatin1(activity)},
                                  {"sender_id", "ann"},
                                  {"sender_username", "Ann"},
                                  {"title", "Hike"},
                                  {"body", "hi"}};
  };
  EXPECT_TRUE(iconOf(*messaging, activityChat("act-pic", "m1")).endsWith("_act-pic.png"));
  // The message id m1 was just used for act-pic and is still shown here, so a repeat is judged by
  // more than the message id.
  EXPECT_EQ(iconOf(*messaging, activityChat("act-tag", "m1")),
            "activity_desc_Hiking_act-tag_v2.png");
  EXPECT_EQ(iconOf(*messaging, activityChat("act-none", "m1")), "default_activity_v3_act-none.png");
  // The same activity message twice within 20 s shows once; after that, again.
  EXPECT_EQ(iconOf(*messaging, activityChat("act-tag", "m1")), "(none)");
  // Each iconOf() call moved the clock by two seconds as well, so about 26 seconds lie between the
  // first act-tag push and the next one: 2 + 2 + 2 + 20.
  fakeClock.advance(seconds(20));
  EXPECT_EQ(iconOf(*messaging, activityChat("act-tag", "m1")),
            "activity_desc_Hiking_act-tag_v2.png");
}

// When the full notification cannot be shown, the plain one comes: the push's own title, and a
// single space for an empty body.
TEST_F(ChatNotificationsTest, AChatThatCannotBeShownInFullComesPlain) {
  auto messaging = messagingOf(bob, icons);
  // Just the first show fails, so the second attempt, the plain form, gets through.
  notifications->failShows = 1;
  run(messaging->showBusinessNotification(
      {{"kind", "message"}, {"room_id", "d1"}, {"sender_id", ann.uid}, {"title", "Ann"}}));
  ASSERT_EQ(notifications->shown.size(), 1);
  EXPECT_EQ(notifications->shown.front().title, QStringLiteral("Ann"));
  EXPECT_EQ(notifications->shown.front().body, QStringLiteral(" "));
  // The plain form keeps the room's id, so a later message of the room still replaces it.
  EXPECT_EQ(notifications->shown.front().id, push::notificationIdOf(QStringLiteral("d1")));
  EXPECT_TRUE(notifications->shown.front().iconPath.isEmpty());
}

// A request's words follow the language: the friend request names the applicant, and a label
// that has no translation (the join request's "ignore") falls back to the device's language. A
// body that only names the translation key is no text.
TEST_F(ChatNotificationsTest, RequestTextsNameTheApplicantInTheMembersLanguage) {
  auto messaging = messagingOf(bob, icons);
  // An empty friendBody means the exact wording is not compared for that language; the name Ann
  // must be in it all the same. The Japanese row expects a translated sentence beside an English
  // label.
  const struct {
    const char* locale;
    const char* friendBody;
    const char* joinBody;
    const char* ignore;
  } cases[] = {
      {"en_US", "Ann wants to connect with you", "would like to join [Hike]", "Ignore"},
      {"zh_CN", "", "想加入 [Hike]", "忽略"},
      {"ja_JP", "", "参加を希望 [Hike]", "Ignore"},
  };
  // A default-constructed QLocale is a copy of the current default, kept here to be put back at
  // the end. Both that default and the translator's language are shared by the whole process and
  // would leak into later tests.
  const QLocale before;
  int id = 0;
  for (const auto& c : cases) {
    const QString locale = QString::fromLatin1(c.locale);
    QLocale::setDefault(QLocale(locale));
    Translator::instance().locale().set(TranslationLocale::fromName(locale));
    notifications->shown.clear();
    // The counter gives each language new request ids, f1 and j1, then f2 and j2. The clock stands
    // still here, so reused ids could be dropped as repeats.
    run(messaging->showBusinessNotification({{"kind", "notification"},
                                             {"notification_type", "connect"},
                                             {"notification_id", QStringLiteral("f%1").arg(++id)},
                                             {"sender_id", ann.uid},
                                             {"sender_username", "Ann"},
                                             {"body", "friendRequestNotificationBody"},
                                             {"title", "Ann Lee"}}));
    run(messaging->showBusinessNotification({{"kind", "notification"},
                                             {"notification_type", "joinRequest"},
                                             {"notification_id", QStringLiteral("j%1").arg(id)},
                                             {"sender_username", "Carl"},
                                             {"activity_name", "Hike"},
                                             {"title", "Carl"}}));
    ASSERT_EQ(notifications->shown.size(), 2) << c.locale;
    const LocalNotification& friendRequest = notifications->shown.front();
    const QString friendBody = QString::fromUtf8(c.friendBody);
    if (!friendBody.isEmpty()) {
      EXPECT_EQ(friendRequest.body, friendBody) << c.locale;
    }
    EXPECT_TRUE(friendRequest.body.contains("Ann")) << friendRequest.body.toStdString();
    // No photo to be had: the applicant's letter.
    EXPECT_EQ(QFileInfo(friendRequest.iconPath).fileName(), "default_user_v3_" + ann.uid + ".png");
    const LocalNotification& join = notifications->shown.back();
    EXPECT_EQ(join.body, QString::fromUtf8(c.joinBody)) << c.locale;
    EXPECT_EQ(join.actions.back().label, QString::fromUtf8(c.ignore)) << c.locale;
  }
  QLocale::setDefault(before);
  Translator::instance().locale().set(Translator::fallbackLocale());
}

// The applicant's photo is asked for again only when asking failed: the icon service's "no
// icon" is final, so the request shows at once with the applicant's letter.
TEST_F(ChatNotificationsTest, TheApplicantPhotoIsRetriedOnlyWhenAskingFails) {
  // asksBeforePauses is what has happened by the time the first pause starts, asksInAll what has
  // happened when the task ends. A failing lookup is asked three times, once at the start and once
  // after each of the two pauses.
  const struct {
    const char* name;
    bool fails;
    int asksBeforePauses;
    int asksInAll;
  } cases[] = {{"no icon", false, 1, 1}, {"failing", true, 1, 3}};
  for (const auto& c : cases) {
    int asked = 0;
    // The callback replaces the icon lookup in the dependencies, while `icons` stays in place to
    // draw the letter.
    auto messaging = messagingOf(bob, icons, [&](MessagingDependencies& deps) {
      deps.icon = [&asked, fails = c.fails](QString, QString) -> QCoro::Task<QString> {
        ++asked;
        if (fails) throw std::runtime_error("unreachable");
        co_return QString();
      };
    });
    notifications->shown.clear();
    auto showing = messaging->showBusinessNotification({{"kind", "notification"},
                                                        {"notification_type", "connect"},
                                                        {"notification_id", "f-photo"},
                                                        {"sender_id", ann.uid},
                                                        {"sender_username", "Ann"},
                                                        {"sender_avatar", "https://img/x.png"},
                                                        {"title", "Ann"}});
    // Lets the task run until it finishes or reaches its first pause, without moving the clock.
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, c.asksBeforePauses) << c.name;
    // The friend request is already shown when the answer was no icon, and held back while a retry
    // is still due.
    EXPECT_EQ(notifications->shown.size(), c.fails ? 0 : 1) << c.name;
    // The clock is moved in two steps with the events run between them. The second pause starts
    // only once the second try has failed, so one jump of 1200 ms would leave that pause still
    // waiting.
    for (const int pause : {400, 800}) {
      fakeClock.advance(std::chrono::milliseconds(pause));
      QCoreApplication::processEvents();
    }
    run(std::move(showing));
    EXPECT_EQ(asked, c.asksInAll) << c.name;
    ASSERT_EQ(notifications->shown.size(), 1) << c.name;
    EXPECT_EQ(QFileInfo(notifications->shown.front().iconPath).fileName(),
              "default_user_v3_" + ann.uid + ".png")
        << c.name;
  }
}

TEST_F(MessagingServiceTest, ARepeatedDeliveryIsShownOnceWithinAMinuteAndItsRecordThenGoes) {
  auto messaging = messagingOf(bob);
  run(messaging->handleMessage(chatPush("p1", ann.uid, "one")));
  // Foreground and background delivery share one record, so the same push id through the other
  // entry is a repeat.
  run(messaging->handleBackgroundMessage(chatPush("p1", ann.uid, "one")));
  EXPECT_EQ(notifications->shown.size(), 1);
  EXPECT_TRUE(preferences->containsKey(QStringLiteral("push_fcm_dedup_p1")));

  // 61 seconds is just past the minute in which a push id counts as seen.
  fakeClock.advance(seconds(61));
  run(messaging->handleMessage(chatPush("p2", ann.uid, "two")));
  // The old record went with the next look; a push without an id is never a repeat.
  EXPECT_FALSE(preferences->containsKey(QStringLiteral("push_fcm_dedup_p1")));
  run(messaging->handleMessage(chatPush("p1", ann.uid, "one")));
  run(messaging->handleMessage(chatPush("", ann.uid, "no id")));
  run(messaging->handleMessage(chatPush("", ann.uid, "no id")));
  // One for p1, one for p2, one for p1 after its record expired, and two for the pushes without an
  // id.
  EXPECT_EQ(notifications->shown.size(), 5);
}

TEST_F(MessagingServiceTest, EachActionRereadsWhatItActsOnAndRefusesForgedPayloads) {
  // Three stored requests, each wrong for some row below in one respect: j-ann is addressed to
  // Ann, c-bob has the type connect, j-bob the type joinRequest.
  put("notifications/j-ann", {{"type", "joinRequest"},
                              {"receiver_uid", ann.uid},
                              {"sender_uid", carl.uid},
                              {"activity_id", "a1"},
                              {"accepted", false}});
  put("notifications/j-bob", {{"type", "joinRequest"},
                              {"receiver_uid", bob.uid},
                              {"sender_uid", carl.uid},
                              {"activity_id", "a1"},
                              {"accepted", false}});
  put("notifications/c-bob", {{"type", "connect"},
                              {"receiver_uid", bob.uid},
                              {"sender_uid", carl.uid},
                              {"accepted", false}});
  const QMap<QString, QString> chat{{"kind", "message"}, {"room_id", "d1"}, {"title", "Ann"}};
  // The sender in the payload is a made-up word, and the two legitimate rows succeed with it, so
  // the decision does not rest on this field but on the stored request.
  const auto request = [](const char* type, const char* id) {
    return QMap<QString, QString>{{"kind", "notification"},
                                  {"notification_type", type},
                                  {"notification_id", id},
                                  {"sender_id", "whoever"}};
  };
  const struct {
    const char* name;
    const platform::Caller* member;
    const char* action;
    QString input;
    QMap<QString, QString> payload;
    QStringList accepted;  // requests handed on
    // An empty status stands for no notification at all, as an accepted friend request shows none.
    const char* status;    // title of the status notification shown last
  } cases[] = {
      {"reply to a room the member is not in", &carl, "reply", "hi", chat, {}, "Action failed"},
      {"mark read in a room the member is not in",
       &carl,
       "mark_read",
       "",
       chat,
       {},
       "Action failed"},
      {"archive in a room the member is not in", &carl, "archive", "", chat, {}, "Action failed"},
      {"accept somebody else's join request",
       &bob,
       "accept_join_request",
       "",
       request("joinRequest", "j-ann"),
       {},
       "Action failed"},
      {"accept a connect request as a join request",
       &bob,
       "accept_join_request",
       "",
       request("joinRequest", "c-bob"),
       {},
       "Action failed"},
      {"accept a join request as a friend request",
       &bob,
       "accept_friend",
       "",
       request("connect", "j-bob"),
       {},
       "Action failed"},
      {"accept a missing request",
       &bob,
       "accept_join_request",
       "",
       request("joinRequest", "nope"),
       {},
       "Action failed"},
      {"accept one's own join request",
       &bob,
       "accept_join_request",
       "",
       request("joinRequest", "j-bob"),
       {"j-bob"},
       "Done"},
      {"accept one's own friend request",
       &bob,
       "accept_friend",
       "",
       request("connect", "c-bob"),
       {"c-bob"},
       ""},
  };
  for (const auto& c : cases) {
    // `opened` is not cleared here, so the check after the loop covers all rows: the join request
    // alone opened something, the activity named in its stored document.
    notifications->shown.clear();
    accepted.clear();
    auto messaging = messagingOf(*c.member);
    run(messaging->handleResponse({1, QString::fromLatin1(c.action), c.input, json(c.payload)}));
    EXPECT_EQ(accepted, c.accepted) << c.name;
    const QString status =
        notifications->shown.isEmpty() ? QString() : notifications->shown.back().title;
    EXPECT_EQ(status, QString::fromUtf8(c.status)) << c.name;
  }
  // Refusal must come before the write: Carl's reply, mark-read and archive leave neither a
  // message nor a settings document behind.
  EXPECT_TRUE(run(store.collection("rooms/d1/messages").get()).isEmpty());
  EXPECT_FALSE(run(store.doc("rooms/d1/settings/" + carl.uid).get()).exists());
  // The accepted request's activity opens.
  EXPECT_EQ(opened, QStringList{"activity:a1"});
}

TEST_F(MessagingServiceTest, TheChatActionsWriteTheReplyAndTheMembersOwnSettings) {
  auto messaging = messagingOf(bob);
  const QString payload = json({{"kind", "message"}, {"room_id", "d1"}, {"title", "Ann"}});

  run(messaging->handleResponse({1, "reply", "   ", payload}));
  EXPECT_EQ(notifications->shown.back().body, QStringLiteral("The reply cannot be empty"));

  run(messaging->handleResponse({1, "reply", "  On my way  ", payload}));
  // mid(1) skips the refusal of the blank reply. What is left is the progress notice and the
  // result of the reply that was sent.
  EXPECT_EQ(notifications->titles().mid(1), QStringList({"Sending", "Done"}));
  const auto messages = run(store.collection("rooms/d1/messages").get());
  ASSERT_EQ(messages.size(), 1);
  const MapValue reply = messages.docs().front().data();
  EXPECT_EQ(reply.value("content"), Value("On my way"));
  EXPECT_EQ(reply.value("sender_id"), Value(bob.uid));
  EXPECT_EQ(reply.value("type"), Value("text"));
  // The payload carries neither Bob's name nor his photo nor Ann's id; the service looks them up,
  // and leaves the sender out of the recipients.
  EXPECT_EQ(reply.value("sender_username"), Value("Bob 🐻"));
  EXPECT_EQ(reply.value("sender_avatar"), Value("https://img/bob.png"));
  EXPECT_EQ(reply.value("recipients"), Value::array({ann.uid}));
  EXPECT_EQ(get("rooms/d1").value("last_message_id"), Value(messages.docs().front().id()));
  EXPECT_EQ(get("rooms/d1").value("lastMessagePreview"), Value("On my way"));
  // A long reply's preview: its first 50 characters and "...".
  const QString longReply = QString(50, u'a') + QStringLiteral("b");
  // These are 51 characters: the 50 a's stay and the b gives way to the three dots.
  run(messaging->handleResponse({1, "reply", longReply, payload}));
  EXPECT_EQ(get("rooms/d1").value("lastMessagePreview"),
            Value(QString(50, u'a') + QStringLiteral("...")));

  run(messaging->handleResponse({1, "mark_read", "", payload}));
  const MapValue setting = get("rooms/d1/settings/" + bob.uid);
  // The time is stored as text ending in Z, the mark for UTC in ISO 8601, not as a timestamp
  // value.
  EXPECT_TRUE(setting.value("read_at").toString().endsWith('Z'));
  EXPECT_EQ(setting.value("marked_unread"), Value(false));

  run(messaging->handleResponse({1, "archive", "", payload}));
  EXPECT_TRUE(get("rooms/d1/settings/" + bob.uid).value("hidden_at").isString());
  // Two sent replies, mark read and archive each clear the app's notifications; the refused blank
  // reply does not.
  EXPECT_EQ(notifications->cancelledAll, 4);
}

TEST_F(MessagingServiceTest, ATapOpensTheRoomOrWaitsForTheRootScreenOrOpensTheInbox) {
  auto messaging = messagingOf(bob);
  // An empty action id is a tap on the notification itself, as opposed to one of its buttons.
  const auto tap = [&](const QMap<QString, QString>& payload) {
    run(messaging->handleResponse({1, QString(), QString(), json(payload)}));
  };
  tap({{"kind", "message"}, {"room_id", "d1"}, {"message_id", " m9 "}, {"title", "Ann"}});
  EXPECT_EQ(opened, QStringList({"d1@m9"}));

  // A room the member is not in opens nothing.
  put("rooms/other", {{"owner_id", ann.uid},
                      {"participants", Value::array({ann.uid})},
                      {"created_at", Timestamp::fromMicros(FakeClock::kDefaultStartMicros)}});
  tap({{"kind", "message"}, {"room_id", "other"}, {"title", "Ann"}});
  EXPECT_EQ(opened.size(), 1);
  EXPECT_EQ(notifications->shown.back().body, QStringLiteral("This chat room does not exist"));

  // From here on there is no screen to open a room on, so the target is kept in the preferences.
  rootShown = false;
  // Ids that name no document are dropped with the payload's arrival: none is kept for later.
  tap({{"kind", "message"}, {"room_id", "../users"}, {"message_id", "m/9"}, {"title", "Ann"}});
  EXPECT_FALSE(preferences->containsKey(MessagingService::kPendingRoomKey));
  EXPECT_FALSE(preferences->containsKey(MessagingService::kPendingMessageKey));
  tap({{"kind", "message"}, {"room_id", "d1"}, {"message_id", " "}, {"title", "Ann"}});
  EXPECT_EQ(preferences->getString(MessagingService::kPendingRoomKey), QStringLiteral("d1"));
  EXPECT_FALSE(preferences->containsKey(MessagingService::kPendingMessageKey));

  // A push that is no chat leads to the inbox, and its id is left under the pending key.
  tap({{"kind", "notification"}, {"notification_id", "n7"}, {"title", "T"}});
  EXPECT_EQ(inboxOpened, 1);
  EXPECT_EQ(preferences->getString(MessagingService::kPendingNotificationKey),
            QStringLiteral("n7"));

  // Not JSON, or JSON that is no map: nothing happens.
  const int shown = int(notifications->shown.size());
  // The first string does not parse; the second is valid JSON but an array, which has no keys to
  // read.
  run(messaging->handleResponse({1, QString(), QString(), QStringLiteral("{oops")}));
  run(messaging->handleResponse({1, QString(), QString(), QStringLiteral("[1]")}));
  EXPECT_EQ(notifications->shown.size(), shown);
  EXPECT_EQ(inboxOpened, 1);
}

TEST_F(MessagingServiceTest, AJoinRequestIsShownOnceInTenMinutesAndHasItsActions) {
  auto messaging = messagingOf(bob);
  const QMap<QString, QString> data{{"kind", "notification"},
                                    {"notification_type", "joinRequest"},
                                    {"notification_id", "n1"},
                                    {"sender_username", "Carl"},
                                    {"activity_name", "Hike"},
                                    {"body", "May I come?"},
                                    {"title", "Carl wants to join Hike"}};
  run(messaging->showBusinessNotification(data));
  run(messaging->showBusinessNotification(data));
  ASSERT_EQ(notifications->shown.size(), 1);
  // The title is rebuilt from the sender's name instead of the push's own title, and the request's
  // message follows on a second line in quotes.
  EXPECT_EQ(notifications->shown.front().title, QStringLiteral("Carl"));
  EXPECT_EQ(notifications->shown.front().body,
            QStringLiteral("would like to join [Hike]\n“May I come?”"));
  EXPECT_EQ(notifications->shown.front().actions.size(), 2);
  fakeClock.advance(seconds(601));
  run(messaging->showBusinessNotification(data));
  EXPECT_EQ(notifications->shown.size(), 2);
}

TEST_F(MessagingServiceTest, PushesThatArrivedWhileTheAppWasClosedAreShownAtTheNextStart) {
  auto server = std::make_shared<backend::PushQueue>(workspace.backendFile());
  auto identity = std::make_shared<platform::FixedCallerIdentity>(bob);
  const QString profile = workspace.profileDir(QStringLiteral("bob"));
  // Each call stands for one run of the app on Bob's device: a new client on the same backend file
  // and the same profile folder, which is what ties it to the token of an earlier run.
  const auto device = [&] {
    return std::make_shared<platform::messaging::PushMessaging>(
        std::make_shared<backend::PushQueue>(workspace.backendFile()), identity, profile);
  };
  // The client is a temporary and is gone at the end of this statement, so nobody listens when the
  // push is sent. The token has to stay valid beyond it.
  const QString token = run(device()->getToken());  // the app ran once, then closed
  run(server->sendToToken(token, chatPush("waited", ann.uid, "while you were away")));

  // The next start: the same profile's push client, with the service listening.
  auto push = device();
  // Only what showing a push needs is filled in; there is no store and no icon service.
  MessagingDependencies started;
  started.push = push;
  started.notifications = notifications;
  started.preferences = preferences;
  started.uid = [uid = bob.uid]() -> std::optional<QString> { return uid; };
  MessagingService service(std::move(started));
  run(service.setupNotifications());
  // The queued push need not have arrived when the setup returns, so the test waits for it.
  ASSERT_TRUE(waitFor([&] { return !notifications->shown.isEmpty(); }));
  EXPECT_EQ(notifications->shown.front().body, QStringLiteral("while you were away"));
}

TEST_F(MessagingServiceTest, OutgoingDocumentsCarryTheSessionsMemberAndFindTheActivitysRoom) {
  put("activities/a1", {{"uid", bob.uid}, {"name", "Hike"}, {"state", "scheduled"}});
  // The room is found by its activity_id field; its own id, act, gives no hint of the activity.
  put("rooms/act", {{"owner_id", bob.uid},
                    {"activity_id", "a1"},
                    {"participants", Value::array({bob.uid, ann.uid})},
                    {"created_at", Timestamp::fromMicros(FakeClock::kDefaultStartMicros)}});
  auto messaging = messagingOf(bob);
  run(messaging->sendNotice(ann.uid, QStringLiteral("See you there")));
  run(messaging->sendActivityInvitation(carl.uid, QStringLiteral("a1")));
  run(messaging->sendActivitySystem(QStringLiteral("a1"), QStringLiteral("The start moved")));
  run(messaging->sendActivitySystem(QStringLiteral("unknown"), QStringLiteral("Nowhere")));
  // Four receivers shrink to one: ids are trimmed, the second Ann is a duplicate, the null one is
  // blank, and Bob is the publisher himself.
  run(messaging->scheduleActivityReleaseNotices(
      QStringLiteral(" a1 "), QStringLiteral(" Bob "), QStringLiteral("fp"),
      {" " + ann.uid + " ", ann.uid, QString(), bob.uid}));
  // With the publisher as the sole receiver nobody is left, and no document is written; the size
  // check below expects one.
  run(messaging->scheduleActivityReleaseNotices(QStringLiteral("a1"), QStringLiteral("Bob"),
                                                QStringLiteral("fp"), {bob.uid}));

  const auto notices = run(store.collection("notifications").get());
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices.docs().front().data().value("sender_uid"), Value(bob.uid));
  EXPECT_EQ(notices.docs().front().data().value("type"), Value("notice"));
  QStringList queued;
  // Each entry joins the type with the room or the receiver. A document has one of the two, and
  // the absent one adds an empty string, as in system:act for the room.
  const QuerySnapshot messages = run(store.collection("messages").get());
  for (const auto& document : messages.docs()) {
    queued.append(document.data().value("type").toString() + ':' +
                  document.data().value("roomId").toString() +
                  document.data().value("receiverId").toString());
    EXPECT_EQ(document.data().value("senderId"), Value(bob.uid));
  }
  // The query asks for no order, so the list is sorted before it is compared.
  queued.sort();
  EXPECT_EQ(queued, QStringList({"activity_invitation:" + carl.uid, "system:act"}));
  const auto pending = run(store.collection("pending_activity_notices").get());
  ASSERT_EQ(pending.size(), 1);
  const MapValue notice = pending.docs().front().data();
  EXPECT_EQ(notice.value("receiver_uids"), Value::array({ann.uid}));
  EXPECT_EQ(notice.value("activity_id"), Value("a1"));
  EXPECT_EQ(notice.value("publisher_username"), Value("Bob"));
  // The clock does not move in this test, so the notice is due 600 seconds, ten minutes, after the
  // clock's start.
  EXPECT_EQ(notice.value("deliver_after").toTimestamp().toMicros(),
            FakeClock::kDefaultStartMicros + 600'000'000);
}

// A push that waited while the app was closed, whose notifications fail one after another: the
// push's own title and body come as a plain one, unless it is a request, never shown otherwise.
TEST_F(MessagingServiceTest, WhenEveryFormFailsAPlainNotificationComesExceptForRequests) {
  auto messaging = messagingOf(bob);
  const struct {
    const char* name;
    QMap<QString, QString> data;
    QStringList shown;
  } cases[] = {
      {"a notice with its own texts",
       {{"kind", "notification"}, {"title", "Picnic 🧺"}, {"body", "Moved to 5 pm"}},
       {"Picnic 🧺|Moved to 5 pm"}},
      {"a notice without texts", {{"kind", "notification"}}, {"新通知|你有一条新消息"}},
      {"a join request",
       {{"kind", "notification"}, {"notification_type", "joinRequest"}, {"title", "Ann"}},
       {}},
  };
  int id = 0;
  for (const auto& c : cases) {
    notifications->shown.clear();
    // Two shows fail in a row, so a third attempt is the one that can succeed. The join request
    // gets no such attempt and its list stays empty.
    notifications->failShows = 2;
    // A new push id for each row keeps the repeat check out of the way.
    run(messaging->handleBackgroundMessage(
        RemoteMessage{QStringLiteral("bg-%1").arg(++id), c.data, std::nullopt}));
    QStringList shown;
    for (const auto& n : notifications->shown) shown.append(n.title + '|' + n.body);
    EXPECT_EQ(shown, c.shown) << c.name;
  }
}

}  // namespace
}  // namespace mrv::test
