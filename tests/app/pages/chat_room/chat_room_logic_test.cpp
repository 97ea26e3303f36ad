/*
 * Drives whole chat rooms without a view. Messages are written straight to the store or sent
 * through the composer, and the tests then read the timeline rows, the stored documents and the
 * toasts. Two kinds of waiting are used: run(settled()) for work the room itself has started, and
 * waitFor for changes that come back from the store or arrive later. Rows are newest first, so row
 * 0 is the latest message. Tests that touch navigation or the unread badge set up their own router
 * or service, since the room reaches beyond its own state there.
 */
#include "app/pages/chat_room/chat_room_title.h"
#include "chat_room_fixture.h"

#include "app/i18n/translator.h"

#include <QSignalSpy>

#include "app/navigation/routes.h"
#include "app/pages/chat_room/chat_room_registration.h"
#include "app/pages/chat_room/notification_chat_navigator.h"
#include "app/pages/fake_guard_session.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/notifications/app_icon_badge_service.h"
#include "app/services/share_entries.h"

namespace mrv {
namespace {

using namespace mrv::platform::store;
using test::ChatRoomTest;
using test::toastTexts;

// Without a view, what a view does when a jump that keeps its origin has to scroll: the list is
// not drawn here, so every such jump scrolls.
void armsLikeAScrollingView(ChatRoomLogic& logic) {
  // The signal says whether the jump should remember where it came from, and the way back is armed
  // just for those. The timeline is both sender and context here, so the connection ends with it.
  QObject::connect(&logic.timeline(), &ChatRoomTimeline::scrollToIndexRequested, &logic.timeline(),
                   [&logic](int, bool rememberOrigin) {
                     if (rememberOrigin) logic.timeline().armJumpBack();
                   });
}

TEST_F(ChatRoomTest, OpensOnTheNewestPageAndReadsOlderPagesOnDemand) {
  // With a page of 50 this makes 107 messages, m000 to m106, so the third page holds 7. The
  // literal m106 below rests on that page size.
  const int total = ChatRoomTimeline::kPageSize * 2 + 7;
  // The age falls as i rises, so higher numbers are newer. The ids are padded to three digits.
  for (int i = 0; i < total; ++i)
    put(QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0')), i % 2 ? "ann" : "bob",
        QStringLiteral("text %1").arg(i), total - i);
  ChatRoomLogic& logic = open("ann");
  ASSERT_TRUE(waitFor([&] { return logic.timeline().loaded(); }));
  ASSERT_EQ(logic.timeline().messageList().size(), ChatRoomTimeline::kPageSize);
  EXPECT_EQ(ids(logic).first(), "m106") << "newest first";
  EXPECT_EQ(role(logic, 0, "status").toString(), "sent");
  EXPECT_TRUE(logic.timeline().hasOlder());
  // The call returns before the page is there; loadingOlder has to drop before the rows are
  // counted or the next page is asked for.
  logic.timeline().loadOlder();
  ASSERT_TRUE(waitFor([&] { return !logic.timeline().loadingOlder(); }));
  EXPECT_EQ(logic.timeline().messageList().size(), 2 * ChatRoomTimeline::kPageSize);
  // The third page brings the list to 50 + 50 + 7 = 107 rows, and after it hasOlder must be false.
  logic.timeline().loadOlder();
  ASSERT_TRUE(waitFor([&] {
    return logic.timeline().messageList().size() == total && !logic.timeline().loadingOlder();
  }));
  EXPECT_FALSE(logic.timeline().hasOlder());
  QStringList expected;
  for (int i = total - 1; i >= 0; --i)
    expected << QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0'));
  EXPECT_EQ(ids(logic), expected) << "pages join without gaps or repeats";
}

// A message far older than the loaded page is read by its id and put in its place by its time,
// without reading the pages in between; one that is gone says so.
TEST_F(ChatRoomTest, AJumpToAMessageOlderThanWhatIsLoadedReadsItByItsId) {
  // This makes 103 messages, m0 to m102. The first page of 50 holds m102 down to m53, so m1 is far
  // outside it, and m0 is older still.
  const int total = ChatRoomTimeline::kPageSize * 2 + 3;
  for (int i = 0; i < total; ++i) put(QStringLiteral("m%1").arg(i), "bob", "text", total - i);
  ChatRoomLogic& ann = open("ann");
  QSignalSpy scrolled(&ann.timeline(), &ChatRoomTimeline::scrollToIndexRequested);
  armsLikeAScrollingView(ann);
  ASSERT_TRUE(waitFor([&] { return ann.timeline().loaded(); }));
  ann.timeline().jumpToMessage("m1", true, true);
  ASSERT_TRUE(waitFor([&] { return ann.timeline().highlightedMessageId() == "m1"; }));
  // One row more than a page, 51 in all: m1 was added and m2 to m52 were not. As the oldest row it
  // sits at index 50, which is also the index the scroll signal must carry.
  EXPECT_EQ(ann.timeline().messageList().size(), ChatRoomTimeline::kPageSize + 1);
  EXPECT_EQ(ids(ann).last(), "m1") << "older than every loaded row";
  EXPECT_TRUE(ann.timeline().hasOlder()) << "the pages between stay unread";
  EXPECT_TRUE(ann.timeline().jumpBackVisible());
  ASSERT_FALSE(scrolled.isEmpty());
  EXPECT_EQ(scrolled.last().first().toInt(), ChatRoomTimeline::kPageSize);
  ann.timeline().jumpToMessage("gone");
  ASSERT_TRUE(waitFor([&] { return toastTexts().contains(tr("chatMessageNotFound")); }));
}

TEST_F(ChatRoomTest, ANotificationForTheOpenRoomBringsItsMessageToView) {
  // With 55 messages the first page holds m54 down to m5. So m1 has to be read from the store,
  // while m40 is already loaded.
  const int total = ChatRoomTimeline::kPageSize + 5;
  for (int i = 0; i < total; ++i) put(QStringLiteral("m%1").arg(i), "bob", "text", total - i);
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().loaded(); }));
  // Attached after the first load, so it records the scrolls that the notifications cause and none
  // from opening the room.
  QSignalSpy scrolled(&ann.timeline(), &ChatRoomTimeline::scrollToIndexRequested);
  auto session = std::make_shared<test::FakeGuardSession>();
  session->signInComplete();
  // The stack already has the room on top, as when the member is looking at it. A notification for
  // that room must use the page that is there and not push a second one, so the depth stays at 2
  // throughout.
  MarovineRouter router{session};
  router.replaceAll({RootRoute()});
  router.push(ChatRoomRoute(room));
  // The navigator is used through static functions, so what it remembers would carry over from one
  // test to the next. It is reset here and again at the end.
  NotificationChatNavigator::reset();
  const auto notified = [&](const QString& roomId, const QString& message) {
    // A copy of the fixture's room with the given id, as the caller of open() would hand over a
    // room object of its own.
    models::Room r = room;
    r.id = roomId;
    run(NotificationChatNavigator::open(router, r, message));
  };

  // A message older than the loaded page: read and marked, and the room stays as it is.
  notified("r", " m1 ");
  // The id was passed with a space on each side and must be matched as m1. Its message is not
  // loaded yet, so the mark comes after a read and has to be waited for.
  ASSERT_TRUE(waitFor([&] { return ann.timeline().highlightedMessageId() == "m1"; }));
  EXPECT_EQ(router.stackNames(), QStringList({"RootRoute", "ChatRoomRoute"}));
  const qsizetype jumps = scrolled.size();
  EXPECT_GE(jumps, 1);
  // The same notification again at once (an opened push and a clicked notification): the message
  // is brought to view again, nothing is opened.
  notified("r", "m1");
  // By now m1 is in the list, so the scroll is there when open() has finished, and there must be
  // exactly one more.
  EXPECT_EQ(scrolled.size(), jumps + 1);
  EXPECT_EQ(router.depth(), 2);
  // Another message of the open room.
  notified("r", "m40");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().highlightedMessageId() == "m40"; }));
  EXPECT_EQ(router.depth(), 2);
  NotificationChatNavigator::reset();
}

