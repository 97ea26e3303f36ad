/*
 * Exercises the chat tab's sub-tabs from stored documents through to the rendered page: mentions,
 * friends, stores, the friends-with-activity strip, and the frame around them. A test seeds
 * documents with put() or its small wrappers, builds the logic with start(), then calls that logic
 * directly or shows ChatPage and clicks. Outside effects are recorded in lists such as opened,
 * toasts and removed, which the assertions compare. Results that arrive through live reads are
 * awaited with waitFor, while pauses run on a clock that moves only when a test advances it. The
 * friends and stores tabs read nothing useful until their sub-tab is selected, so selection comes
 * before expectations.
 */
#include <QProcess>
#include <QProcessEnvironment>
#include <cstdio>

#include "app/i18n/translator.h"
#include "app/pages/root/children/chats/chat_mentions.h"
#include "app/pages/root/children/chats/friends_tab.h"
#include "app/pages/root/children/chats/friends_with_activity.h"
#include "app/pages/root/children/chats/stores_tab.h"
#include "app/services/followed_venues_service.h"
#include "app/services/venue_cache.h"
#include "backend/jobs/job_runner.h"
#include "backend/steps/venue_steps.h"
#include "chat_tab_fixture.h"
#include "support/forwarding_store_backend.h"

namespace mrv {
namespace {

// Carries four values joined by '|' to the child process. Its mere presence also tells the parent
// test that it is running inside the peer.
constexpr auto kPeerEnv = "MAROVINE_MENTION_PEER";

// Bob's chat tab with the sub-tabs' own actions recorded.
class ChatSubTabsTest : public ChatTabTest {
 protected:
  // The recorders are installed first and more runs last, so a test can replace a recorder or hand
  // in another store without giving up the rest.
  ChatLogic& start(const std::function<void(ChatLogic::Dependencies&)>& more = {}) {
    ChatLogic& logic = registerLogic([&](ChatLogic::Dependencies& deps) {
      // Recorded as "room@message", for example "r1@m-r1"; a room without an id leaves the part
      // before '@' empty.
      deps.openRoomAt = [this](models::Room room, QString message) -> QCoro::Task<> {
        opened.append(room.id.value_or(QString()) + "@" + message);
        co_return;
      };
      deps.toast = [this](QString text) { toasts.append(text); };
      // The prefixes let one list hold rooms, profiles and venues, so a test comparing the whole
      // list also notices an unexpected opening.
      deps.openProfile = [this](QString uid) { opened.append("profile:" + uid); };
      deps.openVenue = [this](QString id) { opened.append("venue:" + id); };
      // A real write to Bob's own document, so the friends tab can read the refusal back. It only
      // adds the uid: a second call for the same person leaves the stored list as it was.
      deps.toggleActivityNotices = [this](QString uid) -> QCoro::Task<> {
        auto writing = connection->doc("users/" + bob.uid)
                           .update({{"refuse_to_get_new_activities_notification",
                                     FieldValue::arrayUnion({uid})}});
        co_await std::move(writing);
      };
      // Only records the uid. The friendship document stays, so the person's row remains and can
      // be removed again in a later round.
      deps.removeFriend = [this](QString uid) -> QCoro::Task<> {
        removed.append(uid);
        co_return;
      };
      if (more) more(deps);
    });
    return logic;
  }
  // The friends sub-tab, selected: it reads its people from then on.
  static FriendsTab& friendsOf(ChatLogic& logic) {
    logic.setSubTab(ChatLogic::Friends);
    return *logic.friends();
  }
  // For the kind "follow" the order of users carries the direction: the first follows the second.
  // {bob, carl} means Bob follows Carl, {dan, bob} that Dan follows Bob.
  void edge(const QString& id, const QStringList& users, const char* kind, int minute) {
    ArrayValue list;
    for (const QString& user : users) list.append(Value(user));
    put("friends/" + id,
        {{"users", Value(list)}, {"friendship_kind", kind}, {"created_at", at(minute)}});
  }
  // The group belongs to Bob; he is its owner and is not listed among its users.
  void group(const QString& id, const QString& name, const QStringList& users, int minute) {
    ArrayValue list;
    for (const QString& user : users) list.append(Value(user));
    put("groups/" + id,
        {{"uid", bob.uid}, {"name", name}, {"users", Value(list)}, {"created_at", at(minute)}});
  }
  // Kept in the order shown. Tests that run several rounds clear it at the start of each one, so
  // that an earlier toast cannot satisfy a later check.
  QStringList toasts;
  // One entry for each call of the removal, including a call that goes on to fail when a test's
  // replacement appends before it throws.
  QStringList removed;
};

// ---- mentions ----

TEST(MentionEntryTest, KindsAndTextsFollowTheItem) {
  // The label and text are the expected results. Most are built with tr() from the same keys as
  // the code under test, so the table holds in whichever language is active.
  struct Case {
    const char* kind;
    const char* body;
    std::optional<QString> bodyText;
    const char* sender;
    QString label;
    QString text;
  };
  // The plain text, when it is not blank, wins over the body and is put into the template for its
  // kind: "x" appears in no expected text. It is trimmed first, so " 集合 " becomes "集合", and an
  // empty sender is replaced by the "someone" fallback.
  const Case cases[] = {
      {"reply_to", "x", QStringLiteral("Thanks 🙏"), "Ann",
       tr(QStringLiteral("chatMentionKindReply")),
       tr(QStringLiteral("chatPushReplyTemplate"), {"Ann", "Thanks 🙏"})},
      {"at_all", "x", QStringLiteral(" 集合 "), "", tr(QStringLiteral("chatMentionKindAll")),
       tr(QStringLiteral("chatPushBroadcastTemplate"),
          {tr(QStringLiteral("chatMentionSomeoneFallback")), QStringLiteral("集合")})},
      // A body that already names its kind is shown as it is, when there is no plain text.
      {"mention", "Ann 回复了你：好", QStringLiteral("  "), "Ann",
       tr(QStringLiteral("chatMentionKindMention")), QStringLiteral("Ann 回复了你：好")},
      {"mention", "Ann 回复了你：好", QStringLiteral("مرحبا"), "Ann",
       tr(QStringLiteral("chatMentionKindMention")),
       tr(QStringLiteral("chatPushMentionTemplate"), {"Ann", "مرحبا"})},
  };
  for (const Case& c : cases) {
    MentionEntry entry;
    entry.kind = QString::fromLatin1(c.kind);
    // The body and sender may hold text outside Latin-1, as "Ann 回复了你：好" does; decoding them like
    // the plain ASCII kind would garble them.
    entry.body = QString::fromUtf8(c.body);
    entry.bodyText = c.bodyText;
    entry.senderUsername = QString::fromUtf8(c.sender);
    EXPECT_EQ(entry.kindLabel(), c.label) << c.kind;
    EXPECT_EQ(entry.localizedBody(), c.text) << c.kind;
  }
}

// The sheet tells "no entries" only from an answer: before the first one the list loads, and a
// refused read is a failure, not an empty list.
TEST_F(ChatSubTabsTest, MentionsLoadBeforeTheyTellOfNone) {
  struct Case {
    const char* what;
    QString uid;
    bool fails;
  };
  // The connection is signed in as Bob. His own empty list is a successful answer, while reading
  // Ann's list is refused by the access rules.
  const Case cases[] = {{"own", bob.uid, false}, {"another member's", ann.uid, true}};
  for (const Case& c : cases) {
    ChatMentions mentions({.store = connection, .uid = c.uid});
    mentions.start();
    // Checked before the event loop has had a turn, so no answer can have been delivered yet.
    EXPECT_FALSE(mentions.loaded()) << c.what;
    EXPECT_TRUE(waitFor([&] { return mentions.loaded(); })) << c.what;
    // Both cases end up loaded with an empty list. Only the error text tells a refusal from having
    // no mentions.
    EXPECT_EQ(!mentions.errorText().isEmpty(), c.fails) << c.what;
    EXPECT_TRUE(mentions.entryList().isEmpty()) << c.what;
  }
}

// Four items give four entries but two unread ones: m-r1 and i2 count for r1, i3 has no room to
// count under, and i4 is already read. Opening m-r1 must bring the count to 1 in the mentions and
// in the room's row alike.
TEST_F(ChatSubTabsTest, UnreadMentionsCountPerRoomAndOpeningOneMarksItReadAndOpensTheRoom) {
  room("r1", ann.uid, 10, ann.uid, "@Bob look");
  // Writes the room with a title, which is the name the mentions resolve for it further down.
  put("rooms/r1", {{"owner_id", bob.uid},
                   {"participants", Value::array({bob.uid, ann.uid})},
                   {"created_at", at(0)},
                   {"updated_at", at(10)},
                   {"deleted_at", nullptr},
                   {"last_message_id", "m-r1"},
                   {"title", "Climbing 🧗"}});
  // Fields in extra replace the defaults, so i4 can be read and m-r1 can be newer than the default
  // minute 20.
  const auto item = [&](const QString& id, const MapValue& extra) {
    MapValue data{{"kind", "mention"},
                  {"sender_username", "Ann"},
                  {"body", "hi"},
                  {"read", false},
                  {"created_at", at(20)}};
    for (const auto& [key, value] : extra) data.insert(key, value);
    put("user_mentions/" + bob.uid + "/items/" + id, data);
  };
  item("m-r1", {{"message_id", "m-r1"}, {"room_id", "r1"}, {"created_at", at(30)}});
  item("i2", {{"room_id", "r1"}, {"kind", "reply"}, {"created_at", at(25)}});
  item("i3", {});  // no room: in the sheet, counted nowhere
  item("i4", {{"room_id", "r1"}, {"read", true}});
  ChatLogic& logic = start();
  ChatMentions& mentions = *logic.mentions();
  // The list and the unread count are awaited separately, and both must have settled before the
  // order and the per-room numbers are compared.
  ASSERT_TRUE(waitFor([&] { return mentions.entryList().size() == 4; }));
  ASSERT_TRUE(waitFor([&] { return mentions.unreadCount() == 2; }));
  EXPECT_EQ(mentions.unreadByRoom().value("r1"), 2);
  // Newest first: m-r1 at minute 30, i2 at 25, then the two items at 20. Nothing is asserted about
  // the order of that tied pair.
  EXPECT_EQ(mentions.entryList().front().messageId, "m-r1");
  // An item without message id goes by its own id.
  EXPECT_EQ(mentions.entryList()[1].messageId, "i2")
      << mentions.entryList()[1].itemId.toStdString();
  ASSERT_TRUE(waitFor([&] { return logic.chats()->rowCount() == 1; }));
  // The room list takes its badge from the same mentions, so its row must agree with unreadByRoom.
  EXPECT_EQ(logic.chats()->index(0, 0).data(ChatListModel::MentionCountRole).toInt(), 2);

  // Room names are looked up by a task of their own; it has to finish before roomNameFor can be
  // expected to answer with the title.
  run(mentions.resolveRoomNamesTask(mentions.entryList()));
  EXPECT_EQ(mentions.roomNameFor(mentions.entryList().front()), QStringLiteral("Climbing 🧗"));
  // Opening hands over the message id along with the room, so the room can open at the mention.
  // Only this entry becomes read: i2, in the same room, keeps the count at 1.
  run(mentions.openEntry(mentions.entryList().front()));
  EXPECT_EQ(opened, QStringList{"r1@m-r1"});
  ASSERT_TRUE(waitFor([&] { return mentions.unreadCount() == 1; }));
  EXPECT_TRUE(waitFor([&] {
    return logic.chats()->index(0, 0).data(ChatListModel::MentionCountRole).toInt() == 1;
  }));
}

// Ann's app in another process: it names Bob in their room, and its backend job writes his
// mention. Started by the test below.
TEST_F(ChatSubTabsTest, DISABLED_MentioningPeer) {
  // The parts come in the order in which the parent joins them. A '|' inside one of the values
  // would shift the rest and fail the size check.
  const QStringList peer = qEnvironmentVariable(kPeerEnv).split(QLatin1Char('|'));
  // Run by hand without the variable, the test stops here instead of reaching for parts that are
  // not there.
  ASSERT_EQ(peer.size(), 4);  // backend file, Ann's uid and token, Bob's uid
  // The peer acts as Ann under the built-in access rules, so her message is written only if those
  // rules let her write it.
  const platform::Caller caller{peer[1], peer[2]};
  // Opens the backend file the parent is using. That file is the only link between the two
  // processes once the peer runs.
  DocumentStore annStore(std::make_shared<backend::SqliteBackend>(
      peer[0], std::make_shared<platform::FixedCallerIdentity>(caller),
      backend::AccessRules::builtIn()));
  // The jobs follow what is written after they first run.
  backend::JobRunner jobs(peer[0]);
  run(jobs.runOnce());
  std::puts("ready");
  std::fflush(stdout);
  // The id "named" matters beyond this process: the parent looks for the row mentionRow_named in
  // its mentions sheet.
  run(annStore.doc("rooms/r1/messages/named")
          .set({{"sender_id", caller.uid},
                {"type", "text"},
                {"content", "@Bob 你好 👋"},
                {"status", "sent"},
                {"mention_uids", Value::array({peer[3]})},
                {"created_at", FieldValue::serverTimestamp()}}));
  // The job passes run here, in the peer, so the parent process has no part in creating the
  // mention; it only has to notice it.
  run(jobs.runOnce());
  run(jobs.runOnce());
  std::puts("sent");
  std::fflush(stdout);
}

TEST_F(ChatSubTabsTest, AMentionInOneProcessLightsTheMentionBadgeInTheOther) {
  // Keeps a peer from starting a peer of its own, should its filter ever be widened to include
  // this test.
  if (qEnvironmentVariableIsSet(kPeerEnv)) GTEST_SKIP() << "in the peer process";
  room("r1", ann.uid, 10, ann.uid, "Hi");
  start();
  show("ChatPage { width: 430; height: 880 }");
  QQuickItem* badge = test::findItem(harness->root(), QStringLiteral("chatMentionsBadge"));
  ASSERT_NE(badge, nullptr);
  // The badge item exists from the start and is merely hidden, so the pointer taken above can be
  // used for the later check too.
  EXPECT_FALSE(badge->isVisible());
  QProcess annsApp;
  auto env = QProcessEnvironment::systemEnvironment();
  // The order must match the indexes the peer test uses: file, Ann's uid, Ann's token, Bob's uid.
  env.insert(QString::fromLatin1(kPeerEnv),
             QStringList{workspace.backendFile(), ann.uid, ann.idToken, bob.uid}.join('|'));
  annsApp.setProcessEnvironment(env);
  // Only the peer's error stream appears in this run's output. Its standard output stays with the
  // QProcess.
  annsApp.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // Starts this same test binary again, limited to the one disabled test. Without the first flag
  // the filter would match the test and still not run it.
  annsApp.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests",
                 "--gtest_filter=ChatSubTabsTest.DISABLED_MentioningPeer"});
  // Waiting for the process does not run this thread's event loop. The badge therefore gets its
  // chance to change in the next wait, after the peer has written everything.
  EXPECT_TRUE(annsApp.waitForFinished(30000));
  EXPECT_EQ(annsApp.exitCode(), 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return badge->isVisible(); }, 10000));
  harness->click(test::findItem(harness->root(), QStringLiteral("chatMentionsButton")));
  ASSERT_TRUE(waitFor([&] {
    // The sheet lies on the window's overlay, beside the page.
    return test::findItem(harness->window().contentItem(), QStringLiteral("mentionRow_named")) !=
           nullptr;
  }));
  grabBoth(QStringLiteral("mentions_sheet"));
  // Escape closes it, as it closes the other sheets.
  harness->pressKey(Qt::Key_Escape);
  // The sheet may destroy its rows or merely hide them on closing; either counts as closed.
  EXPECT_TRUE(waitFor([&] {
    QQuickItem* row = test::findItem(harness->window().contentItem(), "mentionRow_named");
    return !row || !row->isVisible();
  }));
}

