/*
 * Checks how pinned messages are read from loosely shaped stored maps, filtered by expiry and
 * written back. Single maps go through `fromMap`, which gives either a pin or nothing. Whole lists
 * go through `listFrom`, which takes no time argument and therefore depends on the clock set by
 * the test. The last test follows the round trip in the store: raw list, filtered pins, `toMap`,
 * update of the one room key.
 */
#include <QList>
#include <optional>

#include "app/models/pinned_chat_message.h"
#include "app/models/room.h"
#include "models_fixture.h"
#include "time_zone.h"

namespace mrv::models::test {
namespace {

// Every time in these tests falls on this one UTC day, so whole hours are enough to compare pins,
// expiries and the clock.
Timestamp at(int hour, int minute = 0) {
  return utcAt(2024, 1, 5, hour, minute).toTimestamp();
}

// The snake-case stored form, which `toMap` is also expected to produce.
MapValue entry(const QString& id, int pinnedHour, int expiresHour) {
  return {{"message_id", id},
          {"pinned_by", "ann"},
          {"pinned_at", at(pinnedHour)},
          {"expires_at", at(expiresHour)}};
}

TEST(PinnedChatMessageTest, LenientReader) {
  struct Row {
    const char* what;
    Value value;
    // An empty value means that the whole entry is rejected.
    std::optional<QString> messageId;
  };
  const MapValue camel{
      {"messageId", "m1"}, {"pinnedBy", "ann"}, {"pinnedAt", at(9)}, {"expiresAt", at(20)}};
  // The camel-case id stays in the copy, so a null snake key must not hide it.
  MapValue snakeNull = camel;
  snakeNull.insert("message_id", Value());
  MapValue both = camel;
  both.insert("message_id", "m2");
  // Ids are trimmed before the blank check: three spaces give no pin, while " m1 " gives "m1".
  MapValue blank = entry("   ", 9, 20);
  MapValue numeric = entry("x", 9, 20);
  numeric.insert("message_id", 42);
  MapValue textTime = entry("m1", 9, 20);
  textTime.insert("pinned_at", "2024-01-05T09:00:00Z");
  MapValue noExpiry = entry("m1", 9, 20);
  noExpiry.remove("expires_at");
  MapValue noPinner = entry("m1", 9, 20);
  noPinner.remove("pinned_by");
  const QList<Row> rows = {
      {"snake case", entry(" m1 ", 9, 20), "m1"},
      {"camel case", camel, "m1"},
      {"a null snake key falls back", snakeNull, "m1"},
      {"the snake key wins", both, "m2"},
      {"a blank id", blank, std::nullopt},
      {"a number as id", numeric, "42"},
      {"a text time", textTime, std::nullopt},
      {"no expiry", noExpiry, std::nullopt},
      {"no pinner", noPinner, std::nullopt},
      {"not a map", Value("m1"), std::nullopt},
  };
  for (const Row& row : rows) {
    const auto pin = PinnedChatMessage::fromMap(row.value);
    EXPECT_EQ(pin ? std::optional(pin->messageId) : std::nullopt, row.messageId) << row.what;
  }
  const auto fromCamel = *PinnedChatMessage::fromMap(camel);
  EXPECT_EQ(fromCamel.pinnedBy, "ann");
  EXPECT_EQ(fromCamel.pinnedAt, utcAt(2024, 1, 5, 9));
  // Camel case is accepted when reading, but writing gives snake case.
  EXPECT_EQ(fromCamel.toMap(), entry("m1", 9, 20));
  EXPECT_EQ(fromCamel.toMap().keys(),
            (QStringList{"message_id", "pinned_by", "pinned_at", "expires_at"}));
}

TEST(PinnedChatMessageTest, ListDropsExpiredAndSortsLatestFirst) {
  const ClockAt now(utcAt(2024, 1, 5, 13));
  EXPECT_TRUE(PinnedChatMessage::listFrom(Value()).isEmpty());
  // A map keyed by index does not count as a list.
  EXPECT_TRUE(PinnedChatMessage::listFrom(Value(MapValue{{"0", entry("m1", 9, 20)}})).isEmpty());

  // Expiry is exclusive: at 13:00:00 an entry expiring at 13:00:00 is dropped, and one expiring at
  // 13:00:01 stays.
  MapValue oneSecondLater = entry("later", 9, 13);
  oneSecondLater.insert("expires_at", utcAt(2024, 1, 5, 13, 0, 1).toTimestamp());
  // Seven elements go in; the text, the expired one and the blank id drop out. The rest sort by
  // pin hour: 12, 11, 10, 9.
  const Value stored =
      Value::array({entry("ten", 10, 20), entry("noon", 12, 20), "junk", entry("eleven", 11, 20),
                    entry("expired now", 12, 13), oneSecondLater, entry("", 12, 20)});
  QStringList ids;
  for (const auto& pin : PinnedChatMessage::listFrom(stored)) ids.append(pin.messageId);
  EXPECT_EQ(ids, (QStringList{"noon", "eleven", "ten", "later"}));
}

class PinnedStoreTest : public ModelsTest {};

TEST_F(PinnedStoreTest, CleaningWritesBackWhatRemains) {
  const ClockAt now(utcAt(2024, 1, 5, 13));
  run(store.doc("rooms/r1")
          .set(MapValue{
              {"owner_id", "o"},
              {"created_at", Timestamp{1'700'000'000, 0}},
              {"pinned_messages", Value::array({entry("old", 9, 12), entry("m1", 10, 20)})}}));
  // The raw document is read because the typed room record leaves the pins out.
  const Value raw =
      run(roomsRef().doc("r1").reference().get()).data().value(PinnedChatMessage::kRoomKey);
  const auto pins = PinnedChatMessage::listFrom(raw);
  // One pin left of two stored shows that there is something to write back.
  ASSERT_LT(pins.size(), raw.toArray().size());
  ArrayValue cleaned;
  for (const auto& pin : pins) cleaned.append(pin.toMap());
  // An update touches just the pins key, so the owner id is still there afterwards.
  run(roomsRef().doc("r1").reference().update(MapValue{{PinnedChatMessage::kRoomKey, cleaned}}));
  EXPECT_EQ(stored("rooms/r1").value("pinned_messages"), Value::array({entry("m1", 10, 20)}));
  EXPECT_EQ(run(roomsRef().doc("r1").get()).data()->ownerId, "o")
      << "the room record ignores the pins";
}

}  // namespace
}  // namespace mrv::models::test