TEST_F(ChatRoomTest, ASharedCardOpensTheVenueOrTheHostsProfileOnTheActivity) {
  ChatRoomLogic& ann = open("ann");
  auto session = std::make_shared<test::FakeGuardSession>();
  session->signInComplete();
  // The room is not handed a router, so the test puts one in the registry for the card actions to
  // find. It is removed at the end so that later tests do not meet it.
  MarovineRouter& router =
      ServiceRegistry::instance().put(std::make_shared<MarovineRouter>(session));
  router.replaceAll({RootRoute()});
  // The id has a space on each side, and the route must carry it as plain v1.
  ann.actions().openSharedVenue(" v1 ");
  ASSERT_EQ(router.topRouteName(), "CommercialPresenceProfileRoute");
  EXPECT_EQ(
      router.routeAt(router.depth() - 1).argsAs<CommercialPresenceProfileRouteArgs>()->presenceId,
      "v1");
  ann.actions().openSharedActivity("act", uid("bob"));
  ASSERT_EQ(router.topRouteName(), "UserInfoRoute");
  const auto* host = router.routeAt(router.depth() - 1).argsAs<UserInfoRouteArgs>();
  EXPECT_EQ(host->uid, uid("bob"));
  EXPECT_EQ(host->invitationId, "act");
  EXPECT_TRUE(ActivityShareEntry::isFrom("act")) << "marked as opened from a share";
  // A card without its host opens nothing.
  ann.actions().openSharedActivity("other", " ");
  // The root, the venue and the host's profile make three. The card with a blank host must leave
  // it at that.
  EXPECT_EQ(router.depth(), 3);
  // A card whose ids name no document opens nothing either, and says so.
  ann.actions().openSharedVenue("..");
  ann.actions().openSharedActivity("../users/x", uid("bob"));
  ann.actions().openSharedActivity("act", "a/b");
  EXPECT_EQ(router.depth(), 3);
  // One toast for each of the three bad ids: .. as a venue, ../users/x as an activity and a/b as a
  // host. The blank host before them adds none.
  EXPECT_EQ(toastTexts().count(tr("shareLinkInvalid")), 3);
  ServiceRegistry::instance().remove<MarovineRouter>();
}