// ---- friends ----

TEST(FriendEdgeViewTest, ChipsAndTheSelectionThatShowsARow) {
  // memberFollows and followsMember are both false for a mutual friendship. At most one of them is
  // true in these cases.
  struct Case {
    const char* what;
    bool memberFollows;
    bool followsMember;
    QStringList groups;
    QStringList chips;
    QStringList shownUnder;  // of: "", all, ungrouped, following, follower, g1, g2
  };
  // "ungrouped" is the chip of a plain friend without groups; a person followed by the member gets
  // "following" and not "ungrouped", although in no group either. An empty selection and "all"
  // show each of the three people.
  const Case cases[] = {
      {"a friend in no group", false, false, {}, {"ungrouped"}, {"", "all", "ungrouped"}},
      {"a follower in two groups",
       false,
       true,
       {"g1", "g2"},
       {"follower", "g1", "g2"},
       {"", "all", "follower", "g1", "g2"}},
      {"someone the member follows", true, false, {}, {"following"}, {"", "all", "following"}},
  };
  // The loop collects matches in this order, so each shownUnder list has to be written in the same
  // order to compare equal.
  const QStringList selections{"", "all", "ungrouped", "following", "follower", "g1", "g2"};
  for (const Case& c : cases) {
    const QStringList chips = FriendEdgeView::chips(c.memberFollows, c.followsMember, c.groups);
    EXPECT_EQ(chips, c.chips) << c.what;
    QStringList shown;
    for (const QString& selected : selections) {
      if (FriendEdgeView::visibleFor(c.memberFollows, c.followsMember, chips, selected))
        shown.append(selected);
    }
    EXPECT_EQ(shown, c.shownUnder) << c.what;
  }
}

