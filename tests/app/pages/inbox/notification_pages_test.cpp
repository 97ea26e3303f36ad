/*
 * Drives the notification settings, diagnostics, inbox and update-prompt QML against a real SQLite
 * store in a temporary workspace. A test seeds documents through the fixture's own `store`, then
 * gives the logic under test a separate connection as Bob, so what the page shows has to arrive
 * through the access rules. Logic objects are mostly put into the service registry before `show`
 * loads the QML, and are removed after the window that uses them. Time inside the app moves by
 * `m_clock`, while `waitFor` spins the event loop in real time for store updates and layout.
 */
#include <QQuickItem>
#include <QQuickWindow>

#include "app/i18n/translator.h"
#include "app/look_and_feel_fixture.h"
#include "app/models/person.h"
#include "app/pages/fake_guard_session.h"
#include "app/pages/inbox/inbox_list_model.h"
#include "app/pages/inbox/inbox_logic.h"
#include "app/pages/notification_settings/debug_notification_logic.h"
#include "app/pages/notification_settings/notification_chat_settings_logic.h"
#include "app/pages/root/children/chats/chat_logic.h"
#include "app/services/chat_link_preview_service.h"
#include "app/services/notifications/avatar_notification_service.h"
#include "app/services/overlay/overlay_service.h"
#include "backend/access_rules.h"
#include "backend/helper_process.h"
#include "backend/sqlite_backend.h"
#include "backend/store_fixture.h"
#include "platform/caller_identity.h"
#include "platform/config/remote_config.h"
#include "support/forwarding_store_backend.h"
#include "support/qml_harness.h"
#include "support/tasks.h"

namespace mrv {
namespace {

using namespace platform::store;

// Bob on a backend file where Ann and Carl have accounts too, each on a connection the access
// rules check.
class NotificationPagesTest : public test::LookAndFeelTest, protected test::TaskHelpers {
 protected:
  // The base fixture is set up first, then the three accounts are enrolled in the one backend
  // file. The pairs hold pointers to the members, so the loop fills `ann`, `bob` and `carl`
  // themselves, and their uids can be used from here on.
  void SetUp() override {
    LookAndFeelTest::SetUp();
    for (const auto& [member, name] :
         {std::pair{&ann, "ann"}, std::pair{&bob, "bob"}, std::pair{&carl, "carl"}})
      *member = backend::test::enrolMember(workspace.backendFile(), QString::fromLatin1(name));
  }
  // The window goes before the base tears down, so no QML item is still bound to a service or
  // clock that the base takes away.
  void TearDown() override {
    harness.reset();
    LookAndFeelTest::TearDown();
  }
  // Opens a new connection on each call, acting as that member. It shares the file with `store`,
  // which was given no identity, so seeding goes through `store` and the code under test through
  // this.
  std::shared_ptr<DocumentStore> connectionOf(const platform::Caller& member) {
    return backend::test::memberStore(workspace.backendFile(), member);
  }
  // Writes without the merge option, so the document is replaced whole. Tests lean on this to drop
  // a field again, such as an earlier viewed stamp or a device token.
  void put(const QString& path, const MapValue& data) { run(store.doc(path).set(data)); }
  MapValue get(const QString& path) { return run(store.doc(path).get()).data(); }
  // The element is wrapped in an Item, so it may be several siblings or empty, and `parent` in it
  // means that Item. A failed load ends this helper but not the calling test, as a fatal gtest
  // assertion returns from its own function only.
  void show(const QByteArray& element) {
    harness = std::make_unique<test::QmlHarness>(QSize(430, 880));
    ASSERT_TRUE(harness->loadData("import QtQuick\nimport Marovine\nItem {\n" + element + "\n}\n"))
        << harness->errors().toStdString();
    harness->waitForFrame();
  }
  QQuickItem* find(const QString& name) { return test::findItem(harness->root(), name); }
  // Returns as soon as the condition holds and false after 5 seconds of real time. Events are
  // processed meanwhile, which lets store listeners and pending coroutines go on; the app's own
  // clock is not moved.
  static bool waitFor(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 5000);
  }

  // Declared before `store`, whose initializer asks it for the backend file. Destruction runs the
  // other way round, so the store is gone before the workspace.
  test::TempWorkspace workspace;
  DocumentStore store{std::make_shared<backend::SqliteBackend>(workspace.backendFile())};
  platform::Caller ann, bob, carl;
  std::unique_ptr<test::QmlHarness> harness;
};

// ---- the notification and chat settings page ----

class SettingsPageTest : public NotificationPagesTest {
 protected:
  // Must run before `show`, as the QML text hands the page no logic. Signed out means an unset
  // uid; the connection is still Bob's.
  NotificationChatSettingsLogic& registerSettings(bool signedIn = true) {
    NotificationChatSettingsLogic::Dependencies deps;
    deps.store = connectionOf(bob);
    if (signedIn) deps.uid = bob.uid;
    deps.preferences = preferences;
    deps.linkPreviews = &linkPreviews;
    // As the member service writes it: the whole record, merged.
    deps.updateUser = [connection = deps.store](models::Person person) -> QCoro::Task<> {
      // The person is a by-value parameter, so the coroutine keeps its own copy while the write is
      // pending. The connection is captured in the closure and not in the coroutine, so the
      // closure has to outlast the write.
      auto writing = connection->doc(QStringLiteral("users/") + person.uid)
                         .set(person.toJson(), SetOptions::merged());
      co_await std::move(writing);
    };
    // Collected rather than shown; the test of the switches expects the list to be empty at its
    // end.
    deps.recordError = [this](QString description) { errors.append(description); };
    return ServiceRegistry::instance().put(
        std::make_shared<NotificationChatSettingsLogic>(std::move(deps)));
  }
  // Reads what the switch displays and not what the logic holds, so a missing binding shows up.
  // The row must exist, since the found item is used at once.
  bool switchOn(const QString& row) {
    return find(QStringLiteral("setting_") + row + QStringLiteral("Switch"))
        ->property("checked")
        .toBool();
  }
  void flip(const QString& row) {
    harness->click(find(QStringLiteral("setting_") + row + QStringLiteral("Switch")));
  }

