/*
 * Exercises Bob's chat tab against a document store: the room list, the inbox, the scan button's
 * menu and the flicks between sub-tabs. Rooms, settings, notifications and members are written
 * with the fixture's room and put, then the logic objects are registered and read through their
 * item models or through a ChatPage shown in a window. What comes back from the store arrives
 * later, so it is polled with waitFor. What the logic must change by itself is checked on the very
 * next line, and putting a wait there would hide a lost immediate update. Expected orders and
 * counts follow from the minutes and senders written at the start of a test, so changing one of
 * those numbers usually changes several expectations.
 */
#include <algorithm>

#include "chat_tab_fixture.h"
#include "support/text_ink.h"

namespace mrv {
namespace {

TEST_F(ChatTabTest, TheChatsListOrdersPinnedRoomsFirstAndShowsWhatIsUnread) {
  room("old", ann.uid, 10, ann.uid, "See you");
  // Bob sent this last message himself, so the room is listed by its minute 30 but has no unread
  // mark.
  room("mine", carl.uid, 30, bob.uid, "I sent this");
  room("new", ann.uid, 40, ann.uid, "Are you coming?");
  room("pinned", carl.uid, 5, carl.uid, "Pinned long ago");
  // The read time, minute 6, is later than the message at minute 5, which keeps this room out of
  // the unread list below.
  put("rooms/pinned/settings/" + bob.uid, {{"pinned_at", iso(-100)}, {"read_at", iso(6)}});
  // Hidden after its last activity; marked unread though its last message is Bob's own.
  room("hidden", carl.uid, 20, carl.uid, "Gone from the list");
  // Last activity at minute 20, hidden at 21: the hiding is newer, so the room stays out of the
  // list.
  put("rooms/hidden/settings/" + bob.uid, {{"hidden_at", iso(21)}});
  // Blocked by Bob: it stays away even after a newer message.
  room("blocked", carl.uid, 45, carl.uid, "Still writing");
  // The message at minute 45 is newer than the hiding at 21, so the hiding alone would not explain
  // the room's absence; blocked_at does.
  put("rooms/blocked/settings/" + bob.uid, {{"hidden_at", iso(21)}, {"blocked_at", iso(21)}});
  // The setting is stored before its room exists, so the mark has to hold whichever of the two was
  // written first.
  put("rooms/marked/settings/" + bob.uid, {{"marked_unread", true}});
  room("marked", ann.uid, 25, bob.uid, "Mine, but marked");
  // A room without any last message, written by hand because room() takes a message text. It must
  // not appear in the list.
  put("rooms/empty", {{"owner_id", bob.uid},
                      {"participants", Value::array({bob.uid, ann.uid})},
                      {"created_at", at(0)},
                      {"deleted_at", nullptr}});

  ChatLogic& logic = registerLogic();
  const QAbstractItemModel& chats = *logic.chats();
  // The pinned room leads although its minute 5 is the oldest. The others go by minute, newest
  // first: 40, 30, 25, 10. The hidden, blocked and empty rooms are left out.
  const QStringList expected{"pinned", "new", "mine", "marked", "old"};
  ASSERT_TRUE(waitFor([&] { return order(chats) == expected; }))
      << order(chats).join(',').toStdString();
  // Unread rooms come in list order. Missing are "pinned", read after its message, and "mine",
  // whose last message is Bob's.
  EXPECT_EQ(unread(chats), QStringList({"new", "marked", "old"}));

  // The latest pin goes on top at once; unpinning puts a room back by its time.
  logic.setPinned(QStringLiteral("old"), true);
  // No wait here: the order has to change inside setPinned itself, before the store has answered.
  EXPECT_EQ(order(chats), QStringList({"old", "pinned", "new", "mine", "marked"}));
  logic.setPinned(QStringLiteral("pinned"), false);
  // Without its pin, "pinned" is sorted by minute 5 and drops below "marked" at 25, down to the
  // last row.
  EXPECT_EQ(order(chats), QStringList({"old", "new", "mine", "marked", "pinned"}));
  // The new order came from the local change, so this waits separately until the setting held by
  // the list carries the pin time.
  ASSERT_TRUE(waitFor([&] {
    return logic.chatList().setting("old").value_or(models::ChatSetting{}).pinnedAt.has_value();
  }));

  // Read on this device: the dot goes at once; the stored read keeps it gone.
  logic.setMarkedUnread(QStringLiteral("new"), false);
  // Checked without a wait, like the order above. The ids follow the current list order, which is
  // why "old", now pinned, comes first.
  EXPECT_EQ(unread(chats), QStringList({"old", "marked"}));

  // A new message in a room moves it up.
  room("mine", carl.uid, 50, carl.uid, "Answer");
  // Minute 50 beats "new" at 40, but "old" is still pinned on top, so the highest row "mine" can
  // reach is 1. Carl sent the message, so the room also becomes unread.
  EXPECT_TRUE(waitFor([&] {
    return order(chats).value(1) == QStringLiteral("mine") &&
           unread(chats).contains(QStringLiteral("mine"));
  }));

  logic.openRoom(QStringLiteral("mine"));
  EXPECT_EQ(opened, QStringList({"mine"}));
}

// Changes arriving in any order, rooms that join and leave, and rooms read one by one: the rows
// stay where one sort of the whole list would put them, and the dots follow what is unread.
TEST_F(ChatTabTest, TheChatsListStaysInOrderThroughManyChangesAndRoomsThatComeAndGo) {
  // Bob has to be among the participants here; the room that refers to this activity is the only
  // activity room in the test and so the only source of the group dot.
  put("activities/act", {{"uid", ann.uid},
                         {"name", "Hike"},
                         {"state", "scheduled"},
                         {"participants", Value::array({ann.uid, bob.uid})}});
  struct Shown {
    int minute = 0;
    // -1 stands for no pin. It is lower than any pinned minute used here, so the comparison in
    // expected() puts unpinned rooms after the pinned ones without a special case.
    int pinnedMinute = -1;
  };
  QMap<QString, Shown> rooms;  // what Bob's list should show
  // Stores a room and records the same minute in the map, so the store and the expectation cannot
  // drift apart. Calling it again for a known id is how the test posts a newer or older last
  // message; a recorded pin is kept.
  const auto write = [&](const QString& id, int minute, const QString& sender) {
    const bool activity = id == QLatin1String("act");
    // Only "act" belongs to Ann and carries an activity_id, which makes it a group room; the
    // others are direct rooms with Carl.
    room(id, activity ? ann.uid : carl.uid, minute, sender, QStringLiteral("At %1").arg(minute),
         activity ? MapValue{{"activity_id", "act"}} : MapValue{});
    rooms[id].minute = minute;
  };
  // Writes the setting straight to the store, as another device would, instead of going through
  // logic.setPinned. The pin time can therefore be chosen freely, even earlier than the one
  // before.
  const auto pin = [&](const QString& id, int minute) {
    put("rooms/" + id + "/settings/" + bob.uid, {{"pinned_at", iso(minute)}});
    rooms[id].pinnedMinute = minute;
  };
  // Sorts the whole map afresh on each call, independent of how the list moves its rows: latest
  // pin first, then latest minute, then the smaller id. Ids compare as text, so "d10" would come
  // before "d2" in a tie.
  const auto expected = [&] {
    QStringList ids = rooms.keys();
    std::sort(ids.begin(), ids.end(), [&](const QString& a, const QString& b) {
      const Shown& x = rooms[a];
      const Shown& y = rooms[b];
      if (x.pinnedMinute != y.pinnedMinute) return x.pinnedMinute > y.pinnedMinute;
      if (x.minute != y.minute) return x.minute > y.minute;
      return a < b;
    });
    return ids;
  };
  // The step of 37 scatters the minutes without repeats: d0 to d9 get 1, 38, 75, 12, 49, 86, 23,
  // 60, 97 and 34. Carl sends in the five even rooms, which are unread; Bob sends in the odd ones,
  // which are not.
  for (int i = 0; i < 10; ++i)
    write(QStringLiteral("d%1").arg(i), (i * 37) % 100 + 1, i % 2 ? bob.uid : carl.uid);
  write(QStringLiteral("act"), 50, ann.uid);

  // The root screen's chat dot for activity rooms follows the list.
  RootLogic& root = ServiceRegistry::instance().put(std::make_shared<RootLogic>(
      RootLogicDependencies{.authUid = [] { return std::optional<QString>(); }}));
  // Replaces just this hook with the app's own, so that the list's dots reach the root logic
  // registered above and can be read from it.
  ChatLogic& logic = registerLogic([](ChatLogic::Dependencies& deps) {
    deps.raiseChatDots = ChatLogic::Dependencies::fromApp().raiseChatDots;
  });
  // Keeps what the latest signal said, direct rooms first and group rooms second. It starts as
  // false and false, so a true below proves that a signal came.
  std::pair<bool, bool> dots;
  QObject::connect(&logic.chatList(), &ChatListModel::unreadChanged, [&](bool direct, bool group) {
    dots = {direct, group};
  });
  const QAbstractItemModel& chats = *logic.chats();
  // Calls expected() anew on every poll, so the same check serves after each later write or pin.
  const auto inOrder = [&] { return order(chats) == expected(); };
  ASSERT_TRUE(waitFor(inOrder)) << order(chats).join(',').toStdString();
  // Six unread rooms: the five direct ones with an even number, where Carl wrote last, and "act",
  // where Ann did.
  ASSERT_TRUE(waitFor([&] { return unread(chats).size() == 6; }));
  EXPECT_EQ(dots, std::pair(true, true));
  EXPECT_TRUE(root.hasUnreadActivityChats());

  // Rooms written to again and again, out of order, and pins stored from another device.
  for (const auto& [id, minute] :
       {std::pair{"d3", 120}, {"d0", 105}, {"d7", 130}, {"d9", 101}, {"d3", 140}, {"d8", 2}})
    write(QString::fromLatin1(id), minute, bob.uid);
  // Ann writes again, so the activity room moves to minute 99 and stays unread. The group dot must
  // be on before the room leaves the list.
  write(QStringLiteral("act"), 99, ann.uid);
  // d1 gets the later pin, 210 against 200, and so stands above d5, whatever the minutes of their
  // messages are.
  pin(QStringLiteral("d5"), 200);
  pin(QStringLiteral("d1"), 210);
  ASSERT_TRUE(waitFor(inOrder)) << order(chats).join(',').toStdString();
  pin(QStringLiteral("d1"), 190);  // now below d5
  // Minute 1 is now the oldest in the list, yet d5 has to stay first because its pin at 200
  // outranks the one at 190.
  write(QStringLiteral("d5"), 1, bob.uid);
  ASSERT_TRUE(waitFor(inOrder)) << order(chats).join(',').toStdString();

  // The activity's room leaves Bob's list; a new direct room joins it.
  run(store.doc("rooms/act").update({{"participants", Value::array({ann.uid})}}));
  rooms.remove(QStringLiteral("act"));
  // Minute 150 is the newest message, which puts d10 right below the two pinned rooms and adds a
  // fourth unread direct room.
  write(QStringLiteral("d10"), 150, carl.uid);
  ASSERT_TRUE(waitFor(inOrder)) << order(chats).join(',').toStdString();
  // With "act" gone no activity room is left, so the group dot goes out, while d10, d2, d4 and d6
  // keep the direct one on.
  EXPECT_EQ(dots, std::pair(true, false));
  EXPECT_FALSE(root.hasUnreadActivityChats());

  // Read one by one: the direct dot goes with the last unread room.
  const QStringList toRead = unread(chats);
  ASSERT_FALSE(toRead.isEmpty());
  for (const QString& id : toRead) {
    // Checked before each read, the last one included: the dot must not go out while one unread
    // room remains. The signal has to come during setMarkedUnread, as nothing waits after it.
    EXPECT_TRUE(dots.first) << id.toStdString();
    logic.setMarkedUnread(id, false);
  }
  EXPECT_EQ(dots, std::pair(false, false));
  EXPECT_TRUE(unread(chats).isEmpty());
}

// The first answer of a member's rooms reaches the views as one insertion, and a new message in
// one room touches that row alone, however many rooms the member has.
TEST_F(ChatTabTest, TheFirstAnswerComesInOneGoAndAMessageTouchesOnlyItsRoom) {
  const int kRooms = 8;
  for (int i = 0; i < kRooms; ++i) {
    const QString id = QStringLiteral("r%1").arg(i);
    // Minutes run from 10 to 17, so r7 is on top and r2, at minute 12, stands in row 5. Ann sends
    // in all of the rooms, also in those with Carl, so none is read merely because Bob wrote last.
    room(id, i % 2 ? ann.uid : carl.uid, 10 + i, ann.uid, QStringLiteral("Hello %1").arg(i));
    // Read at minute 100: after the first messages, which makes every room read, and before the
    // one at 200 below, which makes r2 unread again.
    put("rooms/" + id + "/settings/" + bob.uid, {{"read_at", iso(100)}});
  }
  ChatLogic& logic = registerLogic();
  const QAbstractItemModel& chats = *logic.chats();
  QList<std::pair<int, int>> inserted;
  // Connected straight after registration. An insertion that came earlier would be missing from
  // the list of ranges, and the comparison below would fail.
  QObject::connect(&chats, &QAbstractItemModel::rowsInserted,
                   [&](const QModelIndex&, int first, int last) {
                     inserted.append({first, last});
                   });
  // Settled: every room's peer, last message and setting (which reads it) have come.
  ASSERT_TRUE(waitFor([&] {
    // Keeps the loop from asking for rows that are not there yet.
    if (chats.rowCount() != kRooms) return false;
    for (int row = 0; row < kRooms; ++row) {
      const QModelIndex at = chats.index(row, 0);
      if (chats.data(at, ChatListModel::TitleRole).toString().isEmpty() ||
          chats.data(at, ChatListModel::PreviewRole).toString().isEmpty() ||
          chats.data(at, ChatListModel::UnreadRole).toBool())
        return false;
    }
    return true;
  }));
  // One range covering rows 0 to 7. Rows that came in one at a time would leave eight ranges here.
  EXPECT_EQ(inserted, (QList<std::pair<int, int>>{{0, kRooms - 1}}));

  // Recording starts only after the wait above. Titles, previews and settings that were still
  // arriving would otherwise count as rows touched by the new message.
  QSet<QString> touched;
  QObject::connect(&chats, &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& top, const QModelIndex& bottom) {
                     // Rows are turned into ids while the signal is being handled, because r2
                     // moves from row 5 to row 0 and a row number kept for later could mean
                     // another room.
                     for (int row = top.row(); row <= bottom.row(); ++row)
                       touched.insert(order(chats).value(row));
                   });
  room(QStringLiteral("r2"), carl.uid, 200, ann.uid, QStringLiteral("Back again"));
  // Minute 200 is later than the stored read at 100 and Ann is the sender, so r2 becomes unread
  // and, as the newest, goes to the top.
  ASSERT_TRUE(waitFor([&] { return unread(chats) == QStringList{"r2"}; }));
  EXPECT_EQ(order(chats).value(0), QStringLiteral("r2"));
  EXPECT_EQ(touched, QSet<QString>{"r2"});
}

TEST_F(ChatTabTest, AFailedLeaveBringsTheRowBackWithTheError) {
  put("activities/act", {{"uid", ann.uid},
                         {"name", "Hike"},
                         {"state", "scheduled"},
                         {"created_at", at(0)},
                         {"age", 30},
                         {"gender", "female"},
                         {"languages", Value::array({"English"})},
                         {"participants", Value::array({ann.uid, bob.uid})}});
  room("hike", ann.uid, 10, ann.uid, "Meet at 9", {{"activity_id", "act"}});
  ChatLogic& logic = registerLogic();
  ASSERT_TRUE(waitFor([&] { return logic.chats()->rowCount() == 1; }));

  failLeave = true;
  // The task is kept rather than run at once, so the state between the start of the leave and its
  // failure can be seen.
  auto leaving = logic.cancelOrLeaveTask(QStringLiteral("hike"));
  EXPECT_EQ(logic.chats()->rowCount(), 0);  // gone at once
  // Carries the leave to its end. The fixture's failure arrives here, so the row must return and
  // the error be reported by the time this line is done.
  run(std::move(leaving));
  EXPECT_EQ(logic.chats()->rowCount(), 1);
  EXPECT_EQ(errors, QStringList({"The host left first"}));

  failLeave = false;
  // The same row can be removed again after it came back: the failed leave must not have left it
  // in a state that blocks a later removal.
  logic.hideRoom(QStringLiteral("hike"));
  EXPECT_EQ(logic.chats()->rowCount(), 0);
}

TEST_F(ChatTabTest, TheInboxRowsFollowTheirTypesAndNeverDeleteWhatTheyCannotRead) {
  // The activity for "join" and "guest": scheduled and Bob's own, so a request for it is still
  // open.
  put("activities/act", {{"uid", bob.uid},
                         {"name", "Hike"},
                         {"state", "scheduled"},
                         {"participants", Value::array({bob.uid})},
                         {"started_at", at(3000)},
                         {"max_participants", 4}});
  // A finished activity makes the request that points to it, "late", an expired row that is still
  // shown.
  put("activities/past", {{"uid", bob.uid}, {"name", "Swim"}, {"state", "finished"}});
  // Stores a notification from Ann to Bob that has not been answered. The fields in extra are
  // written last and replace the defaults, as sender_uid does for "ghost".
  const auto item = [&](const char* id, const char* type, int minute, MapValue extra) {
    MapValue data{{"type", type},      {"receiver_uid", bob.uid}, {"sender_uid", ann.uid},
                  {"accepted", false}, {"reacted_at", nullptr},   {"created_at", at(minute)}};
    for (const auto& [key, value] : extra) data.insert(key, value);
    put(QStringLiteral("notifications/%1").arg(id), data);
  };
  // The minutes run down from 9 to 1 in the order of these calls, and the list shows the newest
  // first, so row numbers below match this order.
  item("join", "joinRequest", 9, {{"activity_id", "act"}, {"message", "May I come?"}});
  item("late", "joinRequest", 8, {{"activity_id", "past"}, {"sender_uid", carl.uid}});
  item("connect", "connect", 7, {{"message", "We met at the climbing wall"}});
  item("answered", "connect", 6,
       {{"reacted_at", at(6)}, {"accepted", true}, {"sender_uid", carl.uid}});
  item("follow", "follow", 5, {});
  item("notice", "notice", 4, {{"message", "Ann Lee cancelled Hike"}});
  item("guest", "webGuestJoin", 3,
       {{"activity_id", "act"}, {"message", "Mia"}, {"guest_photo_url", "https://img/mia.jpg"}});
  // No member has this uid, so the row exists and counts but has nothing to show.
  item("ghost", "follow", 2, {{"sender_uid", "deleted-member"}});
  // The item helper always writes a type, so the field is removed afterwards. The row without one
  // is expected to read as a "notice".
  item("untyped", "", 1, {{"message", "Welcome"}});
  run(store.doc("notifications/untyped").update({{"type", FieldValue::deleteField()}}));

  InboxLogic& inbox = registerInbox();
  const QAbstractItemModel& rows = *inbox.notifications();
  // Nine counts the ghost too: a notification whose sender is missing keeps its place in the model
  // and only reports ShownRole as false.
  ASSERT_TRUE(waitFor([&] { return rows.rowCount() == 9; }));
  // Rows can be counted before they are ready to show, so the table is compared only once the two
  // requests at the top are shown.
  ASSERT_TRUE(waitFor([&] {
    return rows.data(rows.index(0, 0), InboxListModel::ShownRole).toBool() &&
           rows.data(rows.index(1, 0), InboxListModel::ShownRole).toBool();
  }));
  const auto value = [&](int row, int role) { return rows.data(rows.index(row, 0), role); };
  // Indexed by row, so the entries have to stay in the order of the minutes above, from "join" at
  // 9 to "untyped" at 1.
  const struct {
    const char* id;
    const char* type;
    bool shown;
    bool expired;
  } expected[] = {
      {"join", "joinRequest", true, false},   {"late", "joinRequest", true, true},
      {"connect", "connect", true, false},    {"answered", "connect", true, false},
      {"follow", "follow", true, false},      {"notice", "notice", true, false},
      {"guest", "webGuestJoin", true, false}, {"ghost", "follow", false, false},
      {"untyped", "notice", true, false},
  };
  // The bound is the number of entries in the table and of rows waited for; a notification added
  // above needs all three changed.
  for (int row = 0; row < 9; ++row) {
    const auto& e = expected[row];
    EXPECT_EQ(value(row, InboxListModel::IdRole).toString(), QString::fromLatin1(e.id));
    EXPECT_EQ(value(row, InboxListModel::TypeRole).toString(), QString::fromLatin1(e.type)) << e.id;
    EXPECT_EQ(value(row, InboxListModel::ShownRole).toBool(), e.shown) << e.id;
    EXPECT_EQ(value(row, InboxListModel::ExpiredRole).toBool(), e.expired) << e.id;
  }
  // Deleting from the row's menu: the row leaves with the live query.
  inbox.deleteNotification(QStringLiteral("follow"));
  // Eight is the nine rows less the deleted one, so the ghost is still among them.
  ASSERT_TRUE(waitFor([&] { return rows.rowCount() == 8; }));
  // The row of a member who cannot be found shows nothing, and its notification stays: the
  // delete above went through after the rows' reads of their members.
  EXPECT_TRUE(run(store.doc("notifications/ghost").get()).exists());
}

// Direct chats with members named in emoji, CJK, Arabic and with a combining mark, their last
// messages in the same scripts: drawn through the scene graph's glyph caches as on a desktop, and
// each row shows the name, a whole first character as the initial, and Arabic without spacing.
TEST_F(ChatTabTest, NamesAndMessagesInAnyScriptShowInTheChatsList) {
  struct Peer {
    const char* key;
    // Held as QString rather than as bytes, since the names are compared with the text property of
    // the items as they are.
    QString name;
    QString message;
    // The first character as a reader sees it, not the first UTF-16 unit: the flower in "🌸 Mei"
    // takes two units, and cutting after one would leave half a character.
    QString initial;
  };
  const QList<Peer> peers = {
      {"alice", "Alice 🌿", "See you at the park 🌿🌞", "A"},
      {"taro", "山田太郎", "明日の集合は駅前です", "山"},
      {"layla", "ليلى", "مرحبا، أراك غدا", "ل"},
      {"zoe", "Zoe\u0308", "Cafe\u0301 at noon?", "Z"},
      {"mei", "🌸 Mei", "👨‍👩‍👧 all coming", "🌸"},
  };
  for (int i = 0; i < peers.size(); ++i) {
    // Each name gets a member of its own, since a direct room takes its title from the other
    // member.
    const platform::Caller peer =
        backend::test::enrolMember(workspace.backendFile(), QString::fromLatin1(peers[i].key));
    put("users/" + peer.uid, {{"username", peers[i].name}});
    // Falling minutes, 50 down to 46, give the rows the same order as the peers.
    room(QString::fromLatin1(peers[i].key), peer.uid, 50 - i, peer.uid, peers[i].message);
  }
  ChatLogic& logic = registerLogic();
  // Used twice, once inside the drawing check and once for the checks on the items. The ASSERT
  // macros in it leave only this lambda, which is why it returns nothing.
  const auto showList = [&] {
    show("ChatPage { width: 430; height: 880 }");
    ASSERT_TRUE(waitFor([&] { return logic.chats()->rowCount() == int(peers.size()); }));
    ASSERT_TRUE(waitFor([&] {
      // Despite its name this holds the whole row; the title is looked up inside it. Waiting for
      // the text matters because a row may be there before the member's name has come.
      QQuickItem* title = test::findItem(harness->root(), QStringLiteral("roomRow_alice"));
      return title && test::findItem(title, QStringLiteral("roomTitle"))->property("text") ==
                          QStringLiteral("Alice 🌿");
    }));
    // Items can have their text before anything is drawn, so a frame is awaited too.
    ASSERT_TRUE(harness->waitForFrame());
  };
  EXPECT_DRAWS_IN_SCENE_GRAPH(showList());

  // Shows the page again, so that the items examined below belong to the harness as it is now and
  // not to the drawing check.
  showList();
  for (const Peer& peer : peers) {
    SCOPED_TRACE(peer.key);
    QQuickItem* row = test::findItem(harness->root(), "roomRow_" + QLatin1String(peer.key));
    ASSERT_NE(row, nullptr);
    QQuickItem* title = test::findItem(row, QStringLiteral("roomTitle"));
    EXPECT_EQ(title->property("text").toString(), peer.name);
    // The text property would be right even if nothing had been laid out; a width above zero shows
    // that the name takes up room.
    EXPECT_GT(title->property("contentWidth").toReal(), 0);
    EXPECT_EQ(test::findItem(row, QStringLiteral("roomPreview"))->property("text").toString(),
              peer.message);
    EXPECT_EQ(test::findItem(row, QStringLiteral("roomInitial"))->property("text").toString(),
              peer.initial);
    // Read from the item's font, so it is the spacing in use for this name and not the one in the
    // style.
    const qreal spacing = title->property("font").value<QFont>().letterSpacing();
    if (QLatin1String(peer.key) == QLatin1String("layla")) {
      EXPECT_EQ(spacing, 0) << "spaced Arabic letters do not join";
    } else {
      EXPECT_GT(spacing, 0) << "the style's spacing";
    }
  }
  grabBoth(QStringLiteral("chats_scripts"));
}

// A last message that starts with a mention in another script keeps the direction of its words
// in the list: the preview's line starts on the side its words read from, not the name's.
TEST_F(ChatTabTest, APreviewStartingWithAMentionReadsInItsWordsDirection) {
  const struct {
    const char* key;
    const char* message;
    // The direction of the words after the mention: "@Ann" followed by Arabic is true, a Hebrew
    // name followed by English is false.
    bool rightToLeft;
  } cases[] = {
      {"arabic", "@بلال bring your kite", false}, {"hebrew", "@דני see you at ten", false},
      {"latin", "@Ann مرحبا بالجميع", true},      {"cjk", "@王小明 meet at noon", false},
      {"emoji", "@🎈🎉 נתראה מחר", true},
  };
  // Counts down once per room, so no two rooms share a minute and the order of the rows is fixed.
  int minute = 50;
  for (const auto& c : cases)
    room(QString::fromLatin1(c.key), ann.uid, minute--, ann.uid, QString::fromUtf8(c.message));
  ChatLogic& logic = registerLogic();
  show("ChatPage { width: 430; height: 880 }");
  ASSERT_TRUE(waitFor([&] { return logic.chats()->rowCount() == int(std::size(cases)); }));
  // Gives null while the row has not been created yet, which the wait below takes as not ready.
  const auto previewOf = [&](const char* key) -> QQuickItem* {
    QQuickItem* row = test::findItem(harness->root(), "roomRow_" + QLatin1String(key));
    return row ? test::findItem(row, QStringLiteral("roomPreview")) : nullptr;
  };
  // All five previews need their text before the ink is measured; an empty one would have none to
  // find.
  ASSERT_TRUE(waitFor([&] {
    return std::all_of(std::begin(cases), std::end(cases), [&](const auto& c) {
      QQuickItem* preview = previewOf(c.key);
      return preview && !preview->property("text").toString().isEmpty();
    });
  }));
  ASSERT_TRUE(harness->waitForFrame());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const test::TextInk ink = test::textInk(*harness, previewOf(c.key));
    // Makes sure some ink was found. A negative position would otherwise pass the check for a line
    // starting on the left.
    ASSERT_GE(ink.first(), 0);
    // The line starts at its edge and ends well before the other one.
    if (c.rightToLeft) {
      // Three pixels are allowed at the starting edge for the space around a glyph. The 40 pixels
      // free on the other side show that the line is short enough for its side to mean something:
      // a full line would touch both edges.
      EXPECT_GE(ink.last(), ink.width() - 3);
      EXPECT_GT(ink.first(), 40);
    } else {
      EXPECT_LE(ink.first(), 2);
      EXPECT_LT(ink.last(), ink.width() - 40);
    }
  }
  grabBoth(QStringLiteral("chats_mentions"));
}

