/*
 * Checks how a chat's settings are read from a stored map, how the mute time becomes a muted flag
 * and a label, and how single keys are written to and deleted from the store. The plain cases
 * build settings directly or through the map reader and touch no store. The mute cases depend on a
 * set clock and, where local times matter, on a set time zone. The store case is one sequence,
 * from no document to both times removed, and its later steps rely on what earlier ones left
 * behind.
 */
#include <QList>
#include <optional>

#include "app/i18n/translator.h"
#include "app/models/room.h"
#include "models_fixture.h"
#include "time_zone.h"

namespace mrv::models::test {
namespace {

ChatSetting mutedUntil(const QString& text) {
  return ChatSetting::fromJson({{"muted", text}});
}

TEST(ChatSettingTest, DefaultsAndUnreadableDocuments) {
  // Only pinned_at is given, so the other values are fallbacks: not marked unread, and all three
  // push switches on.
  const ChatSetting s = ChatSetting::fromJson({{"pinned_at", "2024-01-03T10:00:00.000Z"}});
  EXPECT_FALSE(s.markedUnread);
  EXPECT_TRUE(s.mentionPushEnabled && s.replyPushEnabled && s.broadcastPushEnabled);
  EXPECT_EQ(s.pinnedAt, utcAt(2024, 1, 3, 10));
  // The offset is applied and microseconds survive: 10:00 at +02:00 is 08:00 UTC, and .000123 s is
  // 123 microseconds.
  EXPECT_EQ(ChatSetting::fromJson({{"read_at", "2024-01-03T10:00:00.000123+02:00"}}).readAt,
            utcAt(2024, 1, 3, 8).addMicros(123));

  // A missing key gets a default, but a key with the wrong kind of value or an unreadable text
  // makes the whole read throw.
  const QList<std::pair<const char*, MapValue>> failing = {
      {"a timestamp where a text is stored", {{"read_at", Timestamp{1'700'000'000, 0}}}},
      {"a text that is no date", {{"muted", "tomorrow"}}},
      {"a switch that is not a flag", {{"mention_push_enabled", "yes"}}},
  };
  for (const auto& [what, json] : failing)
    EXPECT_THROW(ChatSetting::fromJson(json), RecordReadError) << what;
}

TEST(ChatSettingTest, MuteTextsAndAlways) {
  for (const char* zone : {"JST-9", "PST8"}) {
    const ScopedTimeZone tz(zone);
    const ClockAt now(utcAt(2024, 1, 3, 10));
    // A text without an offset is read as local time, so it means local midnight in both zones,
    // the moment that is labelled "Always".
    const ChatSetting always = mutedUntil("2100-01-01T00:00:00.000");
    EXPECT_TRUE(always.isMuted()) << zone;
    EXPECT_EQ(always.formattedMuted(), "Always") << zone;
    EXPECT_EQ(ChatSetting{.muted = toDateTime(ChatMuteCandidate::always)}.formattedMuted(),
              "Always");

    // The same wall time in UTC is another instant where the device is not on UTC.
    const QString shown = QString::fromLatin1(zone) == "JST-9" ? "Fri 09:00 AM" : "Thu 04:00 PM";
    // POSIX zone names count west of UTC: JST-9 is nine hours ahead, giving Friday 09:00, and PST8
    // is eight behind, giving Thursday 16:00.
    EXPECT_EQ(mutedUntil("2100-01-01T00:00:00.000Z").formattedMuted(), shown) << zone;

    const ChatSetting lunch{.muted = localAt(2024, 1, 5, 12, 30)};
    // The hour is taken modulo 12, so half past noon shows as 00:30 PM.
    EXPECT_EQ(lunch.formattedMuted(), "Fri 00:30 PM") << zone;
  }

  const ClockAt now(utcAt(2024, 1, 5, 10));
  EXPECT_FALSE(ChatSetting{}.isMuted());
  // A mute holds only while its end is later than now. One microsecond earlier is already over,
  // and a mute that is over has no label.
  const ChatSetting ended{.muted = utcAt(2024, 1, 5, 10).addMicros(-1)};
  EXPECT_FALSE(ended.isMuted());
  EXPECT_EQ(ended.formattedMuted(), std::nullopt);
  EXPECT_FALSE(ChatSetting{.muted = utcAt(2024, 1, 5, 10)}.isMuted()) << "ending now is over";
}

TEST(ChatSettingTest, CandidatesLabelsAndTimes) {
  EXPECT_EQ(allChatMuteCandidates(),
            (QList<ChatMuteCandidate>{ChatMuteCandidate::hour, ChatMuteCandidate::hours8,
                                      ChatMuteCandidate::day, ChatMuteCandidate::days7,
                                      ChatMuteCandidate::always}));
  // The always candidate has no row because it is a fixed local date, not a number of seconds
  // after now.
  const QList<std::tuple<ChatMuteCandidate, const char*, qint64>> rows = {
      {ChatMuteCandidate::hour, "muteHour", 3'600},
      {ChatMuteCandidate::hours8, "muteHours8", 28'800},
      {ChatMuteCandidate::day, "muteDay", 86'400},
      {ChatMuteCandidate::days7, "muteDays7", 604'800},
  };
  const ScopedTimeZone tz("JST-9");
  const ClockAt now(utcAt(2024, 1, 5, 10));
  for (const auto& [candidate, key, seconds] : rows) {
    EXPECT_EQ(toString(candidate), tr(QString::fromLatin1(key)));
    EXPECT_EQ(toDateTime(candidate), utcAt(2024, 1, 5, 10).addSecs(seconds)) << key;
  }
  // The loop compares two results of the translator's keys; this literal also pins the English
  // text itself.
  EXPECT_EQ(toString(ChatMuteCandidate::hour), "Mute for 1 hour");
  EXPECT_EQ(toString(ChatMuteCandidate::always), tr("always"));
  EXPECT_EQ(toDateTime(ChatMuteCandidate::always), localAt(2100, 1, 1));
  EXPECT_FALSE(toDateTime(ChatMuteCandidate::always).isUtc());
}

// GoogleTest does not allow TEST and TEST_F to share a suite name, so the store cases need their
// own.
class ChatSettingStoreTest : public ModelsTest {};

TEST_F(ChatSettingStoreTest, NamedKeyWritesMuteAndUnmute) {
  const ScopedTimeZone tz("PST8");
  const ClockAt now(utcAt(2024, 1, 5, 10));
  const ChatSettingDocumentReference ref = roomsRef().doc("r1").settings().doc("alice");
  EXPECT_EQ(run(ref.get()).data(), std::nullopt) << "no settings yet";
  EXPECT_EQ(failureOf(ref.update({.mutedFieldValue = FieldValue::deleteField()})).code(),
            "not-found");

  // The chat features write single keys of a whole record, merged.
  const auto writeKeys = [&](const ChatSetting& setting, const QStringList& keys) {
    // toFirestore yields the whole record, and the field mask picks what is written. Without it,
    // the unset fields of a partly filled setting would be written too.
    QList<FieldPath> paths;
    for (const QString& key : keys) paths.append(FieldPath::fromDotted(key));
    run(ref.reference().set(toFirestore(setting), SetOptions::mergeOnly(paths)));
  };
  writeKeys(ChatSetting{.muted = toDateTime(ChatMuteCandidate::hour)}, {"muted"});
  MapValue data = stored(ref.reference().path());
  EXPECT_EQ(data.keys(), QStringList{"muted"});
  EXPECT_EQ(data.value("muted"), Value("2024-01-05T11:00:00.000Z"));
  // The stored map holds only muted, so the id comes from the document's name.
  const ChatSetting read = *run(ref.get()).data();
  EXPECT_EQ(read.id, "alice");
  EXPECT_TRUE(read.isMuted());

  writeKeys(read.copyWith({.muted = toDateTime(ChatMuteCandidate::always)}), {"muted"});
  EXPECT_EQ(stored(ref.reference().path()).value("muted"), Value("2100-01-01T00:00:00.000"))
      << "local: no offset";
  EXPECT_EQ(run(ref.get()).data()->formattedMuted(), "Always");

  // This setting has no mute time, but the mask names only pinned_at, so the stored mute stays
  // until the next step deletes it.
  writeKeys(ChatSetting{.pinnedAt = DateTime::now(true)}, {"pinned_at"});
  run(ref.update({.mutedFieldValue = FieldValue::deleteField()}));
  data = stored(ref.reference().path());
  EXPECT_FALSE(data.contains("muted"));
  EXPECT_TRUE(data.contains("pinned_at"));
  EXPECT_EQ(run(ref.get()).data()->muted, std::nullopt);
  run(ref.update({.pinnedAtFieldValue = FieldValue::deleteField()}));
  EXPECT_FALSE(stored(ref.reference().path()).contains("pinned_at"));
}

}  // namespace
}  // namespace mrv::models::test
