/*
 * Turns a stored array of pins into a filtered, ordered list, and a single pin back into a map.
 * listFrom runs fromMap on each element, and a failed check there yields no pin instead of an
 * exception, so one malformed element does not cost the others. Reading accepts two spellings of
 * each key while writing uses one, so a pin that is read and written back ends up under the
 * snake-case keys.
 */
#include "app/models/pinned_chat_message.h"

#include <algorithm>

#include "app/models/record/codec.h"

namespace mrv::models {
namespace {

using platform::store::DateTime;
using platform::store::MapValue;
using platform::store::Value;

// The value under the stored key, else under the older camel-case one; none when both are
// missing or null.
const Value* lookup(const MapValue& map, const char* key, const char* olderKey) {
  const Value* value = map.find(QString::fromLatin1(key));
  // A null under the newer key counts as absent, so it does not mask a value under the older one.
  if (value == nullptr || value->isNull()) value = map.find(QString::fromLatin1(olderKey));
  if (value == nullptr || value->isNull()) return nullptr;
  return value;
}

QString idText(const Value* value) {
  // An id that is not a string is turned into text, so a stored double 42 reads as "42.0".
  // Trimming makes a blank id empty, which fromMap then rejects.
  return value ? debugTextOf(*value).trimmed() : QString();
}

std::optional<DateTime> time(const Value* value) {
  if (value == nullptr || !value->isTimestamp()) return std::nullopt;
  return DateTime::fromTimestamp(value->toTimestamp(), true);
}

}  // namespace

std::optional<PinnedChatMessage> PinnedChatMessage::fromMap(const Value& value) {
  if (!value.isMap()) return std::nullopt;
  const MapValue& map = value.toMap();
  const QString messageId = idText(lookup(map, "message_id", "messageId"));
  const QString pinnedBy = idText(lookup(map, "pinned_by", "pinnedBy"));
  if (messageId.isEmpty() || pinnedBy.isEmpty()) return std::nullopt;
  const auto pinnedAt = time(lookup(map, "pinned_at", "pinnedAt"));
  const auto expiresAt = time(lookup(map, "expires_at", "expiresAt"));
  if (!pinnedAt || !expiresAt) return std::nullopt;
  return PinnedChatMessage{messageId, pinnedBy, *pinnedAt, *expiresAt};
}

MapValue PinnedChatMessage::toMap() const {
  return {{QStringLiteral("message_id"), messageId},
          {QStringLiteral("pinned_by"), pinnedBy},
          {QStringLiteral("pinned_at"), pinnedAt.toTimestamp()},
          {QStringLiteral("expires_at"), expiresAt.toTimestamp()}};
}

QList<PinnedChatMessage> PinnedChatMessage::listFrom(const Value& value) {
  QList<PinnedChatMessage> pins;
  if (!value.isArray()) return pins;
  // Taken once, so that every pin of the array is judged against the same moment.
  const DateTime now = DateTime::now(true);
  for (const Value& item : value.toArray()) {
    auto pin = fromMap(item);
    if (pin && pin->expiresAt.isAfter(now)) pins.append(std::move(*pin));
  }
  // Stable, so pins of the same moment keep their stored order.
  std::stable_sort(pins.begin(), pins.end(),
                   [](const PinnedChatMessage& a, const PinnedChatMessage& b) {
                     // The later pin compares as the smaller one, which puts it first.
                     return a.pinnedAt.isAfter(b.pinnedAt);
                   });
  return pins;
}

}  // namespace mrv::models
