/*
 * Defines how a room's settings are stored and how a mute is chosen, tested and shown.
 * `toDateTime` turns a menu choice into an end moment, and `isMuted` compares the held end with
 * the clock, so a mute runs out without any write. The "always" choice is a fixed far end that
 * `formattedMuted` recognises by its instant, so both take it from `chatMuteAlwaysUntil`.
 */
#include "app/models/chat_setting.h"

#include <QDateTime>

#include "app/i18n/translator.h"
#include "app/utils/date_pattern.h"

namespace mrv::models {

const RecordSchema<ChatSetting>& ChatSetting::schema() {
  static const RecordSchema<ChatSetting> schema(
      "ChatSetting", MRV_FIELD_TABLE(ChatSetting, MRV_CHAT_SETTING_FIELDS),
      SchemaOptions{.dateTimesAsText = true});
  return schema;
}
MRV_DEFINE_RECORD(ChatSetting)
MRV_DEFINE_RECORD_UPDATE(ChatSetting, MRV_CHAT_SETTING_UPDATE)

platform::store::MapValue ChatSetting::fieldsOf(const QStringList& keys) const {
  // The whole record is converted first, so the picked values have the same form as in a full
  // write.
  const platform::store::MapValue all = toJson();
  platform::store::MapValue fields;
  for (const QString& key : keys) fields.insert(key, all.value(key));
  return fields;
}

bool ChatSetting::isMuted() const {
  return muted && muted->isAfter(DateTime::now(true));
}

std::optional<QString> ChatSetting::formattedMuted() const {
  // This must come first: it also ensures that `muted` holds a value for the dereferences below.
  if (!isMuted()) return std::nullopt;
  if (muted->isSameInstant(chatMuteAlwaysUntil())) return QStringLiteral("Always");
  return formatDatePattern(muted->toLocal(), u"EEE KK:mm a");
}

const QList<ChatMuteCandidate>& allChatMuteCandidates() {
  static const QList<ChatMuteCandidate> candidates{
      ChatMuteCandidate::hour, ChatMuteCandidate::hours8, ChatMuteCandidate::day,
      ChatMuteCandidate::days7, ChatMuteCandidate::always};
  return candidates;
}

DateTime chatMuteAlwaysUntil() {
  return DateTime::fromQDateTime(QDateTime(QDate(2100, 1, 1), QTime(0, 0), Qt::LocalTime));
}

DateTime toDateTime(ChatMuteCandidate candidate) {
  // The durations are fixed spans of seconds, days7 being 7 * 86,400 = 604,800, so a clock change
  // in between does not alter their length.
  const DateTime now = DateTime::now(true);
  switch (candidate) {
    case ChatMuteCandidate::hour:
      return now.addSecs(3'600);
    case ChatMuteCandidate::hours8:
      return now.addSecs(28'800);
    case ChatMuteCandidate::day:
      return now.addSecs(86'400);
    case ChatMuteCandidate::days7:
      return now.addSecs(604'800);
    case ChatMuteCandidate::always:
      return chatMuteAlwaysUntil();
  }
  return now;
}

QString toString(ChatMuteCandidate candidate) {
  switch (candidate) {
    case ChatMuteCandidate::hour:
      return tr(QStringLiteral("muteHour"));
    case ChatMuteCandidate::hours8:
      return tr(QStringLiteral("muteHours8"));
    case ChatMuteCandidate::day:
      return tr(QStringLiteral("muteDay"));
    case ChatMuteCandidate::days7:
      return tr(QStringLiteral("muteDays7"));
    case ChatMuteCandidate::always:
      return tr(QStringLiteral("always"));
  }
  return {};
}

}  // namespace mrv::models