TEST_F(ChatTabTest, TheChatTabAndTheInboxAsTheMemberSeesThem) {
  put("users/" + ann.uid, {{"username", "Ann Lee"}});
  put("activities/act", {{"uid", bob.uid},
                         {"name", "Sunday hike"},
                         {"state", "scheduled"},
                         {"icons", Value::array({"Hiking"})},
                         {"participants", Value::array({bob.uid, ann.uid})},
                         {"started_at", at(3000)},
                         {"duration", 3600}});
  room("d1", ann.uid, 40, ann.uid, "Are you coming tonight? We meet at the pier at 8");
  room("d2", carl.uid, 30, bob.uid, "Thanks, see you then");
  room("a1", ann.uid, 35, ann.uid, "I'll bring the map", {{"activity_id", "act"}});
  // Pinned, so d2 stands above d1 and a1 although its message at minute 30 is the oldest of the
  // three.
  put("rooms/d2/settings/" + bob.uid, {{"pinned_at", iso(1)}});
  // Stores an unanswered notification from Ann to Bob; fields in extra replace the defaults, as
  // the sender does in the request from Carl.
  const auto item = [&](const char* id, const char* type, int minute, MapValue extra) {
    MapValue data{{"type", type},      {"receiver_uid", bob.uid}, {"sender_uid", ann.uid},
                  {"accepted", false}, {"reacted_at", nullptr},   {"created_at", at(minute)}};
    for (const auto& [key, value] : extra) data.insert(key, value);
    put(QStringLiteral("notifications/%1").arg(id), data);
  };
  item("join", "joinRequest", 9, {{"activity_id", "act"}, {"message", "May I come along?"}});
  item("connect", "connect", 7,
       {{"message", "We met at the climbing wall"}, {"sender_uid", carl.uid}});
  // Carl is already Bob's friend: his request shows both their photos.
  put("friends/" + bob.uid + "-" + carl.uid, {{"users", Value::array({bob.uid, carl.uid})}});
  // Bob needs a photo of his own here, because the row for Carl's request shows it beside Carl's.
  put("users/" + bob.uid,
      {{"username", "Bob"}, {"photos", Value::array({photo("bob", "#3f7cac")})}});
  put("users/" + carl.uid,
      {{"username", "Carl Ortiz"}, {"photos", Value::array({photo("carl", "#d5733a")})}});
  item("accepted", "connectAccepted", 6, {{"message", "Ann Lee accepted your request"}});
  item("follow", "follow", 5, {});
  item("notice", "notice", 4, {{"message", "Ann Lee moved Sunday hike to 10:00"}});
  item("guest", "webGuestJoin", 3,
       {{"activity_id", "act"}, {"message", "Mia"}, {"guest_photo_url", "https://img/mia.jpg"}});

  ChatLogic& logic = registerLogic();
  registerInbox();
  show("ChatPage { width: 430; height: 880 }");
  ASSERT_TRUE(waitFor([&] { return logic.chats()->rowCount() == 3; }));
  QQuickItem* row = test::findItem(harness->root(), QStringLiteral("roomRow_d1"));
  ASSERT_NE(row, nullptr);
  // Ann wrote last in d1 and Bob has no read time stored for it, so the dot must be visible.
  EXPECT_TRUE(test::findItem(row, QStringLiteral("roomUnreadDot"))->isVisible());
  grabBoth(QStringLiteral("chats"));

  harness->click(test::findItem(harness->root(), QStringLiteral("chatSubTab1")));
  EXPECT_EQ(logic.subTab(), int(ChatLogic::Inbox));
  // The row must have a height as well as being visible before its contents are examined.
  ASSERT_TRUE(waitFor([&] {
    QQuickItem* join = test::findItem(harness->root(), QStringLiteral("inboxRow_join"));
    return join && join->isVisible() && join->height() > 0;
  }));
  QQuickItem* connect = test::findItem(harness->root(), QStringLiteral("inboxRow_connect"));
  // The pair of photos depends on the friendship and on both members' documents, which can come
  // after the row itself.
  ASSERT_TRUE(waitFor(
      [&] { return test::findItem(connect, QStringLiteral("inboxOwnPhoto"))->isVisible(); }));
  EXPECT_TRUE(test::findItem(connect, QStringLiteral("inboxSenderPhoto"))->isVisible());
  // The two photos take the place of the single avatar, so the three must never be visible
  // together.
  EXPECT_FALSE(test::findItem(connect, QStringLiteral("inboxAvatar"))->isVisible());
  grabBoth(QStringLiteral("inbox"));
  // Opening the inbox stamps when the member last looked.
  ASSERT_TRUE(waitFor([&] {
    // Asks the store again on each poll, because the stamp is written in the background after the
    // tab has changed.
    return run(store.doc("secrets/" + bob.uid).get()).data().contains("notification_viewed_at");
  }));
  // Nothing failed: no error card was made, so none reported a failure for support.
  EXPECT_EQ(test::findItem(harness->root(), QStringLiteral("chatsError")), nullptr);
  EXPECT_EQ(test::findItem(harness->root(), QStringLiteral("inboxError")), nullptr);
  // Looks at every toast shown so far, since a failure could have been reported and its card
  // removed again before this point.
  for (const QString& toast : test::toastTexts())
    EXPECT_FALSE(toast.contains(QStringLiteral("diagnostic report"))) << toast.toStdString();
}