TEST_F(ChatRoomTest, LiveChangesReachTheirRowsOneByOne) {
  put("a", "bob", "first", 10);
  put("b", "bob", "second", 9);
  ChatRoomLogic& logic = open("ann");
  ASSERT_TRUE(waitFor([&] { return logic.timeline().messageList().size() == 2; }));
  QAbstractItemModel* model = logic.timeline().messages();
  // The spies are attached once the first two rows are in, so they count the later changes alone.
  QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy reset(model, &QAbstractItemModel::modelReset);
  QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

  put("c", "bob", "third", 0);  // added
  ASSERT_TRUE(waitFor([&] { return logic.timeline().messageList().size() == 3; }));
  EXPECT_EQ(ids(logic), QStringList({"c", "b", "a"}));
  EXPECT_EQ(inserted.size(), 1);

  // Content and status change in one update, so once the new content shows, the status can be
  // checked without a second wait.
  run(store.doc("rooms/r/messages/b").update({{"status", "readed"}, {"content", "second!"}}));
  ASSERT_TRUE(waitFor([&] { return role(logic, 1, "content").toString() == "second!"; }));
  EXPECT_EQ(role(logic, 1, "status").toString(), "readed") << "a change keeps the stored status";

  run(store.doc("rooms/r/messages/a").remove());  // removed
  ASSERT_TRUE(waitFor([&] { return logic.timeline().messageList().size() == 2; }));
  EXPECT_EQ(removed.size(), 1);
  // Written again under the same id during the visit, it stays gone.
  put("a", "bob", "first", 10);
  // The rewritten a is expected not to appear, and there is nothing to wait for in that. So d is
  // written after it: when the list has three rows again they must be d, c and b.
  put("d", "bob", "fourth", 0);
  ASSERT_TRUE(waitFor([&] { return logic.timeline().messageList().size() == 3; }));
  EXPECT_EQ(ids(logic), QStringList({"d", "c", "b"}));
  EXPECT_EQ(reset.size(), 0) << "the list is never rebuilt";
  EXPECT_GE(changed.size(), 1);
}

TEST_F(ChatRoomTest, RowsKnowTheirSideSeriesAndQuote) {
  // The last argument is the age in minutes: a is 20 old, b 19, c 5, and d is written as of now.
  // The gaps of 1 and 14 minutes lie on either side of the limit for a new time header.
  put("a", "bob", "hello", 20);
  put("b", "bob", "again", 19);
  put("c", "ann", "hi", 5);
  // Written by hand because this message needs the quote type and a quoteId, which names a.
  run(store.doc("rooms/r/messages/d")
          .set(models::toFirestore(models::Message{.roomId = "r",
                                                   .senderId = uid("ann"),
                                                   .type = models::MessageType::quote,
                                                   .content = "answer",
                                                   .createdAt = DateTime::now(true),
                                                   .quoteId = "a"})));
  ChatRoomLogic& logic = open("ann");
  ASSERT_TRUE(waitFor([&] { return logic.timeline().messageList().size() == 4; }));
  // Rows: d c b a.
  EXPECT_FALSE(role(logic, 0, "isReceived").toBool());
  EXPECT_TRUE(role(logic, 2, "isReceived").toBool());
  EXPECT_TRUE(role(logic, 2, "isSeries").toBool()) << "b follows a of the same sender";
  // Of a series the oldest message carries the avatar: a in row 3 has it and b in row 2 does not.
  EXPECT_FALSE(role(logic, 2, "showAvatar").toBool());
  EXPECT_TRUE(role(logic, 3, "showAvatar").toBool());
  EXPECT_FALSE(role(logic, 3, "timeHeader").toString().isEmpty()) << "the oldest has a header";
  EXPECT_TRUE(role(logic, 2, "timeHeader").toString().isEmpty()) << "a minute later: none";
  EXPECT_FALSE(role(logic, 1, "timeHeader").toString().isEmpty()) << "14 minutes later";
  EXPECT_TRUE(role(logic, 0, "hasQuote").toBool());
  EXPECT_EQ(role(logic, 0, "quotePreview").toString(), "hello");
  // The quoted text is expected with the row, but the sender's name may come later, so it is
  // waited for.
  ASSERT_TRUE(waitFor([&] { return role(logic, 0, "quoteSenderName").toString() == "bob"; }));
}