  // One store of preferences shared by the settings logic and the link preview service, so a
  // switch turned in one is seen by the other. It is declared first because `linkPreviews` is
  // initialized from it.
  std::shared_ptr<test::MemoryPreferences> preferences =
      std::make_shared<test::MemoryPreferences>();
  ChatLinkPreviewService linkPreviews{
      ChatLinkPreviewService::Dependencies{.preferences = preferences}};
  QStringList errors;
};

// Goes from seeded record to page and back: the switches are compared with the record and the
// defaults, then turned by clicks, and the record and preferences are read again to see what the
// click changed.
TEST_F(SettingsPageTest, TheSwitchesFollowTheRecordAndATurnChangesItsOneKey) {
  // Three members Bob asked not to hear about: Ann and Dan are friends, Carl only follows him.
  const auto pair = [](const QString& a, const QString& b) {
    // Sorts the two uids before joining them, so both sides reach the same document: "b" with "a"
    // and "a" with "b" both give "a-b".
    return a < b ? a + "-" + b : b + "-" + a;
  };
  models::Person member = test::FakeGuardSession::completeMember(bob.uid);
  member.username = QStringLiteral("Bob 鲍勃");
  // Set against the other switches so that a later write which fell back to defaults would be
  // noticed: this value must still be false after another switch is turned.
  member.settings.allMessages = false;
  member.refuseToGetNewActivitiesNotification = {ann.uid, carl.uid, QStringLiteral("dan")};
  put("users/" + bob.uid, models::toFirestore(member));
  put("friends/" + pair(ann.uid, bob.uid), {{"users", Value::array({ann.uid, bob.uid})}});
  put("friends/" + pair("dan", bob.uid), {{"users", Value::array({bob.uid, "dan"})}});
  // Carl's document is marked a follow and its id has no dash, so he drops out of the friend
  // count: 3 members refused, 2 counted, and the hint says 2.
  put("friends/" + carl.uid + bob.uid,
      {{"users", Value::array({carl.uid, bob.uid})}, {"friendship_kind", "follow"}});
  // Two hidden last-active times bought; the later one has not ended.
  const qint64 now = m_clock.nowMicros();
  // Times are in microseconds, so 3'600'000'000 is one hour: one purchase ended an hour ago and
  // the other ends an hour from now. One that is still running is enough to turn the switch on.
  put("users/" + bob.uid + "/store_list/old",
      {{"type", "hideOnlineTime"}, {"end_at", Timestamp::fromMicros(now - 3'600'000'000)}});
  put("users/" + bob.uid + "/store_list/new",
      {{"type", "hideOnlineTime"}, {"end_at", Timestamp::fromMicros(now + 3'600'000'000)}});

  NotificationChatSettingsLogic& logic = registerSettings();
  show("NotificationChatSettingsPage { anchors.fill: parent }");
  ASSERT_TRUE(waitFor([&] { return logic.loaded() && logic.refusedFriendCount() == 2; }));
  // Waited for apart from the record, since the bought times come from other documents and may
  // arrive later.
  ASSERT_TRUE(waitFor([&] { return logic.lastActiveHidden(); }));
  harness->waitForFrame();
  EXPECT_FALSE(switchOn("allMessages"));
  EXPECT_TRUE(switchOn("newActivitiesPostedByOthers")) << "the record's default";
  EXPECT_TRUE(switchOn("linkPreviews")) << "on when never set";
  EXPECT_FALSE(switchOn("pressEnterToSendMessage")) << "off when never set";
  EXPECT_TRUE(switchOn("hideLastActive"));
  QQuickItem* hint = find("setting_newActivitiesPostedByOthersHint");
  EXPECT_EQ(hint->property("text").toString(), "(" + tr("exceptSomeFriends", {"2"}) + ")");
  grabLightAndDark(*harness, QStringLiteral("notification_settings"), QStringLiteral("settings"));

  // A snapshot from before the click, to tell the one changed key from the rest of the settings.
  const MapValue before = get("users/" + bob.uid).value("settings").toMap();
  flip("newActivitiesPostedByOthers");
  ASSERT_TRUE(waitFor([&] { return !switchOn("newActivitiesPostedByOthers"); }))
      << "shown once the record has it";
  EXPECT_FALSE(hint->isVisible());
  const MapValue after = get("users/" + bob.uid).value("settings").toMap();
  EXPECT_EQ(after.value("newActivitiesPostedByOthers"), Value(false));
  // The turned key was checked above and is left out here. Keys missing from the snapshot are
  // passed over too, because the merged write sends the whole record and may add some.
  for (const auto& [key, value] : after) {
    if (key != QLatin1String("newActivitiesPostedByOthers") && before.find(key)) {
      EXPECT_EQ(value, before.value(key)) << key.toStdString();
    }
  }
  EXPECT_EQ(after.value("allMessages"), Value(false));
  flip("newActivitiesPostedByOthers");
  ASSERT_TRUE(waitFor([&] { return switchOn("newActivitiesPostedByOthers"); }));
  EXPECT_TRUE(hint->isVisible());

  flip("pressEnterToSendMessage");
  flip("linkPreviews");
  // Read without waiting, unlike the switch above: these two follow the device's preferences and
  // turn at once, not when the record comes back.
  EXPECT_TRUE(switchOn("pressEnterToSendMessage"));
  EXPECT_FALSE(switchOn("linkPreviews"));
  EXPECT_EQ(preferences->getBool("pressEnterToSendMessage"), true);
  // This one setting is kept in two places. The preference is there immediately, while the copy in
  // the member record arrives through the store and has to be waited for.
  EXPECT_TRUE(waitFor([&] {
    return get("users/" + bob.uid).value("settings").toMap().value("pressEnterToSendMessage") ==
           Value(true);
  })) << "the member record, which the room reads";
  EXPECT_EQ(preferences->getBool("chatLinkPreviewsEnabled"), false);
  EXPECT_FALSE(run(linkPreviews.previewsEnabled())) << "held for the run";
  EXPECT_TRUE(errors.isEmpty());
}

// Two halves with one seeded purchase: first the page without a member, then the logic alone for a
// member whose hidden time has ended.
TEST_F(SettingsPageTest, SignedOutThePageSaysSoAndAllHiddenTimesEndedShowOff) {
  // Ended one microsecond before now, the closest an end can be and still lie in the past.
  put("users/" + bob.uid + "/store_list/old",
      {{"type", "hideOnlineTime"}, {"end_at", Timestamp::fromMicros(m_clock.nowMicros() - 1)}});
  registerSettings(false);
  show("NotificationChatSettingsPage { anchors.fill: parent }");
  EXPECT_TRUE(find("notificationSettingsSignedOut")->isVisible());
  EXPECT_EQ(find("notificationSettingsSignedOut")->property("text").toString(), "用户未登录");
  EXPECT_FALSE(find("notificationSettingsList")->isVisible());
  // The page is destroyed before the logic it shows is removed, then a signed-in logic is
  // registered under the same type.
  harness.reset();
  ServiceRegistry::instance().remove<NotificationChatSettingsLogic>();

  put("users/" + bob.uid, models::toFirestore(test::FakeGuardSession::completeMember(bob.uid)));
  NotificationChatSettingsLogic& logic = registerSettings();
  // Awaited directly, so the answer is final when `run` returns and neither a page nor a wait is
  // needed.
  run(logic.chechLatestHideOnlineTime());
  EXPECT_FALSE(logic.lastActiveHidden());
}

// ---- the notification diagnostics page ----

class DiagnosticsTest : public NotificationPagesTest {
 protected:
  // Handed to the caller rather than registered. Its callbacks hold the fixture's `this` and read
  // `token` and `copied` when called, so a test may change the token after the logic is made, but
  // the logic must not outlive the fixture.
  std::unique_ptr<DebugNotificationLogic> diagnostics(bool signedIn = true) {
    DebugNotificationLogic::Dependencies deps;
    deps.store = connectionOf(bob);
    deps.uid = [this, signedIn]() -> std::optional<QString> {
      return signedIn ? std::optional(bob.uid) : std::nullopt;
    };
    deps.pushToken = [this]() -> QCoro::Task<std::optional<QString>> {
      const std::optional<QString> copy = token;  // never moved from the fixture's
      co_return copy;
    };
    // The download yields no bytes whatever the address, so no avatar file can be made from it.
    // The icon test below depends on that.
    deps.icons = std::make_shared<AvatarNotificationService>(
        workspace.path(QStringLiteral("avatar_cache")),
        [](QUrl) -> QCoro::Task<QByteArray> { co_return QByteArray(); });
    deps.ownPhotoUrl = [] { return QStringLiteral("https://files.example/no-photo.png"); };
    deps.copy = [this](QString text) { copied = text; };
    return std::make_unique<DebugNotificationLogic>(std::move(deps));
  }
  // The id names the document, and `minute` counts forward from now: 2 gives a time 120'000'000
  // microseconds ahead, so a larger number is a newer item.
  void item(const char* id, const QString& receiver, const char* type, int minute) {
    put(QStringLiteral("notifications/") + id,
        {{"type", type},
         {"receiver_uid", receiver},
         {"sender_uid", ann.uid},
         {"activity_id", "a1"},
         {"message", "Let me in 🙏"},
         {"accepted", false},
         {"created_at", Timestamp::fromMicros(m_clock.nowMicros() + qint64(minute) * 60'000'000)}});
  }

  std::optional<QString> token = QStringLiteral("device-token-0123456789");
  QString copied;
};

// Checks the early exits: no member, then a member with nothing in the inbox. In both, the run
// ends by itself with a message and leaves the page idle.
TEST_F(DiagnosticsTest, SignedOutOrWithAnEmptyInboxTheChecksStopAtOnce) {
  auto signedOut = diagnostics(false);
  for (const auto action :
       {DebugNotificationLogic::Action::MyToken, DebugNotificationLogic::Action::RefreshToken}) {
    // Both actions run on one object and the text is compared whole, so the second run must have
    // replaced the first one's output and not added to it.
    run(signedOut->run(action));
    EXPECT_EQ(signedOut->outputText(), QStringLiteral("❌ 未登录\n\n"));
  }
  auto page = diagnostics();
  run(page->run(DebugNotificationLogic::Action::Notifications));
  EXPECT_TRUE(page->outputText().endsWith(QStringLiteral("❌ 没有找到任何notification文档\n\n")));
  EXPECT_FALSE(page->running());
  page->clear();
  EXPECT_EQ(page->outputText(), QString::fromUtf8(DebugNotificationLogic::kPrompt));
}

// Only Bob's own inbox and token document are read, and of a token only its presence and length
// are shown.
TEST_F(DiagnosticsTest, TheChecksReadTheMembersOwnDataAndNeverShowAToken) {
  // Ann's item is the newest and is a join request. Were the receiver not filtered on, the check
  // would count 2 items and the warning about a missing join request would not appear.
  item("for-ann", ann.uid, "joinRequest", 3);
  item("notice", bob.uid, "notice", 1);
  auto page = diagnostics();
  run(page->run(DebugNotificationLogic::Action::Notifications));
  EXPECT_TRUE(page->outputText().contains(QStringLiteral("✅ 找到 1 条通知")));
  EXPECT_FALSE(page->outputText().contains(QStringLiteral("for-ann")));
  EXPECT_TRUE(page->outputText().contains(
      QStringLiteral("⚠️  没有找到joinRequest类型的通知")));

  // Now Bob has a join request, so the check goes on to his token document, which nothing has
  // written yet.
  item("for-bob", bob.uid, "joinRequest", 2);
  run(page->run(DebugNotificationLogic::Action::Notifications));
  EXPECT_TRUE(page->outputText().contains(QStringLiteral("🎯 找到 1 条申请通知!")));
  EXPECT_TRUE(page->outputText().contains(QStringLiteral("❌ Secret文档不存在!")));

  // Repair: made with the two fields, then updated; a web token alone also counts.
  run(page->run(DebugNotificationLogic::Action::RefreshToken));
  EXPECT_TRUE(page->outputText().contains(
      QStringLiteral("✅ FCM Token已创建到Firestore (android_notification_token)")));
  EXPECT_TRUE(page->outputText().contains(QStringLiteral("✅ 验证成功: Token已正确保存")))
      << page->outputText().toStdString();
  const MapValue secret = get("secrets/" + bob.uid);
  EXPECT_EQ(secret.value("android_notification_token"), Value(*token));
  EXPECT_EQ(secret.size(), 2) << "the token and its time only";
  // The document exists since the run before, so the same action now reports an update instead of
  // a creation.
  run(page->run(DebugNotificationLogic::Action::RefreshToken));
  EXPECT_TRUE(page->outputText().contains(
      QStringLiteral("✅ FCM Token已更新到Firestore (android_notification_token)")));
  // Replaces the document whole, so the device token just saved is gone and the web token stands
  // alone. It has 16 characters, the length the page reports below.
  run(store.doc("secrets/" + bob.uid).set({{"web_notification_token", "web-token-abcdef"}}));
  run(page->run(DebugNotificationLogic::Action::MyToken));
  EXPECT_TRUE(page->outputText().contains(QStringLiteral("🌐 Web Token: ✅ 存在\n   长度: 16 字符")));
  EXPECT_TRUE(page->outputText().contains(QStringLiteral("✅ Token配置正常")));
  run(page->run(DebugNotificationLogic::Action::Notifications));
  // Looks for both token texts in the latest output, whose run read the token document.
  for (const QString& secretText : {*token, QStringLiteral("web-token-abcdef")})
    EXPECT_FALSE(page->outputText().contains(secretText));
  page->copyAll();
  EXPECT_EQ(copied, page->outputText());

  // The push token callback reads this member at call time, so the logic already made now gets
  // nothing from it.
  token.reset();
  run(page->run(DebugNotificationLogic::Action::RefreshToken));
  EXPECT_TRUE(page->outputText().contains(QStringLiteral("❌ 无法获取FCM Token")));
}

TEST_F(DiagnosticsTest, AnIconPipelineWithoutAFileSaysSoAndThePageShowsItsOutput) {
  show("DebugNotificationPage { objectName: \"page\"; anchors.fill: parent }");
  auto page = diagnostics();
  // The page gets its logic as a property here, after loading, so its bindings have to take up a
  // logic that arrives late.
  find("page")->setProperty("logic", QVariant::fromValue(page.get()));
  // The download's retries wait on the app's clock.
  auto testing = page->run(DebugNotificationLogic::Action::Avatar);
  // Advances the app's clock in half-second steps and lets the resumed coroutine run after each
  // one. It stops when the action is done and gives up after 40 steps, which is 20 seconds of app
  // time.
  for (int step = 0; step < 40 && page->running(); ++step) {
    m_clock.advance(std::chrono::milliseconds(500));
    QCoreApplication::processEvents();
  }
  // Brings the action to its end before the output is read, also when the loop ran out of steps.
  run(std::move(testing));
  // With no bytes downloaded the icon service falls back to a plain resource name, and the check
  // must report that as something other than a file path.
  EXPECT_TRUE(
      page->outputText().contains(QStringLiteral("⚠️  返回的不是文件路径，而是: "
                                                 "ic_notification\n   这可能是问题所在!")));
  harness->waitForFrame();
  EXPECT_EQ(find("debugOutput")->property("text").toString(), page->outputText());
  grabLightAndDark(*harness, QStringLiteral("notification_settings"),
                   QStringLiteral("diagnostics"));
  harness->click(find("debugClear"));
  EXPECT_EQ(find("debugOutput")->property("text").toString(),
            QString::fromUtf8(DebugNotificationLogic::kPrompt));
}

// ---- a join request that runs out while the host looks ----

// Bob's inbox in this process; Bob's other copy of the app, in another process, lets Ann in, which
// fills the activity: Carl's request reads "expired" at once.
TEST_F(NotificationPagesTest, AJoinRequestExpiresLiveWhenAnotherProcessFillsTheActivity) {
  for (const auto* member : {&ann, &bob, &carl})
    put("users/" + member->uid, {{"uid", member->uid}, {"username", member == &ann ? "Ann" : "X"}});
  // One place is left: Bob is 1 of 2, so letting Ann in fills it. The start is 86'400'000'000
  // microseconds, or 24 hours, ahead, so a request cannot run out because the activity has begun.
  put("activities/a1",
      {{"uid", bob.uid},
       {"name", "Climbing"},
       {"state", "scheduled"},
       {"max_participants", 2},
       {"participants", Value::array({bob.uid})},
       {"created_at", Timestamp::fromMicros(m_clock.nowMicros())},
       {"started_at", Timestamp::fromMicros(m_clock.nowMicros() + 86'400'000'000)}});
  for (const auto& [id, sender] : {std::pair{"j-ann", ann.uid}, std::pair{"j-carl", carl.uid}})
    put(QStringLiteral("notifications/") + id, {{"type", "joinRequest"},
                                                {"receiver_uid", bob.uid},
                                                {"sender_uid", sender},
                                                {"activity_id", "a1"},
                                                {"accepted", false},
                                                {"created_at", Timestamp::fromMicros(1)}});
  InboxLogic::Dependencies deps;
  deps.store = connectionOf(bob);
  // Tells the uid once, straight away, and returns an empty subscription, as Bob stays signed in
  // for the whole test.
  deps.followMember = [uid = bob.uid](std::function<void(std::optional<QString>)> tell) {
    tell(uid);
    return Subscription();
  };
  InboxLogic& inbox = ServiceRegistry::instance().put(std::make_shared<InboxLogic>(std::move(deps)),
                                                      PutOptions{.permanent = true});
  const QAbstractItemModel& rows = *inbox.notifications();
  // Looks the row up by its id at each call, so the answer stays right when rows are inserted or
  // change places between two polls.
  const auto role = [&](const char* id, int which) {
    return rows.data(rows.index(inbox.list().rowOf(QString::fromLatin1(id)), 0), which).toBool();
  };
  ASSERT_TRUE(
      waitFor([&] { return rows.rowCount() == 2 && role("j-carl", InboxListModel::ShownRole); }));
  // The state before the other process acts; without it, the later wait could pass on a request
  // that had been expired from the start.
  EXPECT_FALSE(role("j-carl", InboxListModel::ExpiredRole));

  backend::test::Helper otherCopy({QStringLiteral("accept"), workspace.backendFile(),
                                   QStringLiteral("bob@example.com"), QStringLiteral("secret-1"),
                                   QStringLiteral("j-ann")});
  // The helper prints this line once it has accepted, so from here the waits measure how the
  // change reaches this process and not how long the other one takes to start.
  ASSERT_FALSE(otherCopy.waitForLine(QStringLiteral("accepted")).isEmpty());
  EXPECT_TRUE(waitFor([&] { return role("j-carl", InboxListModel::ExpiredRole); }))
      << "the activity is full";
  EXPECT_TRUE(waitFor([&] { return role("j-ann", InboxListModel::AnsweredRole); }));
}

// The inbox page, opened late in a run, stamps the inbox viewed and looks for the item a push
// named, as its first opening did.
TEST_F(NotificationPagesTest, TheInboxPageOpenedLaterStampsTheInboxViewedAgain) {
  // Holds nothing but the uid, so a viewed time found in it later must have been written by the
  // inbox.
  put("secrets/" + bob.uid, {{"uid", bob.uid}});
  auto preferences = std::make_shared<test::MemoryPreferences>();
  InboxLogic::Dependencies deps;
  deps.store = connectionOf(bob);
  deps.preferences = preferences;
  deps.followMember = [uid = bob.uid](std::function<void(std::optional<QString>)> tell) {
    tell(uid);
    return Subscription();
  };
  InboxLogic& inbox = ServiceRegistry::instance().put(std::make_shared<InboxLogic>(std::move(deps)),
                                                      PutOptions{.permanent = true});
  const auto stamped = [&] { return get("secrets/" + bob.uid).contains("notification_viewed_at"); };
  // This first stamp comes with the controller, before any page is shown.
  ASSERT_TRUE(waitFor(stamped));
  // Takes the first stamp away by replacing the document, so the next wait can be met only by a
  // new write.
  put("secrets/" + bob.uid, {{"uid", bob.uid}});
  // Stored after the controller was made, so the id asserted below shows that opening the page
  // reads the preference again.
  preferences->setString(QString::fromLatin1(InboxLogic::kPendingKey), QStringLiteral("n9"));
  show("InboxPage { anchors.fill: parent }");
  EXPECT_TRUE(waitFor(stamped));
  EXPECT_EQ(inbox.pendingNotificationId(), QStringLiteral("n9"));
}

// Counts the commits that touch one document.
class CountedWrites : public test::ForwardingStoreBackend {
 public:
  CountedWrites(std::shared_ptr<StoreBackend> inner, QString path)
      : ForwardingStoreBackend(std::move(inner)), m_path(std::move(path)) {}
  QCoro::Task<> commit(QList<Write> writes) override {
    // Counts matching writes, so one commit with two writes to the path adds 2. Counting comes
    // before forwarding: the list is moved away on the next line, and a commit that then fails has
    // been counted as well.
    for (const Write& write : writes) count += write.path == m_path ? 1 : 0;
    return m_inner->commit(std::move(writes));
  }
  int count = 0;

 private:
  QString m_path;
};

// However the inbox is first opened, in the frame its controller is made, its viewed stamp is
// written once: the controller's first-frame stamp does not follow the opener's own.
TEST_F(NotificationPagesTest, TheInboxsFirstOpeningWritesItsViewedStampOnce) {
  put("secrets/" + bob.uid, {{"uid", bob.uid}});
  // An empty page stands for the second way in, where the chat tab's logic opens the inbox and the
  // QML is an empty Item.
  const struct {
    const char* opener;
    QByteArray page;
  } cases[] = {
      {"the inbox page", "InboxPage { anchors.fill: parent }"},
      {"the chat tab's inbox label", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opener);
    // Built by hand instead of through `connectionOf`, because the counter has to sit between the
    // store and the backend. Identity and rules are given here, so the writes are still checked as
    // Bob's.
    auto counted = std::make_shared<CountedWrites>(
        std::make_shared<backend::SqliteBackend>(
            workspace.backendFile(), std::make_shared<platform::FixedCallerIdentity>(bob),
            backend::AccessRules::builtIn()),
        "secrets/" + bob.uid);
    auto connection = std::make_shared<DocumentStore>(counted);
    InboxLogic::Dependencies deps;
    deps.store = connection;
    deps.followMember = [uid = bob.uid](std::function<void(std::optional<QString>)> tell) {
      tell(uid);
      return Subscription();
    };
    ServiceRegistry::instance().put(std::make_shared<InboxLogic>(std::move(deps)),
                                    PutOptions{.permanent = true});
    if (c.page.isEmpty()) {
      // The controller was registered just above and no frame has passed, so this opening falls
      // into the controller's first frame. The empty window is still shown, as the controller's
      // own stamp waits for a frame.
      ChatLogic chat(ChatLogic::Dependencies{.store = connection, .uid = bob.uid});
      chat.setSubTab(ChatLogic::Inbox);
      show("");
    } else {
      show(c.page);
    }
    // Two more frames give a second stamp time to be written; counting at once could read 1 before
    // it came.
    harness->waitForFrame();
    harness->waitForFrame();
    EXPECT_EQ(counted->count, 1);
    // The window goes before the inbox it shows. The inbox was registered as permanent, so its
    // removal is forced, and the next case starts with a new controller and a new counter.
    harness.reset();
    ServiceRegistry::instance().remove<InboxLogic>({}, /*force=*/true);
  }
}

// Carl's profile cannot be read: his follow is the error card in place of the row, while Ann's
// notice, whose sender reads, is drawn as usual.
TEST_F(NotificationPagesTest, AnInboxRowWhoseSenderCannotBeReadIsTheErrorCard) {
  put("users/" + ann.uid, {{"uid", ann.uid}, {"username", "أنا Ann"}});
  put("users/" + carl.uid, {{"uid", carl.uid}, {"username", "Carl"}});
  // Here `minute` counts backward from now, so Carl's follow, 1 minute old, is newer than Ann's
  // notice, 2 minutes old.
  const auto item = [&](const char* id, const QString& sender, const char* type, int minute) {
    put(QStringLiteral("notifications/") + id,
        {{"type", type},
         {"receiver_uid", bob.uid},
         {"sender_uid", sender},
         {"message", "أنا Ann 想约你去爬山 🧗"},
         {"created_at", Timestamp::fromMicros(m_clock.nowMicros() - minute * 60'000'000LL)}});
  };
  item("follow-carl", carl.uid, "follow", 1);
  item("notice-ann", ann.uid, "notice", 2);
  InboxLogic::Dependencies deps;
  // The wrapper makes one path fail to read, Carl's profile; other documents go through to the
  // backend under Bob's rules.
  deps.store = std::make_shared<DocumentStore>(std::make_shared<test::UnreadableDocument>(
      std::make_shared<backend::SqliteBackend>(workspace.backendFile(),
                                               std::make_shared<platform::FixedCallerIdentity>(bob),
                                               backend::AccessRules::builtIn()),
      "users/" + carl.uid));
  deps.followMember = [uid = bob.uid](std::function<void(std::optional<QString>)> tell) {
    tell(uid);
    return Subscription();
  };
  ServiceRegistry::instance().put(std::make_shared<InboxLogic>(std::move(deps)),
                                  PutOptions{.permanent = true});
  show(
      "Rectangle { anchors.fill: parent; color: Theme.pageBackground\n"
      "  InboxView { anchors.fill: parent } }");
  // Searches inside the one row, since each row has an error loader of the same name. Null means
  // the row has not been created yet, which the wait below allows for.
  const auto card = [&](const char* id) -> QQuickItem* {
    QQuickItem* row = find(QStringLiteral("inboxRow_") + id);
    return row ? test::findItem(row, QStringLiteral("inboxRowError")) : nullptr;
  };
  // Waits for both rows in one condition, because senders are read one by one and either row may
  // be ready first. A height above 0 shows that the notice was really laid out.
  ASSERT_TRUE(waitFor([&] {
    QQuickItem* failure = card("follow-carl");
    QQuickItem* notice = find(QStringLiteral("inboxRow_notice-ann"));
    return failure && failure->property("status").toInt() == 1 /* Loader.Ready */ &&
           failure->isVisible() && notice && notice->isVisible() && notice->height() > 0;
  }));
  // Ann's row has the loader too, but it must stay inactive, so no card is built behind a row that
  // reads well.
  EXPECT_EQ(card("notice-ann")->property("active").toBool(), false);
  grabLightAndDark(*harness, QStringLiteral("notification_settings"),
                   QStringLiteral("inbox_unreadable_sender"));
}

// ---- the update banner of the chats list ----

class OfferedVersion : public platform::config::ConfigBackend {
 public:
  explicit OfferedVersion(QString version) : m_version(std::move(version)) {}
  // Publishes the version under "latest", the same key `startTab` gives the chat logic; the two
  // must match or no prompt comes.
  QCoro::Task<QMap<QString, QString>> fetchPublished() override {
    co_return QMap<QString, QString>{{QStringLiteral("latest"), m_version}};
  }

 private:
  QString m_version;
};

// Starts Bob's chat tab with a chosen published version and counts the calls that would open the
// store listing.
class UpdatePromptViewTest : public NotificationPagesTest {
 protected:
  // Bob's chat tab on version 1.0.0, with `published` the latest.
  ChatLogic& startTab(const QString& published) {
    auto config = std::make_shared<platform::config::RemoteConfig>(
        std::make_shared<OfferedVersion>(published),
        workspace.profileDir(QStringLiteral("config")));
    // Fetched and activated before the tab is made, so the published value is in place when the
    // tab makes its check.
    run(config->fetchAndActivate());
    ChatLogic::Dependencies deps;
    deps.store = connectionOf(bob);
    deps.uid = bob.uid;
    deps.remoteConfig = config;
    deps.latestVersionKey = QStringLiteral("latest");
    deps.runningVersion = QStringLiteral("1.0.0");
    deps.openStoreListing = [this]() -> QCoro::Task<> {
      ++opened;
      co_return;
    };
    // Registering again replaces a tab that is still there, which the last of these tests uses on
    // purpose.
    return ServiceRegistry::instance().put(std::make_shared<ChatLogic>(std::move(deps)));
  }
  int opened = 0;
};

// Version 9.0.0 over 1.0.0 without a force mark gives the banner, which leaves the list in place
// and is not a sheet.
TEST_F(UpdatePromptViewTest, ANewerVersionShowsItsBannerAboveTheRoomsAndItsButtonOpensTheStore) {
  ChatLogic& chat = startTab(QStringLiteral("9.0.0"));
  // On the page's background, as the chat tab shows it.
  show(
      "Rectangle { anchors.fill: parent; color: Theme.pageBackground\n"
      "  ChatsList { objectName: \"list\"; anchors.fill: parent } }");
  find("list")->setProperty("logic", QVariant::fromValue(&chat));
  ASSERT_TRUE(waitFor([&] { return chat.hasNewVersion(); }));
  harness->waitForFrame();
  QQuickItem* banner = find("updateBanner");
  ASSERT_TRUE(banner);
  EXPECT_TRUE(banner->isVisible());
  grabLightAndDark(*harness, QStringLiteral("notification_settings"),
                   QStringLiteral("update_banner"));
  harness->click(find("updateBannerButton"));
  EXPECT_EQ(opened, 1);
}

// The sheet lies over the root's dock too: a tap there, or anywhere beside the sheet, reaches
// nothing under it, and only its button does something.
TEST_F(UpdatePromptViewTest, AForcedVersionCoversTheWholeWindowAndNothingClosesIt) {
  // The overlay host is declared after the page, so it is drawn above the page and its dock. The
  // dock counts its taps, and animation is off so that positions are settled when they are read.
  show(
      "Rectangle { objectName: \"page\"; anchors.fill: parent; color: Theme.pageBackground\n"
      "  property int dockTaps: 0\n"
      "  MouseArea { objectName: \"dock\"; anchors.bottom: parent.bottom; width: parent.width\n"
      "    height: Theme.navigationBarHeight; onClicked: parent.dockTaps++ } }\n"
      "OverlayHost { anchors.fill: parent; animated: false }");
  startTab(QStringLiteral("9.0.0_force"));
  // The forced sheet waits out a pause on the app's clock, so time is moved by that pause before
  // the real-time wait for the button.
  m_clock.advance(ChatLogic::kForcedUpdatePause);
  ASSERT_TRUE(waitFor([&] {
    QQuickItem* button = find("forcedUpdateButton");
    return button && button->isVisible() && button->height() > 0;
  }));
  harness->waitForFrame();
  QQuickItem* button = find("forcedUpdateButton");
  // Measured in scene coordinates, as the sheet may be placed lower than its host expects; a
  // button past the window's edge could not be tapped.
  const QRectF onWindow = button->mapRectToScene(button->boundingRect());
  EXPECT_LE(onWindow.bottom(), harness->window().height());
  QQuickItem* dock = find("dock");
  const QPointF dockMiddle = dock->mapToScene(QPointF(dock->width() / 2, dock->height() / 2));
  // Sent to the window at a point, not to the dock item, so whatever lies on top gets the tap, as
  // with a finger. The second tap lands near the top left corner, beside the sheet.
  QTest::mouseClick(&harness->window(), Qt::LeftButton, {}, dockMiddle.toPoint());
  QTest::mouseClick(&harness->window(), Qt::LeftButton, {}, QPoint(20, 20));
  harness->pressKey(Qt::Key_Escape);
  // Escape was tried through the window; this asks the service itself to close its top layer, and
  // false means it refused.
  EXPECT_FALSE(OverlayService::instance().dismissTop());
  harness->waitForFrame();
  EXPECT_EQ(find("page")->property("dockTaps").toInt(), 0);
  ASSERT_TRUE(find("forcedUpdateButton"));
  EXPECT_EQ(opened, 0);
  grabLightAndDark(*harness, QStringLiteral("notification_settings"),
                   QStringLiteral("forced_update"));
  harness->click(find("forcedUpdateButton"));
  EXPECT_EQ(opened, 1);
  // The sheet is still up after its button was used: opening the store does not release the member
  // from the update.
  EXPECT_GE(OverlayService::instance().topLayer(OverlayService::LayerKind::Sheet), 0);
}

// The sheet's button calls the tab that showed it: when that tab goes (signing out), the sheet
// goes with it, and a tab made again shows one sheet whose button works.
TEST_F(UpdatePromptViewTest, TheForcedSheetGoesWithItsTabAndAMadeAgainTabShowsOnlyOne) {
  show("OverlayHost { anchors.fill: parent; animated: false }");
  OverlayService& overlay = OverlayService::instance();
  startTab(QStringLiteral("9.0.0_force"));
  m_clock.advance(ChatLogic::kForcedUpdatePause);
  ASSERT_TRUE(waitFor([&] { return overlay.dialogCount() == 1; }));
  ASSERT_TRUE(ServiceRegistry::instance().remove<ChatLogic>());
  // Checked without waiting: the sheet has to be gone by the time the removal returns, as its
  // button would otherwise call a tab that no longer exists.
  EXPECT_EQ(overlay.dialogCount(), 0);

  startTab(QStringLiteral("9.0.0_force"));
  m_clock.advance(ChatLogic::kForcedUpdatePause);
  ASSERT_TRUE(waitFor([&] { return overlay.dialogCount() == 1; }));
  // Made again while the first is still there: the newer one takes the sheet over.
  startTab(QStringLiteral("9.0.0_force"));
  // The replacing tab has a pause of its own to wait out before it asks for its sheet; the count
  // is then still 1 and not 2.
  m_clock.advance(ChatLogic::kForcedUpdatePause);
  QCoreApplication::processEvents();
  EXPECT_EQ(overlay.dialogCount(), 1);
  ASSERT_TRUE(waitFor([&] {
    QQuickItem* button = find("forcedUpdateButton");
    return button && button->isVisible() && button->height() > 0;
  }));
  harness->waitForFrame();
  harness->click(find("forcedUpdateButton"));
  // One tap gives one call, so the sheet that is left belongs to a living tab and is not wired to
  // both.
  EXPECT_EQ(opened, 1);
}

// The result is shown as markup, so text from the message must be escaped while the bold tags
// around the name stay real. Repeated names are bold at each place, and an empty name makes
// nothing bold: "Whole <b>" just becomes "Whole &lt;b&gt;".
TEST(InboxTitleTest, TheSendersNameIsBoldAndEverythingElseIsEscaped) {
  const struct {
    const char* message;
    const char* name;
    const char* markup;
  } cases[] = {
      {"Ann accepted, Ann!", "Ann", "<b>Ann</b> accepted, <b>Ann</b>!"},
      {"<i>Ann</i> & co", "Ann", "&lt;i&gt;<b>Ann</b>&lt;/i&gt; &amp; co"},
      {"Nobody here", "Ann", "Nobody here"},
      {"Whole <b>", "", "Whole &lt;b&gt;"},
      {"李雷 أحمد 👋", "أحمد", "李雷 <b>أحمد</b> 👋"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InboxListModel::boldName(QString::fromUtf8(c.message), QString::fromUtf8(c.name)),
              QString::fromUtf8(c.markup))
        << c.message;
  }
}

}  // namespace
}  // namespace mrv