TEST_F(ChatTabTest, TheScanButtonsMenuOpensTheScannerAndBothSearchesOncePerOpening) {
  auto session = std::make_shared<test::FakeGuardSession>();
  // The session is signed in before the router is built on it, and the router is registered before
  // the logic that will open routes.
  session->signInComplete(bob.uid);
  MarovineRouter& router =
      ServiceRegistry::instance().put(std::make_shared<MarovineRouter>(session));
  ChatLogic& logic = registerLogic();
  registerInbox();
  show("ChatPage { width: 430; height: 880 }");
  const auto find = [&](const char* name) {
    return test::findItem(harness->root(), QString::fromLatin1(name));
  };
  // Expects a closed menu, since a tap on the button while it is open closes it. The result is
  // returned rather than asserted because ASSERT cannot be used in a lambda that returns a value.
  const auto openMenu = [&] {
    harness->click(find("chatScanFab"));
    EXPECT_TRUE(logic.fabMenuOpen());
    // Taps count only once the options are fully out.
    return waitFor([&] { return find("chat-fab-menu-places")->opacity() >= 0.999; });
  };
  // A tap on an option still flying out (clear of the button by now) is taken and does nothing.
  QQuickItem* places = find("chat-fab-menu-places");
  {
    // While this clock lives, the animation moves only by the steps given to advance, which makes
    // it possible to tap at a chosen moment of the flight. After the block the waits run on
    // ordinary time again.
    test::AnimationClock frames;
    harness->click(find("chatScanFab"));
    frames.advance(std::chrono::milliseconds(100));
    // These two bounds prove that the tap really comes in mid-flight. Should the animation get
    // faster or slower, they fail instead of letting the test check nothing.
    ASSERT_GT(places->opacity(), 0.6);
    ASSERT_LT(places->opacity(), 0.99);
    harness->click(places);
    // The tap opened no page, and the menu stays open: it did not fall through to what lies behind
    // the option either.
    EXPECT_EQ(router.stackNames().count(QString::fromLatin1(SearchStoreRoute::kName)), 0);
    EXPECT_TRUE(logic.fabMenuOpen());
    // With the 100 ms before, enough for the options to come to rest before the clock goes.
    frames.advance(std::chrono::milliseconds(300));
  }
  // The menu is still open, so this tap closes it, and openMenu can start from the closed state it
  // needs.
  harness->click(find("chatScanFab"));
  ASSERT_TRUE(waitFor([&] { return !places->isVisible(); }));
  ASSERT_TRUE(openMenu());
  grabBoth(QStringLiteral("fab_menu"));
  harness->click(find("chat-fab-menu-places"));
  // A second tap before the search page covers the menu must not open a second page; the count
  // below stays at one.
  harness->click(find("chat-fab-menu-places"));
  EXPECT_EQ(router.stackNames().count(QString::fromLatin1(SearchStoreRoute::kName)), 1);
  // The last route on the stack is the one just opened. Its tag is what pairs the option with the
  // bar of the search page.
  EXPECT_EQ(router.routeAt(router.depth() - 1).argsAs<SearchStoreRouteArgs>()->heroTag,
            "messages-search-store-fab");
  EXPECT_TRUE(logic.fabMenuOpen()) << "open under the search page";
  router.pop();
  // Closing follows the page's return with some delay, unlike the scan option below, which has the
  // menu closed right after the tap.
  ASSERT_TRUE(waitFor([&] { return !logic.fabMenuOpen(); }));

  ASSERT_TRUE(openMenu());
  harness->click(find("chat-fab-menu-people"));
  harness->click(find("chat-fab-menu-people"));
  EXPECT_EQ(router.stackNames().count(QString::fromLatin1(SearchFriendRoute::kName)), 1);
  EXPECT_TRUE(logic.fabMenuOpen()) << "open under the search page";
  router.pop();
  ASSERT_TRUE(waitFor([&] { return !logic.fabMenuOpen(); }));

  ASSERT_TRUE(openMenu());
  harness->click(find("chat-fab-menu-scan"));
  EXPECT_EQ(router.topRouteName(), AddFriendRoute::kName);
  EXPECT_FALSE(logic.fabMenuOpen());
  // A tap outside the options closes the menu.
  router.pop();
  ASSERT_TRUE(openMenu());
  harness->click(find("chatFabMenuScrim"));
  EXPECT_FALSE(logic.fabMenuOpen());
  // So does a tap where the root's dock lies.
  ASSERT_TRUE(openMenu());
  // Clicks by window position, 10 px above the bottom edge in the middle, because the dock belongs
  // to the root screen and is not in this page.
  QTest::mouseClick(&harness->window(), Qt::LeftButton, {},
                    QPoint(harness->window().width() / 2, harness->window().height() - 10));
  EXPECT_FALSE(logic.fabMenuOpen());
}