TEST_F(ChatRoomTest, ASentTextShowsAtOnceAndTakesItsStoredId) {
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().loaded(); }));
  ann.composer().setText("  hello there  ");
  ann.composer().send();
  // Checked without any waiting: within the call, send() must empty the field and add the row,
  // which has a temporary id starting with local_ until the stored one replaces it.
  EXPECT_TRUE(ann.composer().text().isEmpty());
  ASSERT_EQ(ann.timeline().messageList().size(), 1);
  EXPECT_TRUE(ids(ann).first().startsWith("local_"));
  run(ann.settled());
  // settled() covers the send itself; the row's change to the stored id is waited for on its own.
  ASSERT_TRUE(waitFor([&] { return !ids(ann).first().startsWith("local_"); }));
  // Lets queued events through first, so that a second row for the same message would be there to
  // be counted.
  QCoreApplication::processEvents();
  EXPECT_EQ(ann.timeline().messageList().size(), 1) << "the stored message replaced the local one";
  EXPECT_EQ(role(ann, 0, "status").toString(), "sent");
  const auto stored = run(store.doc("rooms/r/messages/" + ids(ann).first()).get());
  EXPECT_EQ(stored.data().value("content"), Value("hello there"));
  EXPECT_EQ(stored.data().value("sender_id"), Value(uid("ann")));
  EXPECT_EQ(run(store.doc("rooms/r").get()).data().value("last_message_id"),
            Value(ids(ann).first()));
}

TEST_F(ChatRoomTest, AFailedSendKeepsItsBubbleAndTextAndRetries) {
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().loaded(); }));
  // Ann is no longer in the room: the store refuses her message.
  run(store.doc("rooms/r").update({{"participants", Value::array({uid("bob")})}}));
  // The send is expected to show its row even though the store will refuse it; status failed comes
  // once the refusal is back.
  ann.composer().setText("are you there?");
  ann.composer().send();
  run(ann.settled());
  ASSERT_EQ(ann.timeline().messageList().size(), 1);
  EXPECT_EQ(role(ann, 0, "status").toString(), "failed");
  EXPECT_EQ(role(ann, 0, "content").toString(), "are you there?");
  EXPECT_EQ(ann.composer().text(), "are you there?") << "the text comes back to the composer";
  run(store.doc("rooms/r").update({{"participants", Value::array({uid("ann"), uid("bob")})}}));
  // The field is emptied before the retry, so the text that goes out has to come from the failed
  // row and not from the composer.
  ann.composer().setText(QString());
  ann.composer().retry(ids(ann).first());
  run(ann.settled());
  ASSERT_TRUE(waitFor([&] { return role(ann, 0, "status").toString() == "sent"; }));
  // Counts the whole collection: the refused send must have left no document, and the retry
  // exactly one.
  EXPECT_EQ(run(store.collection("rooms/r/messages").get()).size(), 1) << "sent once";
}

TEST_F(ChatRoomTest, EnterSendsOnlyWhenTheMemberChoseIt) {
  for (const bool chosen : {false, true}) {
    models::Person me{.uid = uid("ann"), .username = "ann"};
    me.settings.pressEnterToSendMessage = chosen;
    // The choice is part of the member's settings, so each pass builds its own logic around a
    // Person with that setting and does not use open().
    ChatRoomLogic logic(room, std::nullopt,
                        {.member = [me] { return std::optional<models::Person>(me); },
                         .store = members["ann"].store,
                         .call = {}});
    logic.composer().setText("line");
    EXPECT_EQ(logic.composer().submitFromEnter(), chosen);
    // No waiting here: the row must be there as soon as Enter has been handled, or not at all.
    EXPECT_EQ(logic.timeline().messageList().size(), chosen ? 1 : 0) << "Enter sends: " << chosen;
    // The logic is destroyed at the end of the pass, so a send in progress is finished first.
    run(logic.settled());
  }
}

