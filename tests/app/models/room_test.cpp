/*
 * Checks how a Room is sorted into venue, activity and direct chats, and how it passes through the
 * typed store layer. The kinds are tested on plain values in one table. The store tests work in
 * both directions: raw maps are written and read back as Rooms, and Rooms are written and their
 * raw fields inspected with `stored`. `run` yields the result of an operation, `failureOf` the
 * error of one that has to fail.
 */
#include <QList>
#include <QRegularExpression>
#include <optional>

#include "app/models/room.h"
#include "models_fixture.h"
#include "time_zone.h"

namespace mrv::models::test {
namespace {

// Owner and creation time are fixed, so rows differ only in what decides the kind. The arguments
// put the presence id before the activity id, while the initialisers name them the other way
// round, because designated initialisers must follow the order of the members.
Room room(std::optional<QString> id, std::optional<QString> presenceId,
          std::optional<QString> activityId, RoomIntent intent = RoomIntent::chat) {
  return Room{.id = std::move(id),
              .ownerId = "owner",
              .activityId = std::move(activityId),
              .presenceId = std::move(presenceId),
              .createdAt = utcAt(2024, 1, 1),
              .intent = intent};
}

TEST(RoomKindsTest, VenueActivityAndDirectRooms) {
  struct Row {
    const char* what;
    Room room;
    bool presence;
    bool activity;
    bool direct;
    std::optional<QString> venue;
  };
  const auto none = std::nullopt;
  // A venue outranks an activity: with "v1" and "a1" both set, only `presence` is true. An
  // administrators' chat is never direct, even with neither id. The venue comes from the trimmed
  // presence id, or, when that is blank, from a room id starting with "pr_": "pr_v9" gives "v9".
  const QList<Row> rows = {
      {"plain chat", room("r1", none, none), false, false, true, none},
      {"makeFriends without venue or activity", room("r1", none, none, RoomIntent::makeFriends),
       false, false, true, none},
      {"administrators' chat", room("r1", none, none, RoomIntent::adminChat), false, false, false,
       none},
      {"administrators' chat of an activity", room("r1", none, "a1", RoomIntent::adminChat), false,
       true, false, none},
      {"venue and activity: a venue room", room("r1", "v1", "a1"), true, false, false, "v1"},
      {"venue id trimmed", room("r1", " v1 ", none), true, false, false, "v1"},
      {"blank venue id, venue room id", room("pr_v9", "   ", none), true, false, false, "v9"},
      {"the bare prefix", room("pr_", none, none), true, false, false, ""},
      {"a blank activity id does not count", room("r1", none, "  "), false, false, true, none},
      {"the room id is not trimmed", room(" pr_v1", none, none), false, false, true, none},
      {"the prefix is case-sensitive", room("PR_v1", none, none), false, false, true, none},
      {"no id yet", room(none, none, "a1"), false, true, false, none},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.room.isPresenceChat(), row.presence) << row.what;
    EXPECT_EQ(row.room.isActivityChat(), row.activity) << row.what;
    EXPECT_EQ(row.room.isDirectMessage(), row.direct) << row.what;
    // An optional holding "" is not equal to nullopt, so the bare-prefix row tells an empty venue
    // id from no venue at all.
    EXPECT_EQ(row.room.resolvedPresenceId(), row.venue) << row.what;
  }
  // The argument is trimmed before the prefix goes on, so padded and plain venue ids lead to the
  // same room document.
  EXPECT_EQ(Room::presenceRoomDocId("  v1 "), "pr_v1");
}

class RoomStoreTest : public ModelsTest {};

TEST_F(RoomStoreTest, IntentReadsTheOlderSpellingAndWritesTheCurrentOne) {
  // Enough for a Room to read: participants and intent are absent here and fall back to an empty
  // list and `chat`.
  const MapValue base{{"owner_id", "o"}, {"created_at", Timestamp{1'700'000'000, 0}}};
  MapValue older = base;
  older.insert("intent", "admin_chat");
  run(store.doc("rooms/old").set(older));
  const Room read = *run(roomsRef().doc("old").get()).data();
  EXPECT_EQ(read.intent, RoomIntent::adminChat);
  EXPECT_TRUE(read.participants.isEmpty());
  // Writing back the record just read is what changes the spelling: "admin_chat" is read as the
  // enum value, and the enum value is written as "adminChat".
  run(roomsRef().doc("old").set(read));
  EXPECT_EQ(stored("rooms/old").value("intent"), Value("adminChat"));

  MapValue nullIntent = base;
  nullIntent.insert("intent", Value());
  EXPECT_EQ(Room::fromJson(base).intent, RoomIntent::chat);
  EXPECT_EQ(Room::fromJson(nullIntent).intent, RoomIntent::chat);
  MapValue bad = base;
  // Only the first letter differs from the current spelling, which is enough to fail: an unknown
  // text is an error and does not fall back to `chat` as absent and null do.
  bad.insert("intent", "AdminChat");
  run(store.doc("rooms/bad").set(bad));
  EXPECT_EQ(failureOf(roomsRef().doc("bad").get()).message(),
            "`AdminChat` is not one of the supported values: chat, makeFriends, adminChat");
  // "rooms/old" is readable, yet the listing gives no partial result once it meets "rooms/bad".
  EXPECT_EQ(failureOf(roomsRef().get()).code(), "argument-error")
      << "a query holding it fails as a whole";
}

TEST_F(RoomStoreTest, LiveRoomFilterDependsOnTheExplicitNull) {
  // The document is named by the reference, so the record's own id "ignored" is neither stored nor
  // used.
  run(roomsRef().doc("written").set(room("ignored", std::nullopt, std::nullopt)));
  const MapValue data = stored("rooms/written");
  EXPECT_FALSE(data.contains("id"));
  ASSERT_TRUE(data.contains("deleted_at"));
  EXPECT_TRUE(data.value("deleted_at").isNull());
  // Written raw to leave `deleted_at` out altogether, which a Room written through the typed layer
  // does not do.
  run(store.doc("rooms/lacking")
          .set(MapValue{{"owner_id", "o"}, {"created_at", Timestamp{1'700'000'000, 0}}}));

  // The null filter matches a field that is present and null, not an absent one, so "lacking"
  // drops out. A room written without the explicit null would vanish from the live list.
  const RoomQuerySnapshot live = run(roomsRef().whereDeletedAt({.isNull = true}).get());
  ASSERT_EQ(live.size(), 1);
  EXPECT_EQ(live.docs().at(0).id(), "written");
  // The id of a record read back is taken from the document name.
  EXPECT_EQ(live.docs().at(0).data().id, "written");
}

TEST_F(RoomStoreTest, UpdateAndTheQueriesOfTheChatList) {
  // Asking for a document without a name only picks a fresh id; nothing is stored until `set`,
  // which is why the update that follows fails with "not-found".
  const RoomDocumentReference ref = roomsRef().doc();
  EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9]{20}$").match(ref.id()).hasMatch())
      << "new ids hold no '-' or '.', so they split and nest safely";
  EXPECT_EQ(failureOf(ref.update({.updatedAtFieldValue = FieldValue::serverTimestamp()})).code(),
            "not-found");

  Room direct = room(ref.id(), std::nullopt, std::nullopt);
  direct.participants = {"alice", "bob"};
  run(ref.set(direct));
  run(ref.update({.updatedAtFieldValue = FieldValue::serverTimestamp()}));
  MapValue data = stored(ref.reference().path());
  EXPECT_TRUE(data.value("updated_at").isTimestamp());
  EXPECT_TRUE(data.value("last_message_id").isNull()) << "no last message id given: not written";

  // Besides testing the field, this makes it the one room with a last message, on which the last
  // query of this test depends.
  run(ref.update({.lastMessageId = "m1", .updatedAtFieldValue = FieldValue::serverTimestamp()}));
  EXPECT_EQ(run(ref.get()).data()->lastMessageId, "m1");

  // Shares alice with the direct room but has an activity id and no last message, so each filter
  // below has a room to leave out or to keep.
  Room activityRoom = room("act", std::nullopt, "a1");
  activityRoom.participants = {"alice", "carol"};
  run(roomsRef().doc("act").set(activityRoom));

  const auto ids = [](const RoomQuery& q) {
    QStringList out;
    const RoomQuerySnapshot snapshot = run(q.get());
    for (const auto& doc : snapshot.docs()) out.append(doc.id());
    return out;
  };
  // Finds the direct room of a pair: the null activity id shuts out activity rooms, and the whole
  // participant list has to be equal.
  EXPECT_EQ(ids(roomsRef()
                    .whereActivityId({.isNull = true})
                    .whereParticipants({.isEqualTo = QStringList{"alice", "bob"}})
                    .limit(1)),
            QStringList{ref.id()});
  EXPECT_EQ(ids(roomsRef().whereParticipants({.isEqualTo = QStringList{"bob", "alice"}})),
            QStringList())
      << "the pair is matched in order";
  EXPECT_EQ(ids(roomsRef().whereActivityId({.isEqualTo = "a1"}).limit(1)), QStringList{"act"});
  // Both rooms qualify: each holds alice, has the default intent and was written with a null
  // `deleted_at`.
  QStringList live = ids(roomsRef()
                             .whereParticipants({.arrayContains = "alice"})
                             .whereIntent({.isEqualTo = RoomIntent::chat})
                             .whereDeletedAt({.isNull = true}));
  QStringList expected{ref.id(), "act"};
  // One id is random and may sort before or after "act", so both lists are sorted before they are
  // compared.
  live.sort();
  expected.sort();
  EXPECT_EQ(live, expected);
  EXPECT_EQ(ids(roomsRef()
                    .whereParticipants({.arrayContains = "alice"})
                    .whereLastMessageId({.isNull = false})
                    .orderByLastMessageId()
                    .orderByUpdatedAt(true)),
            QStringList{ref.id()});
}

TEST_F(RoomStoreTest, SubCollectionsLiveUnderTheRoom) {
  // Nothing is written in this test: paths and parents are worked out from names alone, and
  // references built separately are equal when they point to the same place.
  const RoomDocumentReference ref = roomsRef().doc("r1");
  EXPECT_EQ(ref.messages().path(), "rooms/r1/messages");
  EXPECT_EQ(ref.settings().doc("alice").reference().path(), "rooms/r1/settings/alice");
  EXPECT_EQ(ref.messages().doc("m1").parent(), ref.messages());
  EXPECT_EQ(roomsRef().doc("r1"), ref);
}

}  // namespace
}  // namespace mrv::models::test