// A search option flies into the bar of the search page it opened and, when that page closes,
// back into the option; with the desktop asking for less motion, nothing flies.
TEST_F(ChatTabTest, ASearchOptionFliesIntoTheSearchBarAndBackUnlessMotionIsReduced) {
  auto session = std::make_shared<test::FakeGuardSession>();
  session->signInComplete(bob.uid);
  MarovineRouter& router =
      ServiceRegistry::instance().put(std::make_shared<MarovineRouter>(session));
  ChatLogic& logic = registerLogic();
  registerInbox();
  // The search page's bar, as the venue search shows it under its own hero tag.
  show(
      "Item { width: 430; height: 880\n"
      "  ChatPage { anchors.fill: parent }\n"
      "  Md3SearchHero { objectName: \"searchBar\"; tag: \"messages-search-store-fab\"\n"
      "    x: 16; y: 40; width: 398; height: 56\n"
      "    Rectangle { width: 398; height: 56; radius: 12; color: Theme.surfaceContainerHighest\n"
      "      ThemedText { x: 52; anchors.verticalCenter: parent.verticalCenter\n"
      "                   text: \"Search places\" } } } }");
  // Searches from the window's content item, wider than the harness root, so that items laid over
  // the page are found as well.
  const auto find = [&](const char* name) {
    return test::findItem(harness->window().contentItem(), QString::fromLatin1(name));
  };
  // Gives positions in scene coordinates; the option, the bar and the shuttle have different
  // parents, so their own x and y could not be compared.
  const auto sceneRect = [](QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  };
  QQuickItem* places = find("chat-fab-menu-places");
  QQuickItem* bar = find("searchBar");
  // Laid over the whole window, outside the page's own items.
  auto* shuttle = harness->root()->findChild<QQuickItem*>(QStringLiteral("chatFabHeroShuttle"));
  ASSERT_TRUE(places);
  ASSERT_TRUE(bar);
  ASSERT_TRUE(shuttle);
  // It was found through the object tree, which says nothing about where it is drawn, so its
  // window is checked as well.
  ASSERT_EQ(shuttle->window(), &harness->window());
  const QRectF barRect = sceneRect(bar);
  // Allows less than one pixel on each side and in each size, enough for rounding while scaling.
  const auto near = [](QRectF a, QRectF b) {
    return std::abs(a.x() - b.x()) < 1 && std::abs(a.y() - b.y()) < 1 &&
           std::abs(a.width() - b.width()) < 1 && std::abs(a.height() - b.height()) < 1;
  };
  {
    test::AnimationClock frames;
    harness->click(find("chatScanFab"));
    frames.advance(std::chrono::milliseconds(300));
    ASSERT_GE(places->opacity(), 0.999);
    // Taken before the tap, while the option is at rest, because this is where the shuttle has to
    // start.
    const QRectF optionRect = sceneRect(places);
    harness->click(places);
    ASSERT_EQ(router.topRouteName(), SearchStoreRoute::kName);
    // Taking off from the option, both ends hidden under the shuttle.
    EXPECT_TRUE(shuttle->isVisible());
    // No time has been given to the clock since the tap, so the shuttle must still lie exactly on
    // the option.
    EXPECT_TRUE(near(sceneRect(shuttle), optionRect));
    EXPECT_EQ(places->opacity(), 0);
    EXPECT_EQ(bar->opacity(), 0);
    frames.advance(std::chrono::milliseconds(150));
    // Halfway in time, so only bounds are checked: wider than the option but narrower than the
    // bar, and above the option but below the bar, whose centre is at y 68.
    const QRectF midway = sceneRect(shuttle);
    EXPECT_GT(midway.width(), optionRect.width());
    EXPECT_LT(midway.width(), barRect.width());
    EXPECT_LT(midway.center().y(), optionRect.center().y());
    EXPECT_GT(midway.center().y(), barRect.center().y());
    EXPECT_TRUE(harness->grabTo(outputDir() + "/chat_tab/fab_menu_flight_light.png"));
    // 350 ms after the tap in all, by which the flight must be over and the bar visible in place
    // of the shuttle.
    frames.advance(std::chrono::milliseconds(200));
    EXPECT_FALSE(shuttle->isVisible());
    EXPECT_EQ(bar->opacity(), 1) << "landed: the bar shows itself";

    // The page closes: the shuttle leaves from the bar and lands in the option, the menu closing.
    router.pop();
    ASSERT_TRUE(waitFor([&] { return !logic.fabMenuOpen(); }));
    EXPECT_TRUE(shuttle->isVisible());
    // The wait above lets events through, but the clock has not advanced, so the way back is still
    // at its very start.
    EXPECT_TRUE(near(sceneRect(shuttle), barRect));
    frames.advance(std::chrono::milliseconds(250));
    EXPECT_FALSE(shuttle->isVisible());
    EXPECT_FALSE(places->isVisible());
  }

  // Midway in the dark mode, on a clock of its own: a picture's frame may tick the old one on.
  {
    test::AnimationClock frames;
    theme().applyMode(Theme::Mode::Dark);
    // Gives the change of colours time to finish before the menu opens, so the picture shows the
    // dark mode and not a blend.
    frames.advance(std::chrono::milliseconds(400));
    harness->click(find("chatScanFab"));
    frames.advance(std::chrono::milliseconds(300));
    harness->click(places);
    frames.advance(std::chrono::milliseconds(150));
    EXPECT_TRUE(shuttle->isVisible());
    EXPECT_TRUE(harness->grabTo(outputDir() + "/chat_tab/fab_menu_flight_dark.png"));
    frames.advance(std::chrono::milliseconds(200));
    router.pop();
    ASSERT_TRUE(waitFor([&] { return !logic.fabMenuOpen(); }));
    // Lets the flight back end before the theme is changed again and the clock goes.
    frames.advance(std::chrono::milliseconds(250));
    theme().applyMode(Theme::Mode::Light);
  }

  // No clock from here on: the checks follow the taps directly, since with reduced motion the end
  // state must be there at once.
  systemAppearance().setReducedMotion(true);
  harness->click(find("chatScanFab"));
  EXPECT_EQ(places->opacity(), 1) << "out at once";
  harness->click(places);
  ASSERT_EQ(router.topRouteName(), SearchStoreRoute::kName);
  EXPECT_FALSE(shuttle->isVisible());
  // The bar was never hidden, as there is no shuttle to stand in for it.
  EXPECT_EQ(bar->opacity(), 1);
  router.pop();
  ASSERT_TRUE(waitFor([&] { return !logic.fabMenuOpen(); }));
  EXPECT_FALSE(shuttle->isVisible());
  EXPECT_FALSE(places->isVisible());
  systemAppearance().setReducedMotion(false);
}