TEST_F(ChatRoomTest, ADirectRoomShowsThePeersLastOnlineUnlessThePeerHidesIt) {
  models::Room direct{.ownerId = uid("ann"), .createdAt = DateTime::now(true)};
  direct.id = QStringLiteral("d");
  direct.participants = {uid("ann"), uid("bob")};
  run(store.doc("rooms/d").set(models::toFirestore(direct)));
  // The end time lies one day, 86,400 seconds, ahead or behind. A hiding that runs on keeps the
  // time from Ann, and one that has run out does not.
  const struct {
    qint64 hiddenUntil;  // seconds from now
    bool shown;
  } cases[] = {{86'400, false}, {-86'400, true}};
  for (const auto& c : cases) {
    run(store.doc("users/" + uid("bob") + "/store_list/hide")
            .set({{"type", "hideOnlineTime"},
                  {"end_at", DateTime::now(true).addSecs(c.hiddenUntil).toIsoString()}}));
    ChatRoomLogic& ann = open("ann", direct);
    ASSERT_TRUE(waitFor([&] { return ann.titleBar().title() == "bob"; }));
    // A fixed wait, because in the first case nothing should change on screen and waitFor would
    // have nothing to look for.
    QTest::qWait(100);  // the presence check
    run(ann.settled());
    EXPECT_EQ(ann.titleBar().showPeerLastOnline(), c.shown) << c.hiddenUntil;
    // The test stores no online time for Bob, so the visible subtitle is the neverOnline text.
    // When hidden it must be empty.
    EXPECT_EQ(ann.titleBar().subtitle(), c.shown ? tr("neverOnline") : QString()) << c.hiddenUntil;
    // Closing the room makes the next pass open it afresh, with the other end time in the store.
    close(direct);
  }
}

TEST_F(ChatRoomTest, ARoomOpenedOverAnotherSendsIntoItsOwnRoom) {
  const models::Room other = roomNamed("r2");
  ChatRoomLogic& first = open("ann");
  ChatRoomLogic& second = open("ann", other);
  EXPECT_NE(&first, &second);
  // forRoom finds an open room by its id, and opening the second must not take the first one's
  // place.
  EXPECT_EQ(ChatRoomLogic::forRoom("r"), &first);
  EXPECT_EQ(ChatRoomLogic::forRoom("r2"), &second);
  second.composer().setText("in the second room");
  second.composer().send();
  run(second.settled());
  // Both collections are counted, so a message that went to the first room would be noticed as
  // well as one missing from the second.
  EXPECT_EQ(run(store.collection("rooms/r2/messages").get()).size(), 1);
  EXPECT_EQ(run(store.collection("rooms/r/messages").get()).size(), 0);

  // The page registration: one controller per room page.
  ChatRoomRegistration a;
  // Follows the order QML uses for a page: properties are set first and componentComplete comes
  // after them. The controller is looked at once both have happened.
  a.setRoom(QVariant::fromValue(roomNamed("x1")));
  a.componentComplete();
  ChatRoomRegistration b;
  b.setRoom(QVariant::fromValue(roomNamed("x2")));
  b.componentComplete();
  ASSERT_TRUE(a.logic() && b.logic());
  EXPECT_NE(a.logic(), b.logic());
  EXPECT_EQ(b.logic()->roomId(), "x2");
}

TEST_F(ChatRoomTest, NothingRunsOnceThePageIsGone) {
  put("a", "bob", "hello", 1);
  ChatRoomLogic* logic = &open("ann");
  // The QPointer turns null when the object is destroyed. It is needed because the raw pointer
  // must not be used after close(), and the send below is deliberately left unfinished at that
  // moment.
  QPointer<ChatRoomLogic> alive(logic);
  ASSERT_TRUE(waitFor([&] { return logic->timeline().messageList().size() == 1; }));
  logic->composer().setText("sent while closing");
  logic->composer().send();  // its answer comes after the page has gone
  close(room);
  EXPECT_TRUE(alive.isNull()) << "closed and released with its page";
  put("b", "bob", "later", 0);
  // Three times the stated delay, so a listener that had stayed attached would have time to act on
  // the room that is gone.
  QTest::qWait(300);  // a commit reaches listeners within 100 ms
  EXPECT_TRUE(waitFor([&] {
    return run(store.doc("rooms/r/settings/" + uid("ann")).get()).data().contains("read_at");
  })) << "the read time is written at close";
}