// Leading blanks are skipped and the case is kept. The thumb with its skin tone is two code
// points, or four UTF-16 units, yet counts as one character; cutting at the first unit would leave
// half a surrogate pair. A blank name gives "?".
TEST(FaceInitialTest, TheFirstCharacterWholeWithItsCase) {
  EXPECT_EQ(faceInitialOf(QStringLiteral("  ann")), "a");
  EXPECT_EQ(faceInitialOf(QStringLiteral("👍🏽 Bo")), "👍🏽");
  EXPECT_EQ(faceInitialOf(QStringLiteral("   ")), "?");
}

// With Ann and Dan in g1, the expected counts are 1 for following (Carl), 1 for follower (Dan) and
// 2 for g1. The ungrouped count is 1, and Carl is the only one of the three outside the group.
TEST_F(ChatSubTabsTest, TheFriendsHeaderCountsThePeopleUnderTheSelectedChip) {
  const QString dan = QStringLiteral("dan-uid");
  edge("e1", {bob.uid, ann.uid}, "friend", 1);   // a friendship
  edge("e2", {bob.uid, carl.uid}, "follow", 2);  // Bob follows Carl
  edge("e3", {dan, bob.uid}, "follow", 3);       // Dan follows Bob
  put("users/" + dan, {{"username", "Dan 🐉"}});
  group("g1", "Climbers", {ann.uid, dan}, 1);
  ChatLogic& logic = start();
  FriendsTab& tab = friendsOf(logic);
  // The edges and the groups arrive through separate reads, so both are awaited before a chip is
  // touched.
  ASSERT_TRUE(waitFor([&] { return tab.friendsCount() == 3 && tab.groupIds().size() == 1; }));
  // The header shows "--" in place of a number while no chip is selected.
  EXPECT_EQ(tab.groupCountText(), "--");
  struct Step {
    const char* chip;
    QString count;
  };
  for (const Step& step :
       {Step{"following", "1"}, Step{"follower", "1"}, Step{"g1", "2"}, Step{"ungrouped", "1"}}) {
    // Selecting another chip replaces the current one, which is why the loop never clears the
    // selection between steps.
    tab.toggleGroupSelection(QString::fromLatin1(step.chip));
    EXPECT_TRUE(waitFor([&] { return tab.groupCountText() == step.count; }))
        << step.chip << " " << tab.groupCountText().toStdString();
  }
  // The selected chip again: nothing is selected, and the header counts every edge.
  tab.toggleGroupSelection(QStringLiteral("ungrouped"));
  EXPECT_TRUE(waitFor([&] { return tab.groupCountText() == "--"; }));
  // Cleared means an empty id, not the id "all".
  EXPECT_EQ(tab.selectedId(), QString());
}

// A blank name is refused both by the check, which returns the message to show, and by the task,
// which returns false. An accepted name is stored with its outer spaces: " 山 friends " comes back
// unchanged.
TEST_F(ChatSubTabsTest, AGroupIsRenamedAsTypedAndDeletedOnlyWithAName) {
  group("g1", "Climbers", {ann.uid}, 1);
  ChatLogic& logic = start();
  FriendsTab& tab = friendsOf(logic);
  ASSERT_TRUE(waitFor([&] { return tab.groupIds() == QStringList{"g1"}; }));
  tab.toggleGroupSelection("g1");
  EXPECT_TRUE(tab.groupSelected());
  EXPECT_EQ(tab.checkGroupName("   "), tr(QStringLiteral("groupNameIsRequired")));
  EXPECT_FALSE(run(tab.renameSelectedGroupTask("   ")));
  EXPECT_TRUE(run(tab.renameSelectedGroupTask(" 山 friends ")));
  EXPECT_EQ(run(store.doc("groups/g1").get()).data().value("name"), Value(" 山 friends "));
  // Read without a wait: once the task has returned, the new name must already be in the tab's own
  // state.
  EXPECT_EQ(tab.selectedName(), " 山 friends ");
  EXPECT_TRUE(run(tab.deleteSelectedGroupTask()));
  EXPECT_FALSE(run(store.doc("groups/g1").get()).exists());
  // Deleting clears the selection and the header by the time the task ends. The list of chips
  // follows a live read instead, so only that check waits.
  EXPECT_EQ(tab.selectedId(), QString());
  EXPECT_EQ(tab.groupCountText(), "--");
  EXPECT_TRUE(waitFor([&] { return tab.groupIds().isEmpty(); }));
}

// The order under test is write, busy bell with a pause, toast, then the refusal read back from
// Bob's document.
TEST_F(ChatSubTabsTest, TheBellRingsItsToastAfterThePauseAndTurnsOnceReadBack) {
  put("users/" + bob.uid, {{"username", "Bob"}});
  edge("e1", {bob.uid, ann.uid}, "friend", 1);
  ChatLogic& logic = start();
  FriendsTab& tab = friendsOf(logic);
  auto& rows = tab.friendList();
  ASSERT_TRUE(waitFor([&] { return rows.rowCount() == 1; }));
  const auto role = [&](int r) { return rows.index(0).data(r).toBool(); };
  // The task is started but not waited for, since it cannot finish until the clock below has been
  // advanced.
  auto toggling = tab.toggleBellTask(ann.uid);
  // The bell turns busy only after the write, when the pause begins. Advancing the clock before
  // this point could come too early to end the pause, and the task would then not finish.
  ASSERT_TRUE(waitFor([&] { return role(FriendListModel::BellBusyRole); }));
  EXPECT_TRUE(toasts.isEmpty());
  m_clock.advance(FriendsTab::kBellPause);
  run(std::move(toggling));
  EXPECT_EQ(toasts, QStringList{tr(QStringLiteral("newActivityNotificationOff"))});
  EXPECT_FALSE(role(FriendListModel::BellBusyRole));
  // The toast and the busy flag are settled by the task itself, but the refused state comes from a
  // live read of the user document, hence the wait.
  EXPECT_TRUE(waitFor([&] { return role(FriendListModel::RefusedRole); }));
}