TEST_F(ChatTabTest, AFlickFromAnEdgeOfTheInboxMovesToTheNeighbouringSubTab) {
  // A list 400 px wide: the edges are its outer 88 px, a flick moves more than 36 px outwards.
  const struct {
    double from;
    double to;
    // Index of the sub-tab on show, out of the five passed below, so 0 has no neighbour on the
    // left and 4 none on the right.
    int current;
    // Empty when the flick does not count. From 80 to 43 is 37 px and moves, to 44 is 36 px and
    // does not. Starting at 300 is short of the right edge, which begins at 312, and 80 to 300
    // goes inwards.
    std::optional<int> target;
  } cases[] = {
      {80, 43, 1, 0},
      {80, 44, 1, std::nullopt},
      {80, 20, 0, std::nullopt},
      {80, 20, 2, 1},
      {320, 360, 3, 4},
      {320, 400, 4, std::nullopt},
      {200, 100, 2, std::nullopt},
      {300, 400, 2, std::nullopt},
      {80, 300, 2, std::nullopt},
      {330, 250, 2, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InboxLogic::edgeSwipeTarget(c.from, c.to, 400, c.current, 5), c.target)
        << c.from << " -> " << c.to << " on " << c.current;
  }
  EXPECT_EQ(InboxLogic::edgeSwipeTarget(10, 0, 0, 1, 5), std::nullopt) << "no width";

  put("activities/act", {{"uid", bob.uid},
                         {"name", "Hike"},
                         {"state", "scheduled"},
                         {"participants", Value::array({bob.uid})}});
  put("notifications/join", {{"type", "joinRequest"},
                             {"receiver_uid", bob.uid},
                             {"sender_uid", ann.uid},
                             {"activity_id", "act"},
                             {"accepted", false},
                             {"reacted_at", nullptr},
                             {"created_at", at(9)}});
  QStringList accepted;
  ChatLogic& logic = registerLogic();
  // Stands in for the accepting of a request and only records its id. The notification is taken by
  // value, so the coroutine owns its copy.
  InboxLogic& inbox = registerInbox([&accepted](models::Notification n) -> QCoro::Task<> {
    accepted.append(n.id.value_or(QString()));
    co_return;
  });
  show("ChatPage { width: 430; height: 880 }");
  // Presses, moves in two steps and releases, so that there are moves between press and release as
  // in a real drag. The height of 500 is below the single row at the top.
  const auto flick = [&](int from, int to) {
    QWindow* window = &harness->window();
    const QPoint start(from, 500);
    const QPoint end(to, 500);
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    QTest::mouseMove(window, (start + end) / 2);
    QTest::mouseMove(window, end);
    QTest::mouseRelease(window, Qt::LeftButton, {}, end);
    harness->waitForFrame();
  };
  QQuickItem* pages = test::findItem(harness->root(), QStringLiteral("chatPages"));
  // The pages have slid to the selected one.
  const auto settled = [&] {
    return waitFor(
        [&] { return pages->property("contentX").toReal() == pages->width() * logic.subTab(); });
  };
  logic.setSubTab(ChatLogic::Inbox);
  ASSERT_TRUE(settled());
  // 100 px is far enough but starts in the middle; the next one moves just 50 px and counts,
  // because it starts in the left edge.
  flick(200, 100);
  EXPECT_EQ(logic.subTab(), int(ChatLogic::Inbox)) << "from the middle";
  flick(60, 10);
  EXPECT_EQ(logic.subTab(), int(ChatLogic::Chats));
  logic.setSubTab(ChatLogic::Inbox);
  ASSERT_TRUE(settled());
  flick(360, 425);
  EXPECT_EQ(logic.subTab(), int(ChatLogic::Friends));

  // The flick only watches: the rows' buttons still take their taps.
  logic.setSubTab(ChatLogic::Inbox);
  ASSERT_TRUE(waitFor([&] {
    QQuickItem* button = test::findItem(harness->root(), QStringLiteral("inboxAccept"));
    return button && button->isVisible();
  }));
  harness->click(test::findItem(harness->root(), QStringLiteral("inboxAccept")));
  // The press on the button must reach it in spite of the flick handling over the same area, and
  // the request is accepted exactly once.
  ASSERT_TRUE(waitFor([&] { return accepted == QStringList{"join"}; }));

  // The inbox page without a chat tab: a flick changes nothing.
  ServiceRegistry::instance().remove<ChatLogic>();
  inbox.edgeSwipe(10, 0, 400);
}