TEST_F(ChatRoomTest, ReadingARoomMarkedUnreadClearsTheMarkAndTheBadge) {
  put("a", "bob", "hello", 1);
  run(store.doc("rooms/r").update({{"last_message_id", "a"}}));
  // Read long ago, and marked unread by hand since.
  run(store.doc("rooms/r/settings/" + uid("ann"))
          .set({{"read_at", "2025-01-01T00:00:00Z"},
                {"marked_unread", true},
                {"pinned_at", "2025-06-01T00:00:00Z"}}));
  // Both stay empty until the badge calls back, so the checks can tell a missing call from one
  // with false or 0.
  std::optional<bool> chatsDot;
  std::optional<int> launcher;
  AppIconBadgeDependencies deps;
  deps.store = members["ann"].store;
  deps.publishFlags = [&](bool chats, bool) { chatsDot = chats; };
  deps.setLauncherCount = [&](int count) { launcher = count; };
  // The badge is put in the registry and not handed to the room, and closing the room still has to
  // reach it.
  auto& badge = ServiceRegistry::instance().put(std::make_shared<AppIconBadgeService>(deps));
  run(badge.start(uid("ann")));
  // The starting point must be 1, with the dot and the launcher count set, or the zeros further
  // down would prove nothing.
  ASSERT_EQ(badge.totalUnread(), 1);
  ASSERT_EQ(chatsDot, true);
  ASSERT_EQ(launcher, 1);

  // Opening and closing at once is enough to count as reading. The badge is checked directly
  // afterwards without a wait, while the stored setting is waited for below.
  open("ann");
  close(room);
  EXPECT_EQ(badge.totalUnread(), 0) << "told at once";
  EXPECT_EQ(chatsDot, false);
  EXPECT_EQ(launcher, 0);
  const auto setting = [&] {
    return run(store.doc("rooms/r/settings/" + uid("ann")).get()).data();
  };
  ASSERT_TRUE(waitFor([&] { return setting().value("marked_unread") == Value(false); }));
  EXPECT_FALSE(setting().value("read_at") == Value("2025-01-01T00:00:00Z")) << "read now";
  EXPECT_EQ(setting().value("pinned_at"), Value("2025-06-01T00:00:00Z")) << "other keys stay";
  // The badge's next look at the stored room agrees.
  run(badge.refresh(true));
  EXPECT_EQ(badge.totalUnread(), 0);
  EXPECT_EQ(launcher, 0);
}

TEST_F(ChatRoomTest, ReactionsAreTheMembersOwn) {
  put("a", "bob", "hello", 1);
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 1; }));
  // Reads the stored document and not the row, so it shows what was really written. The map goes
  // from member uid to one emoji, which is why a second emoji replaces the first.
  const auto reactions = [&] {
    return run(store.doc("rooms/r/messages/a").get()).data().value("reactions").toMap();
  };
  ann.actions().toggleReaction("a", "👍");
  run(ann.settled());
  EXPECT_EQ(reactions().value(uid("ann")), Value("👍"));
  ann.actions().toggleReaction("a", "😂");
  run(ann.settled());
  EXPECT_EQ(reactions().value(uid("ann")), Value("😂")) << "one reaction per member";
  ann.actions().toggleReaction("a", "😂");
  run(ann.settled());
  EXPECT_FALSE(reactions().contains(uid("ann"))) << "the same again takes it away";
  // Writes the whole map. That loses nothing, because Ann has just taken her own reaction away.
  run(store.doc("rooms/r/messages/a").update({{"reactions", MapValue{{uid("bob"), "❤️"}}}}));
  ann.actions().toggleReaction("a", "👍");
  run(ann.settled());
  EXPECT_EQ(reactions().size(), 2) << "Bob's stays";
  // The row is behind the store until the change comes back, so it is waited for. Then myReaction
  // must be Ann's own emoji, while the list has both members' reactions.
  ASSERT_TRUE(waitFor([&] { return role(ann, 0, "myReaction").toString() == "👍"; }));
  EXPECT_EQ(role(ann, 0, "reactions").toList().size(), 2);
}