// A follower's removal shows its ring while it runs and a toast once done; a failure clears the
// ring and shows nothing. The long press's removal never shows either.
TEST_F(ChatSubTabsTest, RemovingAFollowerRingsWhileItRunsAndTellsOnlyWhenDone) {
  const QString dan = QStringLiteral("dan-uid");
  put("users/" + dan, {{"username", "Dan"}});
  edge("e1", {dan, bob.uid}, "follow", 1);
  bool fail = false;
  bool ringWhileRemoving = false;
  // The replaced dependency needs the tab, yet the tab exists only once the logic has been built.
  // The pointer is filled in before the first removal runs.
  FriendsTab* tab = nullptr;
  ChatLogic& logic = start([&](ChatLogic::Dependencies& deps) {
    deps.removeFriend = [&](QString uid) -> QCoro::Task<> {
      removed.append(uid);
      // Reads the flag from inside the dependency, the one moment at which the removal is
      // certainly under way.
      ringWhileRemoving = tab->friendList().index(0).data(FriendListModel::RemovingRole).toBool();
      if (fail) throw Error(errc::kUnavailable, QStringLiteral("offline"));
      co_return;
    };
  });
  tab = &friendsOf(logic);
  ASSERT_TRUE(waitFor([&] { return tab->friendList().rowCount() == 1; }));
  // The middle case pairs a follower with a failure, so the ring must have been shown and then
  // cleared without a toast. The last one goes by the long-press path, where not even success is
  // announced.
  const struct {
    bool follower;
    bool fails;
    QStringList toasts;
  } cases[] = {
      {true, false, {tr(QStringLiteral("removeFollowerSuccessToast"))}},
      {true, true, {}},
      {false, false, {}},
  };
  for (const auto& c : cases) {
    fail = c.fails;
    toasts.clear();
    ringWhileRemoving = false;
    if (c.fails) {
      // The task passes the error on to its caller after tidying up the row; it does not swallow
      // it.
      EXPECT_THROW(run(tab->removeFriendTask(dan, c.follower)), Error);
    } else {
      run(tab->removeFriendTask(dan, c.follower));
    }
    // The ring depends only on the kind of removal, not on its outcome: it shows in both follower
    // cases and not in the third.
    EXPECT_EQ(ringWhileRemoving, c.follower);
    EXPECT_FALSE(tab->friendList().index(0).data(FriendListModel::RemovingRole).toBool());
    EXPECT_EQ(toasts, c.toasts) << c.follower << c.fails;
  }
  // The failing round is in the list as well, because the uid is appended before the error is
  // thrown.
  EXPECT_EQ(removed, QStringList({dan, dan, dan}));
}

// The tab closing while the bell's switch is written, or during the pause after it, still
// leaves the toast to show once the pause is over.
TEST_F(ChatSubTabsTest, TheBellsToastStillShowsWhenTheTabWentDuringTheWriteOrThePause) {
  put("users/" + bob.uid, {{"username", "Bob"}});
  edge("e1", {bob.uid, ann.uid}, "friend", 1);
  // The second round switches the notices back on.
  const struct {
    // Chooses when the tab goes: before the write has ended, or after it, with the pause already
    // running.
    bool duringWrite;
    const char* toast;
  } cases[] = {{true, "newActivityNotificationOff"}, {false, "newActivityNotificationOn"}};
  for (const auto& [duringWrite, toast] : cases) {
    toasts.clear();
    // Each round needs new logic, since the previous one was taken out of the registry. What
    // carries over is Bob's document, now holding Ann's uid, and that is why the second toast says
    // "on".
    ChatLogic& logic = start();
    FriendsTab& tab = friendsOf(logic);
    ASSERT_TRUE(waitFor([&] { return tab.friendList().rowCount() == 1; }));
    const auto busy = [&] {
      return tab.friendList().index(0).data(FriendListModel::BellBusyRole).toBool();
    };
    auto toggling = tab.toggleBellTask(ann.uid);
    if (duringWrite) {
      // No event loop turn lies between starting the task and this check, so a bell that is not
      // busy means the pause has not begun.
      ASSERT_FALSE(busy()) << "the write is still under way";
    } else {
      ASSERT_TRUE(waitFor(busy));
    }
    // After this, logic, tab and the busy lambda may refer to destroyed objects and must not be
    // used. Only the task and the recorded toasts are looked at from here on.
    ServiceRegistry::instance().remove<ChatLogic>();
    // The write ends (if it had not) and the pause on the clock follows it.
    EXPECT_TRUE(waitFor([&] {
      // Advances on each poll rather than once: in the first round the pause starts only when the
      // write ends, and a single advance made before that would end nothing.
      m_clock.advance(FriendsTab::kBellPause);
      return !toasts.isEmpty();
    })) << duringWrite;
    // The task must still run to its end without its tab, and must leave exactly one toast behind.
    run(std::move(toggling));
    EXPECT_EQ(toasts, QStringList{tr(QString::fromLatin1(toast))}) << duringWrite;
  }
}