TEST_F(ChatTabTest, TheInboxFollowsTheMemberWhoIsSignedIn) {
  // Both notifications are stored before anyone signs in, so which one shows depends on the member
  // alone.
  for (const auto& [id, receiver] : {std::pair{"for-ann", ann.uid}, std::pair{"for-bob", bob.uid}})
    put(QStringLiteral("notifications/") + id, {{"type", "notice"},
                                                {"receiver_uid", receiver},
                                                {"message", "Hello 👋 你好 مرحبا"},
                                                {"created_at", at(1)}});
  // As the app runs: the account client of the profile, and a connection that acts as whoever is
  // signed in to it, under the backend's rules.
  backend::Accounts::Options options;
  // The lowest cost keeps the three sign-ins below quick.
  options.hashCost = backend::PasswordHashCost::Minimal;
  auto auth = std::make_shared<platform::auth::Auth>(
      std::make_shared<backend::EmbeddedAuth>(workspace.backendFile(), options),
      workspace.profileDir() + QStringLiteral("/auth_session"));
  run(auth->ready());
  // The caller identity made below is given no account client, so the client has to be provided
  // here first.
  PluginRegistry::instance().registrar(QStringLiteral("auth")).provide(auth);
  // The controller goes before the account client it follows.
  struct Unregister {
    // Runs also when an ASSERT leaves the test early, and before auth is destroyed, as it was
    // declared after it.
    ~Unregister() {
      ServiceRegistry::instance().reset();
      PluginRegistry::instance().clear();
    }
  } unregister;
  InboxLogic::Dependencies deps;
  // A store of its own under the built-in access rules, acting as whoever is signed in, so a query
  // for the wrong member would not quietly succeed.
  deps.store = std::make_shared<DocumentStore>(std::make_shared<backend::SqliteBackend>(
      workspace.backendFile(), std::make_shared<platform::auth::AuthCallerIdentity>(),
      backend::AccessRules::builtIn()));
  deps.followMember = InboxLogic::signedInMemberOf(auth);
  InboxLogic& inbox = ServiceRegistry::instance().put(std::make_shared<InboxLogic>(std::move(deps)),
                                                      PutOptions{.permanent = true});
  const QAbstractItemModel& rows = *inbox.notifications();
  const auto shown = [&] {
    QStringList ids;
    for (int row = 0; row < rows.rowCount(); ++row)
      ids.append(rows.data(rows.index(row, 0), InboxListModel::IdRole).toString());
    return ids;
  };
  const auto signInAs = [&](const char* name) {
    run(auth->signInWithEmailAndPassword(QString::fromLatin1(name) + "@example.com",
                                         QStringLiteral("secret-1")));
  };

  signInAs("ann");
  // The same inbox object goes through all the sign-ins below; it has to follow the account and is
  // not made again.
  ASSERT_TRUE(waitFor([&] { return shown() == QStringList{"for-ann"}; }))
      << shown().join(',').toStdString();
  EXPECT_TRUE(inbox.signedIn());
  run(auth->signOut());
  // Signing out must empty the rows, or Ann's notification would still be there when Bob signs in.
  ASSERT_TRUE(waitFor([&] { return shown().isEmpty(); }));
  EXPECT_FALSE(inbox.signedIn());
  signInAs("bob");
  ASSERT_TRUE(waitFor([&] { return shown() == QStringList{"for-bob"}; }))
      << shown().join(',').toStdString();
  EXPECT_EQ(rows.data(rows.index(0, 0), InboxListModel::MessageRole).toString(),
            QStringLiteral("Hello 👋 你好 مرحبا"));
}