TEST_F(ChatRoomTest, PinsGoThroughTheServerAndTheBannerFollows) {
  // Each text is one letter 81 times, a for m0 up to d for m3. The preview keeps 80 characters and
  // adds an ellipsis, so for m2 it is 80 times c and U+2026.
  for (int i = 0; i < 4; ++i)
    put(QStringLiteral("m%1").arg(i), "bob", QString(81, QChar('a' + i)), 10 - i);
  ChatRoomLogic& ann = open("ann");
  armsLikeAScrollingView(ann);
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 4; }));
  // Each pin is settled before the next one starts, so they are made in the order m0, m1, m2 and
  // the newest, m2, must come first.
  for (int i = 0; i < 3; ++i) {
    ann.actions().selectMessage(QStringLiteral("m%1").arg(i));
    ASSERT_TRUE(ann.pins().mayOpenPinSheet());
    ann.pins().pinSelected(0);
    run(ann.settled());
  }
  ASSERT_TRUE(waitFor([&] { return ann.pins().pinCount() == 3; }));
  EXPECT_EQ(ann.pins().pins().first().messageId, "m2") << "newest pin first";
  EXPECT_EQ(ann.pins().pinnedPreview(), QString(80, 'c') + QChar(0x2026));
  ann.actions().selectMessage("m3");
  // With three pins the question is answered with no, and asking also shows the toast and drops
  // the selection, as the next two checks expect.
  EXPECT_FALSE(ann.pins().mayOpenPinSheet());
  EXPECT_EQ(toastTexts().last(), "You can only pin up to 3 messages. Unpin one first.");
  EXPECT_TRUE(ann.actions().selectedMessageId().isEmpty());
  // The pins are m2, m1, m0. One step takes the banner from index 0 to index 1, and the timeline
  // jumps to m1 along with it.
  ann.pins().cyclePinnedBanner();
  EXPECT_EQ(ann.pins().pinnedBannerIndex(), 1);
  EXPECT_EQ(ann.timeline().highlightedMessageId(), "m1");
  EXPECT_TRUE(ann.timeline().jumpBackVisible());
  // Moves the fake clock by five seconds, after which the way back is no longer offered. No real
  // time passes.
  m_clock.advance(std::chrono::milliseconds(5'000));
  EXPECT_FALSE(ann.timeline().jumpBackVisible());
  ann.pins().unpinMessage("m1");
  run(ann.settled());
  ASSERT_TRUE(waitFor([&] { return ann.pins().pinCount() == 2; }));
  // The pin and unpin notices are Ann's own system messages.
  const auto notices =
      run(store.collection("rooms/r/messages").whereEqualTo("type", "system").get());
  // Three pins and one unpin make four notices.
  EXPECT_EQ(notices.size(), 4);
  for (const auto& n : notices.docs()) EXPECT_EQ(n.data().value("sender_id"), Value(uid("ann")));
  // A pin that expired leaves every open room, and the server drops it from the room.
  const qint64 now = clock().nowMicros();
  // Pinned two days ago, 2 * 86,400,000,000 microseconds, with an end one second in the past. It
  // is added straight to the stored room, because pinning through the app gives an end of its own.
  MapValue expired =
      models::PinnedChatMessage{"m3", uid("bob"),
                                DateTime::fromMicros(now - 2 * 86'400'000'000LL, true),
                                DateTime::fromMicros(now - 1'000'000, true)}
          .toMap();
  ArrayValue stale = run(store.doc("rooms/r").get()).data().value("pinned_messages").toArray();
  stale.append(Value(expired));
  run(store.doc("rooms/r").update({{"pinned_messages", stale}}));
  // After the unpin m2 and m0 are left, and the expired entry makes three. The test itself removes
  // nothing, so the return to two has to come from the server.
  ASSERT_TRUE(waitFor([&] {
    return run(store.doc("rooms/r").get()).data().value("pinned_messages").toArray().size() == 2;
  }));
  EXPECT_EQ(ann.pins().pinCount(), 2);
}

TEST_F(ChatRoomTest, OnlyTheSenderRecallsAndARefusedRecallRestoresTheRow) {
  put("a", "bob", "bob's", 3);
  put("b", "ann", "ann's", 2);
  put("c", "bob", "newest", 1);
  // Makes b the room's last message, so recalling it must also move last_message_id. The notice
  // written in its place is then found through that field.
  run(store.doc("rooms/r").update({{"last_message_id", "b"}}));
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 3; }));
  ann.actions().selectMessage("a");
  EXPECT_FALSE(ann.actions().selectedIsOwn());
  ann.actions().deleteSelectedMessage();
  EXPECT_EQ(ann.timeline().messageList().size(), 3) << "another's message is not recalled";

  ann.actions().selectMessage("b");
  ASSERT_TRUE(ann.actions().selectedIsOwn());
  ann.actions().deleteSelectedMessage();
  // Checked before settled(), so the row has to go without waiting for the store's answer.
  EXPECT_EQ(ids(ann), QStringList({"c", "a"})) << "the row leaves at once";
  run(ann.settled());
  EXPECT_FALSE(run(store.doc("rooms/r/messages/b").get()).exists());
  const QString last = run(store.doc("rooms/r").get()).data().value("last_message_id").toString();
  const auto notice = run(store.doc("rooms/r/messages/" + last).get());
  EXPECT_EQ(notice.data().value("type"), Value("system"));
  EXPECT_EQ(notice.data().value("sender_id"), Value(uid("ann")));
  EXPECT_EQ(toastTexts().last(), tr("messageDeletedForEveryone"));
  // The rows c and a and the notice make three again; the notice is the newest and so row 0.
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 3; }));
  EXPECT_EQ(role(ann, 0, "isSystem").toBool(), true);

  // Refused (Ann has left the room meanwhile, so its notice may not be written): her message
  // comes back where it was.
  put("d", "ann", "mine again", 0.5);
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 4; }));
  const QStringList before = ids(ann);
  run(store.doc("rooms/r").update({{"participants", Value::array({uid("bob")})}}));
  // Looks for the notice by its role and tries to select it. A system message must not become the
  // selection, so the id is still empty after the loop.
  for (int row = 0; row < ann.timeline().messageList().size(); ++row) {
    if (role(ann, row, "isSystem").toBool())
      ann.actions().selectMessage(ids(ann).at(row));  // a notice
  }
  EXPECT_TRUE(ann.actions().selectedMessageId().isEmpty());
  ann.actions().selectMessage("d");
  ann.actions().deleteSelectedMessage();
  run(ann.settled());
  // Compares the whole order with the one noted before, so d has to return to its old place and no
  // other row may have moved.
  EXPECT_EQ(ids(ann), before);
  EXPECT_EQ(toastTexts().last(), tr("unknownError"));
  EXPECT_TRUE(run(store.doc("rooms/r/messages/d").get()).exists());
}

