/*
 * Pins the stored form of the settings and of a reward entry by reading and writing maps in
 * memory, without a store. The settings start from the map of a default record, and one key at a
 * time is removed or spoiled. The reward entry is checked mainly through its time texts, where a
 * trailing Z decides between UTC and local time. Reads that must fail go through readFailure,
 * which returns the thrown error for comparison.
 */
#include <QDateTime>
#include <QTimeZone>

#include "app/models/store_list.h"
#include "app/models/user_settings.h"
#include "models_fixture.h"

namespace mrv::models::test {
namespace {

TEST(UserSettingsTest, EveryRequiredSwitchMustBeStored) {
  const MapValue defaults = UserSettings{}.toJson();
  EXPECT_EQ(defaults.size(), 17);
  // The stored key spells SMS in capitals while the field does not, so the key cannot be derived
  // from the field name.
  EXPECT_EQ(defaults.keys().at(1), "receiveSMSNotifications");
  EXPECT_EQ(defaults.value("upcomingActivitiesReminders"), Value("10"));
  EXPECT_EQ(defaults.value("hideLastActive"), Value(false));
  EXPECT_EQ(UserSettings::fromJson(defaults), UserSettings{});

  MapValue withoutHide = defaults;
  withoutHide.remove("hideLastActive");
  EXPECT_FALSE(UserSettings::fromJson(withoutHide).hideLastActive)
      << "the one switch with a default";

  // The near-miss key does not stand in for the real one: the read reports receiveSMSNotifications
  // as missing.
  MapValue camel = defaults;
  camel.remove("receiveSMSNotifications");
  camel.insert("receiveSmsNotifications", false);
  MapValue wrongType = defaults;
  // The default is the text "10", and the number 10 is refused rather than converted.
  wrongType.insert("upcomingActivitiesReminders", 10);
  MapValue nullSwitch = defaults;
  nullSwitch.insert("enableSounds", Value());
  const QList<std::pair<MapValue, QString>> failing = {
      {MapValue(), "showMessageNotifications"},
      {camel, "receiveSMSNotifications"},
      {wrongType, "upcomingActivitiesReminders"},
      {nullSwitch, "enableSounds"},
  };
  for (const auto& [json, key] : failing) {
    SCOPED_TRACE(key.toStdString());
    const RecordReadError e = readFailure<UserSettings>(json);
    EXPECT_EQ(e.code(), "type-error");
    EXPECT_EQ(e.path(), key);
  }
}

TEST(StoreListTest, DefaultsAndTimeTexts) {
  const StoreList bare = StoreList::fromJson({{"uid", "u1"}});
  EXPECT_EQ(bare, (StoreList{.uid = "u1"}));
  EXPECT_EQ(bare.type, StoreType::invitation);
  EXPECT_EQ(bare.invitationCount, 1);
  EXPECT_EQ(bare.toString(),
            "StoreList(id: null, uid: u1, type: StoreType.invitation, content: , points: 0, "
            "invitationCount: 1, "
            "createdAt: null, endAt: null)");

  // The expected instant is built from the machine's own zone, so the check holds wherever the
  // test runs.
  const QDateTime wall(QDate(2025, 3, 1), QTime(10, 20, 30, 123), Qt::LocalTime);
  const StoreList local =
      StoreList::fromJson({{"uid", "u1"}, {"created_at", "2025-03-01T10:20:30.123"}});
  EXPECT_EQ(local.createdAt, DateTime::fromMillis(wall.toMSecsSinceEpoch(), false))
      << "no zone: local";
  const StoreList utc =
      StoreList::fromJson({{"uid", "u1"}, {"end_at", "2025-03-01T10:20:30.123Z"}});
  const QDateTime utcWall(QDate(2025, 3, 1), QTime(10, 20, 30, 123), QTimeZone::utc());
  EXPECT_EQ(utc.endAt, DateTime::fromMillis(utcWall.toMSecsSinceEpoch(), true))
      << "Z: the same wall-clock time in UTC";

  // One time is local with whole milliseconds, the other UTC with 456 extra microseconds, so .123
  // and .123456Z are both written and must both survive the round trip.
  const StoreList written{
      .uid = "u1",
      .createdAt = DateTime::fromMillis(wall.toMSecsSinceEpoch()),
      .endAt = DateTime::fromMicros(utcWall.toMSecsSinceEpoch() * 1000 + 456, true)};
  const MapValue json = written.toJson();
  EXPECT_EQ(json.value("created_at"), Value("2025-03-01T10:20:30.123"));
  EXPECT_EQ(json.value("end_at"), Value("2025-03-01T10:20:30.123456Z"))
      << "microseconds only when not zero";
  EXPECT_EQ(StoreList::fromJson(json), written);
  // 253402300800 seconds after the epoch is the first moment of year 10000, which needs a sign and
  // six digits.
  EXPECT_EQ(
      (StoreList{.uid = "u", .createdAt = DateTime::fromMicros(253402300800LL * 1'000'000, true)}
           .toJson()
           .value("created_at")),
      Value("+010000-01-01T00:00:00.000Z"))
      << "years beyond four digits";

  struct Bad {
    MapValue json;
    const char* code;
    QString message;
  };
  // The uid is present in the first three rows so that the read fails on the spoiled key; the last
  // row leaves it out.
  const QList<Bad> bad = {
      {{{"uid", "u1"}, {"created_at", Timestamp{1, 0}}},
       "type-error",
       "type 'Timestamp' is not a subtype of type 'String' in type cast"},
      {{{"uid", "u1"}, {"end_at", "soon"}}, "format-error", "Invalid date format\nsoon"},
      {{{"uid", "u1"}, {"type", "gift"}},
       "argument-error",
       "`gift` is not one of the supported values: invitation, hideOnlineTime"},
      {{{"points", 1}}, "type-error", "type 'Null' is not a subtype of type 'String' in type cast"},
  };
  for (const Bad& row : bad) {
    SCOPED_TRACE(row.message.toStdString());
    const RecordReadError e = readFailure<StoreList>(row.json);
    EXPECT_EQ(e.code(), QString::fromLatin1(row.code));
    EXPECT_EQ(e.message(), row.message);
  }
}

}  // namespace
}  // namespace mrv::models::test