// Bob's friends Ann and Carl are verified, Carl counted before; Dan, verified too, only follows
// him. Opening the chat tab gives Bob a point for Ann, written by the backend's step.
TEST_F(ChatTabTest, StartingTheChatTabAwardsAPointForEachFriendNewlyVerified) {
  const platform::Caller dan =
      backend::test::enrolMember(workspace.backendFile(), QStringLiteral("dan"));
  // Three points and Carl already counted: only a friend who is not in this list may add to the
  // points.
  put("users/" + bob.uid, {{"uid", bob.uid},
                           {"reward_points", 3},
                           {"my_verified_friends_list", Value::array({carl.uid})}});
  // Merging adds the one field and leaves the rest of the members' documents as they are.
  for (const QString& verified : {ann.uid, carl.uid, dan.uid})
    run(store.doc("users/" + verified).set({{"is_verified", true}}, SetOptions{.merge = true}));
  for (const QString& other : {ann.uid, carl.uid}) {
    // The smaller uid goes first, in the document's name as well as in its users, so a pair has
    // one document whichever side it is seen from.
    const QStringList pair =
        bob.uid < other ? QStringList{bob.uid, other} : QStringList{other, bob.uid};
    put("friends/" + pair.join('-'), {{"users", Value(pair)}, {"friendship_kind", "friend"}});
  }
  // Dan is verified and shares a document with Bob, so only its kind, "follow", keeps him from
  // being counted.
  put("friends/follow_" + dan.uid + "_" + bob.uid,
      {{"users", Value::array({dan.uid, bob.uid})}, {"friendship_kind", "follow"}});

  auto steps = std::make_shared<backend::FunctionHost>(
      store, nullptr, std::make_shared<backend::EmbeddedAuth>(workspace.backendFile()));
  backend::registerVerifiedFriendPointsSteps(*steps);
  // The step is called as Bob through a fixed identity, while the host itself works on the
  // fixture's store and can write what Bob may not.
  ServiceRegistry::instance().put(std::make_shared<RootLogic>(RootLogicDependencies{
      .authUid = [this] { return std::optional(bob.uid); },
      .currentMember = [this] { return std::optional(models::Person{.uid = bob.uid}); },
      .functions = std::make_shared<platform::functions::CallableFunctions>(
          steps, std::make_shared<platform::FixedCallerIdentity>(bob))}));
  // Also serves to start the tab a second time, which is why any chat logic left from before is
  // removed first. The app's own hook replaces the fixture's, so the award goes through the root
  // logic registered above.
  const auto startTab = [&] {
    ServiceRegistry::instance().remove<ChatLogic>();
    registerLogic([](ChatLogic::Dependencies& deps) {
      deps.awardVerifiedFriends = ChatLogic::Dependencies::fromApp().awardVerifiedFriends;
    });
  };
  // Reads the document afresh on each call, so the same lambdas serve before and after the award.
  const auto member = [&] { return run(store.doc("users/" + bob.uid).get()).data(); };
  const auto points = [&] { return member().value("reward_points"); };
  const auto history = [&] {
    return run(store.collection("users/" + bob.uid + "/store_list").get());
  };

  startTab();
  // Three points plus one for Ann. Carl was counted before and Dan only follows, so neither adds
  // to it.
  ASSERT_TRUE(waitFor([&] { return points() == Value(4); }));
  // Ann is added after Carl; the list grows and is not rebuilt, and it is what stops a second
  // award for her.
  EXPECT_EQ(member().value("my_verified_friends_list"), Value::array({carl.uid, ann.uid}));
  ASSERT_EQ(history().size(), 1);
  const MapValue entry = history().docs().front().data();
  EXPECT_EQ(entry.value("uid"), Value(bob.uid));
  EXPECT_EQ(entry.value("type"), Value("invitation"));
  EXPECT_EQ(entry.value("content"), Value("Add 1 verified friends"));
  EXPECT_EQ(entry.value("points"), Value(1));
  EXPECT_TRUE(entry.value("end_at").isNull()) << "a grant buys no open invitations";

  // The points are the backend's: Bob cannot write them himself.
  EXPECT_EQ(errorOf(connection->doc("users/" + bob.uid).update({{"reward_points", 100}})),
            "permission-denied");
  // The tab started again finds no one new.
  startTab();
  // Runs the update to its end. Without this the unchanged values below might be read before the
  // tab's own request had done anything, and would prove nothing.
  run(ServiceRegistry::instance().find<RootLogic>().updateRewardPoints());
  EXPECT_EQ(points(), Value(4));
  EXPECT_EQ(history().size(), 1);
}

}  // namespace
}  // namespace mrv