TEST_F(ChatRoomTest, BlockingHidesTheRoomForTheBlockerOnly) {
  ChatRoomLogic& ann = open("ann");
  // Blocking ends the visit, and the room asks its page to go through this signal. It must come
  // exactly once.
  QSignalSpy closing(&ann, &ChatRoomLogic::closeRequested);
  ann.settings().blockRoom();
  // The confirmation dialog: confirm.
  ASSERT_TRUE(waitFor([] { return OverlayService::instance().dialogCount() == 1; }));
  OverlayService& overlays = OverlayService::instance();
  // Closing the topmost alert layer with confirm as its result stands for a press on the confirm
  // button, and blockRoom goes on from there.
  overlays.close(overlays.topLayer(OverlayService::LayerKind::Alert), QStringLiteral("confirm"));
  run(ann.settled());
  EXPECT_EQ(closing.size(), 1);
  EXPECT_TRUE(run(store.doc("rooms/r").get()).exists()) << "the shared room stays";
  const auto annSettings = run(store.doc("rooms/r/settings/" + uid("ann")).get()).data();
  EXPECT_TRUE(annSettings.contains("blocked_at"));
  EXPECT_TRUE(annSettings.contains("hidden_at"));
  // Bob has no settings document at all, so the block has left no trace on his side.
  EXPECT_FALSE(run(store.doc("rooms/r/settings/" + uid("bob")).get()).exists());
}

TEST_F(ChatRoomTest, MuteAndPushSwitchesWriteOnlyTheirKeys) {
  // Stored before the room opens, to show that the switches add their keys to the document and do
  // not replace it.
  run(store.doc("rooms/r/settings/" + uid("ann")).set({{"read_at", "2026-01-01T00:00:00Z"}}));
  ChatRoomLogic& ann = open("ann");
  // Three changes are started with no wait between them. They go to the same document, and none
  // may undo another.
  ann.settings().setMentionPushEnabled(false);
  ann.settings().clearChatHistory();
  ann.settings().muteFor(4);  // always
  run(ann.settled());
  ASSERT_TRUE(waitFor([&] { return ann.settings().muted(); }));
  const auto data = run(store.doc("rooms/r/settings/" + uid("ann")).get()).data();
  EXPECT_EQ(data.value("mention_push_enabled"), Value(false));
  EXPECT_EQ(data.value("read_at"), Value("2026-01-01T00:00:00Z"));
  // This switch was not touched, so its key must not turn up with a default value either.
  EXPECT_FALSE(data.contains("reply_push_enabled"));
  EXPECT_TRUE(data.value("cleared_at").isString());
  // Option 4 of the mute choices is the one without an end, and the menu names it as Always.
  EXPECT_EQ(ann.settings().muteMenuText(), tr("muteTemplate", {"Always"}));
  ann.settings().unmute();
  run(ann.settled());
  // The mute state follows the stored setting, so it is waited for after the write has settled.
  ASSERT_TRUE(waitFor([&] { return !ann.settings().muted(); }));
}

}  // namespace
}  // namespace mrv