TEST_F(ChatSubTabsTest, TheFriendsPageEmptyAndFilled) {
  start();
  show("ChatPage { width: 430; height: 880 }");
  harness->click(test::findItem(harness->root(), QStringLiteral("chatSubTab2")));
  // The item is looked up inside the wait because the page may create it only after the tap; a
  // pointer taken earlier could be null.
  ASSERT_TRUE(waitFor([&] {
    QQuickItem* empty = test::findItem(harness->root(), QStringLiteral("friendsEmpty"));
    return empty && empty->isVisible();
  }));
  grabBoth(QStringLiteral("friends_empty"));

  const QString dan = QStringLiteral("dan-uid");
  // The name mixes right-to-left and left-to-right text, so the pictures taken below cover both
  // directions in one row.
  put("users/" + dan, {{"username", "دان Dan"}});
  edge("e1", {bob.uid, ann.uid}, "friend", 1);
  edge("e2", {dan, bob.uid}, "follow", 3);
  edge("e3", {bob.uid, carl.uid}, "follow", 2);
  group("g1", "Climbers 🧗", {ann.uid, dan}, 1);
  // The documents are added while the page is open. The rows and the chip must appear by
  // themselves, without the sub-tab being chosen again.
  ASSERT_TRUE(waitFor([&] {
    QQuickItem* row = test::findItem(harness->root(), "friendRow_" + dan);
    return row && row->isVisible() && test::findItem(harness->root(), "groupChip_g1");
  }));
  // A follower has the remove button; a friend does not.
  EXPECT_TRUE(test::findItem(test::findItem(harness->root(), "friendRow_" + dan),
                             QStringLiteral("removeFollower"))
                  ->isVisible());
  EXPECT_FALSE(test::findItem(test::findItem(harness->root(), "friendRow_" + ann.uid),
                              QStringLiteral("removeFollower"))
                   ->isVisible());
  harness->click(test::findItem(harness->root(), QStringLiteral("groupChip_g1")));
  // Carl is not in g1. His row is hidden rather than destroyed, which is what allows the lookup to
  // be used here without a null check.
  ASSERT_TRUE(waitFor(
      [&] { return !test::findItem(harness->root(), "friendRow_" + carl.uid)->isVisible(); }));
  grabBoth(QStringLiteral("friends_group"));

  // A long press offers the removal in a sheet; its entry asks before anything is removed.
  QQuickItem* row = test::findItem(harness->root(), "friendRow_" + dan);
  // The right mouse button stands in for the long press. It is aimed at the middle of the row in
  // scene coordinates, wherever the row has been laid out.
  QTest::mouseClick(&harness->window(), Qt::RightButton, {},
                    row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
  QQuickItem* entry = nullptr;
  ASSERT_TRUE(waitFor([&] {
    entry = test::findItem(harness->window().contentItem(), QStringLiteral("friendMenuRemove"));
    // A sheet that is still opening can be visible with no height yet, and a click on it would
    // miss. The wait therefore asks for both.
    return entry && entry->isVisible() && entry->height() > 0;
  }));
  grabBoth(QStringLiteral("friends_remove_sheet"));
  harness->click(entry);
  QQuickItem* yes = nullptr;
  ASSERT_TRUE(waitFor([&] {
    yes = test::findItem(harness->window().contentItem(), QStringLiteral("friendConfirmYes"));
    return yes && yes->isVisible();
  }));
  harness->click(yes);
  // Exactly one removal, and only after the confirmation; choosing the sheet's entry alone must
  // not trigger it.
  EXPECT_TRUE(waitFor([&] { return removed == QStringList{dan}; }));
  EXPECT_TRUE(toasts.isEmpty()) << "no toast from the sheet";
}

// Carl's profile cannot be read: his row is the error card. Dan keeps his profile from Bob, so the
// rules give Bob nothing of it: his row takes no space. A chip selected and tapped again clears the
// filter and every readable row and the card come back.
TEST_F(ChatSubTabsTest, AnUnreadableProfileShowsTheCardAWithheldOneNothingAndAClearedChipAll) {
  const QString dan = QStringLiteral("dan-uid");
  put("users/" + dan, {{"username", "Dan"}, {"hidden_from_search_uids", Value::array({bob.uid})}});
  edge("e1", {bob.uid, ann.uid}, "friend", 1);
  edge("e2", {dan, bob.uid}, "follow", 2);
  edge("e3", {bob.uid, carl.uid}, "friend", 3);
  group("g1", "Climbers 🧗", {ann.uid}, 1);
  // Wraps Bob's ordinary backend so that the one document, Carl's profile, cannot be read. Only
  // the logic uses this store, so seeding through put() is unaffected.
  auto reach = std::make_shared<DocumentStore>(std::make_shared<test::UnreadableDocument>(
      std::make_shared<backend::SqliteBackend>(workspace.backendFile(),
                                               std::make_shared<platform::FixedCallerIdentity>(bob),
                                               backend::AccessRules::builtIn()),
      "users/" + carl.uid));
  ChatLogic& logic = start([&](ChatLogic::Dependencies& deps) { deps.store = reach; });
  show("ChatPage { width: 430; height: 880 }");
  harness->click(test::findItem(harness->root(), QStringLiteral("chatSubTab2")));
  // Looks the row up again on each call, because a selection may rebuild the items and leave an
  // older pointer dangling.
  const auto row = [&](const QString& uid) {
    return test::findItem(harness->root(), "friendRow_" + uid);
  };
  // A loaded error card is not enough by itself: Carl's row must also be visible and take up
  // space, in contrast to Dan's.
  const auto card = [&] {
    QQuickItem* failure = test::findItem(row(carl.uid), QStringLiteral("friendRowError"));
    return failure && failure->property("status").toInt() == 1 /* Loader.Ready */ &&
           row(carl.uid)->isVisible() && row(carl.uid)->height() > 0;
  };
  ASSERT_TRUE(waitFor([&] { return row(ann.uid) && row(ann.uid)->isVisible() && card(); }));
  // Dan's row item exists although nothing of it shows. This check also protects the pointer uses
  // that follow.
  ASSERT_TRUE(row(dan));
  EXPECT_TRUE(waitFor([&] { return !row(dan)->isVisible() && row(dan)->height() == 0; }));
  grabBoth(QStringLiteral("friends_unreadable_profile"));

  // The chips are drawn anew for each selection.
  const auto chip = [&] { return test::findItem(harness->root(), QStringLiteral("groupChip_g1")); };
  harness->click(chip());
  // The group holds only Ann, so the filter applies to the error card just as it does to readable
  // rows.
  ASSERT_TRUE(waitFor([&] { return !row(carl.uid)->isVisible(); }));
  EXPECT_EQ(logic.friends()->selectedId(), "g1");
  harness->click(chip());
  EXPECT_TRUE(waitFor([&] { return card() && row(ann.uid)->isVisible(); }));
  EXPECT_EQ(logic.friends()->selectedId(), QString());
  // Clearing the filter must not bring back a withheld person: with no chip selected, Dan's row
  // would otherwise be the first to reappear by mistake.
  EXPECT_FALSE(row(dan)->isVisible());
  EXPECT_TRUE(waitFor([&] { return logic.friends()->groupCountText() == "--"; }));
}

// ---- stores ----

TEST(VenueActivityRulesTest, RecencyViewKeyAndWhatCounts) {
  // Timestamps are built from microseconds, so whole seconds are multiplied by a million.
  const auto stamp = [](qint64 seconds) {
    return Value(Timestamp::fromMicros(seconds * 1'000'000));
  };
  // 2025-12-15 12:00:00 UTC.
  const MapValue weekly{{"weekly_repeat", true},
                        {"recurrence_republished_at", stamp(1765800000)},
                        {"started_at", stamp(1765000000)},
                        {"state", "scheduled"}};
  // A weekly activity is viewed per occurrence: the key is the id, '@' and the republishing time
  // in seconds. After the next republishing the key differs, and the activity counts as unviewed
  // again. Without weekly_repeat the id alone is the key.
  EXPECT_EQ(VenueActivityRules::viewKey("a1", weekly), "a1@1765800000");
  EXPECT_EQ(VenueActivityRules::viewKey("a1", {{"started_at", stamp(5)}}), "a1");
  // A started_at that is not a timestamp is passed over and created_at is used instead: 7 seconds
  // are 7'000'000 microseconds. With neither field the result is 0.
  EXPECT_EQ(VenueActivityRules::recencyMicros({{"created_at", stamp(7)}, {"started_at", "soon"}}),
            7'000'000);
  EXPECT_EQ(VenueActivityRules::recencyMicros({}), 0);
  // A deleted_at that is present but null means not deleted; only a real timestamp takes the
  // activity out. A missing deleted_at does not help a finished one.
  EXPECT_TRUE(VenueActivityRules::isActive({{"state", "scheduled"}, {"deleted_at", nullptr}}));
  EXPECT_FALSE(VenueActivityRules::isActive({{"state", "scheduled"}, {"deleted_at", stamp(1)}}));
  EXPECT_FALSE(VenueActivityRules::isActive({{"state", "finished"}}));
}

// Adds what the stores tab needs on top of the chat fixture: backend functions hosted in this
// process and called as Bob, and a registered service for the venues he follows. Tests write
// venues, activities and Bob's lists first and then call startStores().
class StoresTabTest : public ChatSubTabsTest {
 protected:
  // The base must be set up first, because the store, the connection and the workspace used below
  // come from it.
  void SetUp() override {
    ChatSubTabsTest::SetUp();
    steps = std::make_shared<backend::FunctionHost>(
        store, nullptr, std::make_shared<backend::EmbeddedAuth>(workspace.backendFile()));
    backend::registerVenueSteps(*steps);
    functions = std::make_shared<platform::functions::CallableFunctions>(
        steps, std::make_shared<platform::FixedCallerIdentity>(bob));
    // The registry holds the service and the fixture keeps only a plain pointer to it. The uid is
    // captured by value, so the callback does not depend on the fixture object.
    followed = &ServiceRegistry::instance().put(
        std::make_shared<FollowedStoresService>(FollowedStoresService::Dependencies{
            .store = connection, .signedInUid = [uid = bob.uid] { return std::optional(uid); }}),
        PutOptions{.permanent = true});
  }
  // Published and created by Carl unless extra says otherwise; fields in extra replace the
  // defaults.
  void venue(const QString& id, const QString& name, const MapValue& extra = {}) {
    MapValue data{{"display_name", name}, {"published", true}, {"created_by_uid", carl.uid}};
    for (const auto& [key, value] : extra) data.insert(key, value);
    put("commercial_presences/" + id, data);
  }
  // Open to everyone and tied to one venue by default. The minute sets the creation time and
  // thereby the order in the strip; the start lies 100 minutes later.
  void activity(const QString& id, const QString& venueId, int minute, const MapValue& extra = {}) {
    MapValue data{{"uid", carl.uid},
                  {"name", "Tasting " + id},
                  {"state", "scheduled"},
                  {"presence_ids", Value::array({venueId})},
                  {"groups", Value::array({"all"})},
                  {"allow_strangers_to_see", true},
                  {"created_at", at(minute)},
                  {"started_at", at(minute + 100)}};
    for (const auto& [key, value] : extra) data.insert(key, value);
    put("activities/" + id, data);
  }
  // Writes Bob's document with all three id lists, so a list not passed is stored as empty rather
  // than left out.
  void member(const QStringList& followedIds, const QStringList& muted = {},
              const QStringList& viewed = {}) {
    const auto array = [](const QStringList& ids) {
      ArrayValue list;
      for (const QString& id : ids) list.append(Value(id));
      return Value(list);
    };
    put("users/" + bob.uid, {{"username", "Bob"},
                             {"followed_commercial_presence_ids", array(followedIds)},
                             {"refuse_commercial_presence_activity_ids", array(muted)},
                             {"viewed_commercial_presence_activity_ids", array(viewed)}});
  }
  static QStringList ids(const QVariantList& list) {
    QStringList out;
    for (const QVariant& item : list) out.append(item.toMap().value("id").toString());
    return out;
  }
  ChatLogic& startStores() {
    return start([this](ChatLogic::Dependencies& deps) {
      // Asks the hosted venueInvitations function, so the ids come from the registered backend
      // steps and not from a fixed list. The shared pointer is captured by value to keep the
      // caller alive as long as this callback.
      deps.venueActivityIds = [f = functions](QString venueId) -> QCoro::Task<QStringList> {
        QVariantMap payload;
        payload.insert(QStringLiteral("presence_id"), venueId);
        auto asking = f->call(QStringLiteral("venueInvitations"), payload);
        const QVariant answer = co_await std::move(asking);
        // An answer without ids turns into an empty list, not an error.
        co_return answer.toMap().value(QStringLiteral("ids")).toStringList();
      };
    });
  }
  std::shared_ptr<backend::FunctionHost> steps;
  std::shared_ptr<platform::functions::CallableFunctions> functions;
  // Not owned here; valid as long as the registry keeps the service.
  FollowedStoresService* followed = nullptr;
};

// v1 leads with new1 (minute 20) and v3 follows with auto3 (minute 5), which is linked only
// through auto_activity_id, its presence_ids being empty. v2 is muted, v4's only activity is
// deleted, and "missing" has no document. The strip is therefore v1, v3.
TEST_F(StoresTabTest, TheStripShowsEachUnmutedVenueOnceForItsNewestUnviewedActivity) {
  put("users/" + carl.uid, {{"username", "Carl"}, {"is_verified", true}});
  venue("v1", "Café Ünï");
  venue("v2", "Muted bar");
  venue("v3", "Tea house 茶", {{"auto_activity_id", "auto3"}});
  venue("v4", "Closed");
  activity("old1", "v1", 10);
  activity("new1", "v1", 20);
  activity("m2", "v2", 30);
  activity("auto3", "v3", 5, {{"presence_ids", Value::array({})}});
  activity("gone4", "v4", 40, {{"deleted_at", at(41)}});
  member({"v1", "v2", "v3", "v4", "missing"}, {"v2"});
  ChatLogic& logic = startStores();
  StoresTab& tab = *logic.stores();
  // Merely building the logic must not activate the tab; that happens when the sub-tab is
  // selected.
  EXPECT_FALSE(tab.activated());
  logic.setSubTab(ChatLogic::Stores);
  ASSERT_TRUE(waitFor([&] { return !tab.hitsLoading() && !tab.loading(); }));
  EXPECT_EQ(ids(tab.hits()), (QStringList{"v1", "v3"}));
  // A venue without a document is neither listed nor counted.
  EXPECT_EQ(ids(tab.venues()).size(), 4);
  // Kept only for the failure message below.
  const int reads = tab.venueReads();
  // A tap opens the venue and marks its shown activity as viewed. v1 then stands for old1 at
  // minute 10, which is still newer than v3's at 5, so the order does not change.
  run(tab.tapHitTask(0));
  EXPECT_EQ(opened, QStringList{"venue:v1"});
  EXPECT_EQ(ids(tab.hits()), (QStringList{"v1", "v3"}));  // now for old1
  // Only the followed venue without a document is read again.
  EXPECT_EQ(tab.venueReads(), 1) << "read " << reads << " venues the first time";
  // This tap views old1, the last of v1's activities, so v1 leaves the strip and index 0 in the
  // next tap is v3.
  run(tab.tapHitTask(0));
  run(tab.tapHitTask(0));
  EXPECT_EQ(ids(tab.hits()), QStringList{});
}

TEST_F(StoresTabTest, TheBellMutesOnceAndUnfollowingTheLastVenueEmptiesTheList) {
  // The blank address is passed over in favour of the headquarters, which is shown trimmed as
  // "Lisbon".
  venue("v1", "Café", {{"address", "   "}, {"headquarters", " Lisbon "}});
  member({"v1"});
  ChatLogic& logic = startStores();
  StoresTab& tab = *logic.stores();
  logic.setSubTab(ChatLogic::Stores);
  ASSERT_TRUE(waitFor([&] { return !tab.loading() && tab.venues().size() == 1; }));
  EXPECT_EQ(tab.venues()[0].toMap().value("subtitle"), "Lisbon");
  // Both tasks are started before either has finished. If the second were not ignored, it would
  // undo the first: the venue would end up unmuted and two toasts would be recorded.
  auto first = tab.toggleMuteTask("v1");
  auto second = tab.toggleMuteTask("v1");  // while the first runs: nothing
  run(std::move(first));
  run(std::move(second));
  EXPECT_TRUE(followed->isMuted("v1"));
  EXPECT_EQ(toasts, QStringList{tr(QStringLiteral("newActivityNotificationOff"))});
  EXPECT_TRUE(tab.venues()[0].toMap().value("muted").toBool());
  run(tab.unfollowTask("v1"));
  // Going from one followed venue to none must empty the list, rather than leave the last rows
  // standing.
  EXPECT_TRUE(waitFor([&] { return tab.venues().isEmpty(); }));
  EXPECT_EQ(toasts.last(), tr(QStringLiteral("storeUnfollowedToast")));
}

TEST_F(StoresTabTest, TheStoresPageEmptyAndFilled) {
  put("users/" + carl.uid, {{"username", "Carl"}, {"is_verified", true}});
  member({});
  ChatLogic& logic = startStores();
  show("ChatPage { width: 430; height: 880 }");
  harness->click(test::findItem(harness->root(), QStringLiteral("chatSubTab3")));
  ASSERT_TRUE(waitFor([&] {
    QQuickItem* empty = test::findItem(harness->root(), QStringLiteral("storesEmpty"));
    return empty && empty->isVisible();
  }));
  const auto headingShown = [&] {
    QQuickItem* heading = test::findItem(harness->root(), QStringLiteral("storesStripHeading"));
    return heading && heading->isVisible();
  };
  EXPECT_FALSE(headingShown()) << "a heading over an empty strip";
  grabBoth(QStringLiteral("stores_empty"));
  venue("v1", "Café Ünï", {{"address", "Rua Augusta 1, Lisboa"}, {"iso_country_code", "PT"}});
  venue("v2", "كافيه النخيل", {{"headquarters", "Dubai"}});
  activity("a1", "v1", 20);
  run(followed->follow("v1"));
  run(followed->follow("v2"));
  run(followed->toggleMute("v2"));
  // The activity was written directly to the store, so the strip is asked to load again instead of
  // being expected to notice it.
  run(logic.stores()->refreshTask());
  ASSERT_TRUE(waitFor([&] {
    return test::findItem(harness->root(), QStringLiteral("storeRow_v2")) &&
           test::findItem(harness->root(), QStringLiteral("storeHit_v1"));
  }));
  EXPECT_TRUE(headingShown());
  grabBoth(QStringLiteral("stores_filled"));

  // A pull past the top refreshes both lists, with its indicator shown meanwhile.
  int refreshes = 0;
  QObject::connect(logic.stores(), &StoresTab::refreshingChanged, [&] {
    if (logic.stores()->refreshing()) ++refreshes;
  });
  QQuickItem* list = test::findItem(harness->root(), QStringLiteral("storesList"));
  // Starts at a fixed height inside the list and drags down in 12 steps of 20 pixels, 240 in all.
  // The release happens at that last point, so no further jump is added.
  const QPoint from = list->mapToScene(QPointF(list->width() / 2, 260)).toPoint();
  QTest::mousePress(&harness->window(), Qt::LeftButton, {}, from);
  for (int step = 1; step <= 12; ++step)
    QTest::mouseMove(&harness->window(), from + QPoint(0, step * 20), 16);
  // Checked while the button is still held, so the indicator must follow the pull itself and not
  // only the refresh after release.
  EXPECT_TRUE(test::findItem(harness->root(), QStringLiteral("storesPullIndicator"))->isVisible());
  QTest::mouseRelease(&harness->window(), Qt::LeftButton, {}, from + QPoint(0, 240));
  EXPECT_TRUE(waitFor([&] { return refreshes == 1 && !logic.stores()->refreshing(); }));

  // A long press asks before unfollowing: "no" keeps the venue, "yes" lets it go.
  const auto askToUnfollow = [&] {
    QQuickItem* row = test::findItem(harness->root(), QStringLiteral("storeRow_v2"));
    QTest::mouseClick(&harness->window(), Qt::RightButton, {},
                      row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
    QQuickItem* dialog = nullptr;
    EXPECT_TRUE(waitFor([&] {
      dialog = test::findItem(harness->window().contentItem(), QStringLiteral("storeUnfollowYes"));
      return dialog && dialog->isVisible();
    }));
  };
  askToUnfollow();
  harness->click(
      test::findItem(harness->window().contentItem(), QStringLiteral("storeUnfollowNo")));
  // Only a check that nothing changed, so there is no event to wait for here.
  EXPECT_TRUE(followed->followedIds().contains("v2"));
  askToUnfollow();
  harness->click(
      test::findItem(harness->window().contentItem(), QStringLiteral("storeUnfollowYes")));
  EXPECT_TRUE(waitFor([&] { return !followed->followedIds().contains("v2"); }));
  EXPECT_TRUE(waitFor([&] {
    return toasts.contains(tr(QStringLiteral("storeUnfollowedToast"))) &&
           !test::findItem(harness->root(), QStringLiteral("storeRow_v2"));
  }));
}

// ---- the friends-with-activity strip ----

TEST(FriendsWithActivityTest, PeopleWithAnUnviewedActivityFirstThenThoseWhoseAllAreViewed) {
  using A = FriendsWithActivity::Activity;
  // Bea's newest activity (40) is viewed and only her older one (5) is not, yet she comes before
  // Ann, whose newest is 30. The order thus goes by the newest activity of all, viewed or not. The
  // stranger's 60 would lead if it were not left out for lack of an edge.
  const QList<A> activities{
      {"a1", "ann", 10},      {"a2", "ann", 30}, {"a3", "ann", 20},  // three unviewed: one avatar
      {"b1", "bea", 40},      {"b2", "bea", 5},                      // one viewed, one not
      {"c1", "cy", 50},                                              // all viewed
      {"s1", "stranger", 60},                                        // no edge to the member
  };
  const QStringList linked{"ann", "bea", "cy"};
  const QStringList viewed{"b1", "c1"};
  EXPECT_EQ(FriendsWithActivity::unviewedHosts(activities, linked, viewed),
            (QStringList{"bea", "ann"}));
  EXPECT_EQ(FriendsWithActivity::viewedHosts(activities, linked, viewed), QStringList{"cy"});
}

TEST_F(ChatSubTabsTest, AFriendMovesToTheViewedStripOnceTheLastActivityIsViewed) {
  edge("e1", {bob.uid, ann.uid}, "friend", 1);
  // One of Ann's two activities is already viewed. A single unviewed one must be enough to keep
  // her in the first strip.
  put("users/" + bob.uid, {{"username", "Bob"}, {"viewed_activities", Value::array({"a1"})}});
  for (const char* id : {"a1", "a2"}) {
    put(QStringLiteral("activities/") + id, {{"uid", ann.uid},
                                             {"name", id},
                                             {"state", "scheduled"},
                                             {"groups", Value::array({"all"})},
                                             {"created_at", at(10)}});
  }
  start();
  FriendsWithActivity& strip = *ServiceRegistry::instance().find<ChatLogic>().friendsWithActivity();
  const auto uids = [](const QVariantList& people) {
    QStringList list;
    for (const QVariant& person : people) list.append(person.toMap().value("uid").toString());
    return list;
  };
  ASSERT_TRUE(waitFor([&] { return uids(strip.unviewed()) == QStringList{ann.uid}; }));
  EXPECT_TRUE(strip.viewed().isEmpty());

  // The same person is listed, now under the other strip.
  run(connection->doc("users/" + bob.uid)
          .update({{"viewed_activities", FieldValue::arrayUnion({"a2"})}}));
  // Both strips are checked in the same poll, so a moment with Ann on both of them or on neither
  // does not pass.
  EXPECT_TRUE(waitFor([&] {
    return strip.unviewed().isEmpty() && uids(strip.viewed()) == QStringList{ann.uid};
  })) << uids(strip.unviewed()).join(',').toStdString();
}

TEST_F(ChatSubTabsTest, TheChatsPageShowsFriendsWithActivitiesAboveTheRooms) {
  start();
  show("ChatPage { width: 430; height: 880 }");
  ASSERT_TRUE(waitFor([&] {
    QQuickItem* empty = test::findItem(harness->root(), QStringLiteral("chatsEmpty"));
    return empty && empty->isVisible();
  }));
  // With nothing to show under them, the headings stand back for the empty state.
  const auto headingShown = [&](const char* name) {
    QQuickItem* heading = test::findItem(harness->root(), QString::fromLatin1(name));
    return heading && heading->isVisible();
  };
  EXPECT_FALSE(headingShown("friendsWithActivityHeading"));
  EXPECT_FALSE(headingShown("chatsWithFriendsHeading"));
  grabBoth(QStringLiteral("chats_empty"));

  edge("e1", {bob.uid, ann.uid}, "friend", 1);
  edge("e2", {bob.uid, carl.uid}, "friend", 2);
  put("users/" + ann.uid,
      {{"username", "Ann Lee"}, {"photos", Value::array({photo("ann", Qt::darkCyan)})}});
  // Carl's one activity is already viewed, which puts him in the second strip while Ann goes into
  // the first.
  put("users/" + bob.uid, {{"username", "Bob"}, {"viewed_activities", Value::array({"c1"})}});
  const auto activity = [&](const QString& id, const QString& host, int minute) {
    put("activities/" + id, {{"uid", host},
                             {"name", id},
                             {"state", "scheduled"},
                             {"groups", Value::array({"all"})},
                             {"created_at", at(minute)}});
  };
  activity("a1", ann.uid, 10);
  activity("c1", carl.uid, 20);
  room("d1", ann.uid, 30, ann.uid, "Coming? 🏔");
  FriendsWithActivity& strip = *ServiceRegistry::instance().find<ChatLogic>().friendsWithActivity();
  // The logic is awaited first and the drawn items after it, so a failure shows which of the two
  // fell behind.
  ASSERT_TRUE(waitFor([&] { return strip.unviewed().size() == 1 && strip.viewed().size() == 1; }))
      << strip.unviewed().size() << " " << strip.viewed().size();
  ASSERT_TRUE(waitFor([&] {
    return test::findItem(harness->root(), "friendAvatar_" + ann.uid) &&
           test::findItem(harness->root(), "friendAvatarViewed_" + carl.uid) &&
           test::findItem(harness->root(), QStringLiteral("roomRow_d1"));
  }));
  // The pages may still be settling under the strip: the avatar is tapped once it stands still
  // over two frames, and again (found anew) only when a tap opened nothing.
  for (int tap = 0; tap < 5 && opened.isEmpty(); ++tap) {
    QQuickItem* avatar = test::findItem(harness->root(), "friendAvatar_" + ann.uid);
    ASSERT_TRUE(avatar);
    // A position no item can have, so the first frame never counts as standing still.
    QPointF last(-1e9, -1e9);
    ASSERT_TRUE(waitFor([&] {
      harness->waitForFrame();
      const QPointF now = avatar->mapToScene(QPointF(0, 0));
      // Stores the new position and compares it with the previous one, which is true once two
      // successive frames agree.
      return std::exchange(last, now) == now;
    }));
    harness->click(avatar);
    (void)QTest::qWaitFor([&] { return !opened.isEmpty(); }, 1000);
  }
  // Exactly one opening: the loop stops tapping as soon as something has been recorded.
  EXPECT_EQ(opened, QStringList{"profile:" + ann.uid});
  EXPECT_TRUE(headingShown("friendsWithActivityHeading"));
  // The rooms' heading follows the rooms' list, which may still be taking its first answer.
  EXPECT_TRUE(waitFor([&] { return headingShown("chatsWithFriendsHeading"); }));
  grabBoth(QStringLiteral("chats_strip"));
}

// While a strip cross-fades, a tile is on both lines: a look-up by name finds only the live one,
// so that what is found is what takes the tap.
TEST_F(ChatSubTabsTest, AStripsFadingCopyBearsNoNameDuringTheCrossFade) {
  // Created before the page, so that animation time moves only when the test advances it and the
  // fade can be held halfway.
  test::AnimationClock frames;
  show(
      "CrossFadeLine { objectName: \"line\"; items: [\"a\"]\n"
      "  delegate: Rectangle { required property var modelData\n"
      "    objectName: \"tile_\" + modelData; width: 20; height: 20 } }");
  // Lets the line's first appearance run out, so that the later change starts a fade of its own.
  frames.advance(std::chrono::milliseconds(400));
  QQuickItem* line = test::findItem(harness->root(), QStringLiteral("line"));
  ASSERT_TRUE(line);
  QQuickItem* leaving = test::findItem(line, QStringLiteral("crossFadeLeaving"));
  // The clock stands still: the fade has just begun, both lines are there.
  line->setProperty("items", QStringList{"a", "b"});
  QCoreApplication::processEvents();
  ASSERT_TRUE(leaving && leaving->isVisible()) << "mid-fade";
  // The fading line holds the old tile (beside its repeater).
  ASSERT_EQ(leaving->childItems().size(), 2);
  // Counts through the whole item tree, since the tiles lie below the two lines. It is a
  // std::function because it has to call itself.
  const std::function<int(QQuickItem*)> named = [&](QQuickItem* item) {
    int count = item->objectName() == QLatin1String("tile_a") ? 1 : 0;
    for (QQuickItem* child : item->childItems()) count += named(child);
    return count;
  };
  // "a" is in the old list and the new one, so two tiles are drawn for it. One name in the whole
  // line and none in the leaving part means that the live tile bears it.
  EXPECT_EQ(named(line), 1);
  EXPECT_EQ(named(leaving), 0);
}

// ---- the tab's frame ----

TEST_F(ChatSubTabsTest, TheScanButtonHidesWhileAListScrollsDownAndComesBack) {
  ChatLogic& logic = start();
  // The first argument tells whether the scroll is vertical; the second is its distance, positive
  // when scrolling down.
  logic.onScanFabScrollDelta(false, 40);  // paging sideways counts for nothing
  EXPECT_TRUE(logic.scanFabVisible());
  logic.onScanFabScrollDelta(true, 40);
  EXPECT_FALSE(logic.scanFabVisible());
  m_clock.advance(std::chrono::milliseconds(1500));
  // A further downward scroll at 1.5 seconds must not restart the wait. At 2.1 seconds the button
  // is back, whereas a restarted wait would have lasted until 3.5.
  logic.onScanFabScrollDelta(true, 10);
  m_clock.advance(std::chrono::milliseconds(600));
  QCoreApplication::processEvents();
  EXPECT_TRUE(logic.scanFabVisible()) << "two seconds after the first downward scroll";
  logic.onScanFabScrollDelta(true, 10);
  // An upward scroll brings the button back at once, without the clock being advanced.
  logic.onScanFabScrollDelta(true, -5);
  EXPECT_TRUE(logic.scanFabVisible());
  // With the menu open, a downward scroll closes the menu and leaves the button where it is.
  logic.toggleFabMenu();
  logic.onScanFabScrollDelta(true, 30);
  EXPECT_FALSE(logic.fabMenuOpen());
  EXPECT_TRUE(logic.scanFabVisible());
}

TEST_F(ChatSubTabsTest, TheInboxCountShowsOnlyWhereNothingElseCoversIt) {
  put("notifications/n1", {{"receiver_uid", bob.uid},
                           {"sender_uid", ann.uid},
                           {"type", "friend"},
                           {"created_at", at(5)}});
  // Read through a reference by the dependency below, so changing this variable changes the root
  // tab the logic sees.
  int rootTab = RootLogic::Chat;
  std::optional<bool> pending;
  ChatLogic& logic = start([&](ChatLogic::Dependencies& deps) {
    deps.rootTab = [&] { return rootTab; };
    deps.setInboxPending = [&](bool value) { pending = value; };
  });
  ASSERT_TRUE(waitFor([&] { return logic.inboxCount() == 1; }));
  struct Step {
    int root;
    int subTab;
    bool shown;
    // An empty optional expects that the setter was not called at all, which is different from
    // being called with false.
    std::optional<bool> pending;  // none: left as it was
  };
  // With one notification waiting, the badge shows only while another root tab is in front. In the
  // chat tab the pending flag is cleared for Chats and Friends and left untouched for Stores.
  for (const Step& step : {Step{RootLogic::Chat, ChatLogic::Chats, false, false},
                           Step{RootLogic::Explore, ChatLogic::Chats, true, true},
                           Step{RootLogic::Chat, ChatLogic::Friends, false, false},
                           Step{RootLogic::Chat, ChatLogic::Stores, false, std::nullopt}}) {
    // Cleared before the change, so that the value compared afterwards can only come from this
    // step.
    pending.reset();
    rootTab = step.root;
    logic.setSubTab(step.subTab);
    logic.rootTabChanged();
    EXPECT_EQ(logic.inboxBadgeShown(), step.shown) << step.root << "/" << step.subTab;
    EXPECT_EQ(pending, step.pending) << step.root << "/" << step.subTab;
  }
}

TEST_F(ChatSubTabsTest, DraggingThePagesMovesTheSubTabAndATapMovesThePages) {
  ChatLogic& logic = start();
  show("ChatPage { width: 430; height: 880 }");
  auto* pages = test::findItem(harness->root(), QStringLiteral("chatPages"));
  ASSERT_NE(pages, nullptr);
  harness->click(test::findItem(harness->root(), QStringLiteral("chatSubTab3")));
  // The tap changes the sub-tab at once; the pages follow with an animation, so their index is
  // awaited.
  EXPECT_EQ(logic.subTab(), ChatLogic::Stores);
  EXPECT_TRUE(waitFor([&] { return pages->property("currentIndex").toInt() == 3; }));
  // The pages must be at rest before the flick, or the end of the first movement could be taken
  // for the end of the second.
  EXPECT_TRUE(waitFor([&] { return !pages->property("moving").toBool(); }));
  // A flick back towards the start lands on a neighbouring page, and the sub-tab follows it.
  QMetaObject::invokeMethod(pages, "flick", Q_ARG(qreal, 2500), Q_ARG(qreal, 0));
  EXPECT_TRUE(waitFor([&] { return !pages->property("moving").toBool(); }));
  // Which page the flick reaches is left open. It is enough that the sub-tab has left Stores and
  // agrees with the page shown.
  EXPECT_TRUE(waitFor([&] {
    return logic.subTab() != ChatLogic::Stores &&
           logic.subTab() == pages->property("currentIndex").toInt();
  })) << logic.subTab();
}

// ---- room rows ----

TEST_F(ChatSubTabsTest, AVenueRowKeepsTheCachedVenueAndOtherRowsFollowRenames) {
  // Put in the cache before the logic starts. The test writes no document for v9, so the expected
  // title is the one from this cache entry.
  VenueCache::put(models::Venue{.id = "v9", .displayName = "Cached café"});
  room("pr_v9", carl.uid, 10, carl.uid, "Welcome", {{"presence_id", "v9"}});
  room("d1", ann.uid, 20, ann.uid, "Hi");
  ChatLogic& logic = start();
  const auto title = [&](const QString& id) {
    for (int row = 0; row < logic.chats()->rowCount(); ++row) {
      const QModelIndex index = logic.chats()->index(row, 0);
      if (index.data(ChatListModel::RoomIdRole) == id)
        return index.data(ChatListModel::TitleRole).toString();
    }
    return QStringLiteral("<none>");
  };
  ASSERT_TRUE(waitFor([&] { return title("pr_v9") == "Cached café" && title("d1") == "Ann Lee"; }));
  // Renames Ann while the list is open; the direct room's title must follow without a reload.
  put("users/" + ann.uid, {{"username", "Ann 李"}});
  EXPECT_TRUE(waitFor([&] { return title("d1") == "Ann 李"; }));
}

}  // namespace
}  // namespace mrv
