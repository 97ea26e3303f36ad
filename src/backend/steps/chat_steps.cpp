/*
 * Keeps a room's short list of pinned messages, stored as an array in the room's document.
 * Pinning, unpinning and pruning share one path: a transaction reads the room through readPins,
 * which checks membership and sets aside expired entries, then the list is changed and written
 * back, and the caller gets the remaining message ids. Expired pins leave the stored list when one
 * of these steps writes it.
 */
#include "backend/steps/chat_steps.h"

#include <algorithm>

#include "backend/function_host.h"
#include "backend/steps/step_arguments.h"
#include "engine/clock.h"
#include "engine/error.h"
#include "platform/store/document_store.h"

namespace mrv::backend {
namespace {

using platform::store::ArrayValue;
using platform::store::DocumentReference;
using platform::store::DocumentSnapshot;
using platform::store::MapValue;
using platform::store::Timestamp;
using platform::store::Transaction;
using platform::store::Value;

constexpr auto kRooms = "rooms";
constexpr auto kPins = "pinned_messages";
constexpr int kMaxPins = 3;
// In seconds: 24 hours, 7 days and 30 days.
constexpr qint64 kAllowedDurations[] = {86'400, 604'800, 2'592'000};

// The stored time of a pin entry, in both spellings the app's reader takes.
std::optional<qint64> micros(const MapValue& pin, const char* snake, const char* camel) {
  const Value* value = pin.find(QLatin1String(snake));
  // The second spelling is tried only when the first is absent; a first value that is no timestamp
  // makes the entry unreadable.
  if (!value) value = pin.find(QLatin1String(camel));
  if (!value) return std::nullopt;
  if (!value->isTimestamp()) return std::nullopt;
  const Timestamp t = value->toTimestamp();
  // Whole microseconds: 2 seconds and 500,000 nanoseconds give 2,000,500.
  return t.seconds * 1'000'000 + t.nanos / 1000;
}

QString pinnedId(const MapValue& pin) {
  Value id = pin.value(QStringLiteral("message_id"));
  // Unlike the times, the id falls back to the second spelling also when the first holds something
  // other than text.
  if (!id.isString()) id = pin.value(QStringLiteral("messageId"));
  return id.isString() ? id.toString() : QString();
}

// The entries that are still pins at `now`: readable, with a message, not expired.
ArrayValue livePins(const Value& stored, qint64 now) {
  ArrayValue live;
  for (const Value& item : stored.toArray()) {
    if (!item.isMap()) continue;
    const MapValue& pin = item.toMap();
    const auto expires = micros(pin, "expires_at", "expiresAt");
    // A pin whose expiry equals `now` is already over.
    if (pinnedId(pin).isEmpty() || !micros(pin, "pinned_at", "pinnedAt") || !expires ||
        *expires <= now) {
      continue;
    }
    live.append(item);
  }
  return live;
}

// Both lists are kept so that a step can tell whether dropping dead entries changed anything and
// skip the write if not.
struct RoomPins {
  DocumentReference room;
  ArrayValue before;  // as stored
  ArrayValue live;    // without the expired and unreadable ones
};

// Reads the room in the transaction and checks that the caller is one of its members.
QCoro::Task<RoomPins> readPins(const CallContext& context, Transaction& tx, const QString& roomId,
                               const QString& caller, qint64 now) {
  RoomPins pins{context.store.collection(QLatin1String(kRooms)).doc(roomId), {}, {}};
  const DocumentSnapshot room = co_await tx.get(pins.room);
  if (!room.exists())
    throw Error(errc::kNotFound, QStringLiteral("the room %1 does not exist").arg(roomId));
  if (!room.data().value(QStringLiteral("participants")).toArray().contains(Value(caller))) {
    throw Error(errc::kPermissionDenied,
                QStringLiteral("only a member of the room %1 changes its pins").arg(roomId));
  }
  pins.before = room.data().value(QLatin1String(kPins)).toArray();
  pins.live = livePins(room.data().value(QLatin1String(kPins)), now);
  co_return pins;
}

// The ids keep the order of the list, in which pinMessage puts the newest first.
QVariant answer(const ArrayValue& pins) {
  QVariantList ids;
  for (const Value& pin : pins) ids.append(pinnedId(pin.toMap()));
  return QVariantMap{{QStringLiteral("pinned"), ids}};
}

// Removes every entry for the message, duplicates included, and does nothing when there is none.
void removePin(ArrayValue& pins, const QString& messageId) {
  pins.erase(std::remove_if(pins.begin(), pins.end(),
                            [&](const Value& pin) { return pinnedId(pin.toMap()) == messageId; }),
             pins.end());
}

QCoro::Task<QVariant> pinMessage(CallContext context, QVariant data) {
  const QString caller = callerOf(context, QStringLiteral("sign in to pin messages"));
  const QString roomId = idArgument(data, "room_id");
  const QString messageId = idArgument(data, "message_id");
  const qint64 duration = data.toMap().value(QStringLiteral("duration_seconds")).toLongLong();
  // A missing or unreadable duration converts to 0, which is not in the list and so is refused.
  if (std::find(std::begin(kAllowedDurations), std::end(kAllowedDurations), duration) ==
      std::end(kAllowedDurations)) {
    throw Error(errc::kInvalidArgument, QStringLiteral("a pin lasts 24 hours, 7 days or 30 days"));
  }
  const DocumentReference messageRef = context.store.collection(QLatin1String(kRooms))
                                           .doc(roomId)
                                           .collection(QStringLiteral("messages"))
                                           .doc(messageId);
  ArrayValue result;
  co_await context.store.runTransaction([&](Transaction& tx) -> QCoro::Task<> {
    // One reading of the clock serves both the expiry test and the new pin's times.
    const qint64 now = clock().nowMicros();
    RoomPins pins = co_await readPins(context, tx, roomId, caller, now);
    const DocumentSnapshot message = co_await tx.get(messageRef);
    // System messages cannot be pinned and are reported like missing ones.
    if (!message.exists() ||
        message.data().value(QStringLiteral("type")) == Value(QStringLiteral("system"))) {
      throw Error(errc::kNotFound, QStringLiteral("no message %1 to pin").arg(messageId));
    }
    // Removed before the limit is tested, so a message can be pinned again in a full room: with
    // pins A, B and C, pinning B leaves A and C, passes the test, and gives B, A, C with a new
    // expiry for B.
    removePin(pins.live, messageId);
    // Expired pins are already gone from this list and take up no place.
    if (pins.live.size() >= kMaxPins) throw Error(errc::kFailedPrecondition, "pin-limit");
    pins.live.prepend(Value(MapValue{
        {QStringLiteral("message_id"), messageId},
        {QStringLiteral("pinned_by"), caller},
        {QStringLiteral("pinned_at"), Timestamp::fromMicros(now)},
        {QStringLiteral("expires_at"), Timestamp::fromMicros(now + duration * 1'000'000)}}));
    // Replaces the whole array, which also clears the expired entries from the document.
    tx.update(pins.room, {{QLatin1String(kPins), pins.live}});
    result = pins.live;
  });
  co_return answer(result);
}

QCoro::Task<QVariant> unpinMessage(CallContext context, QVariant data) {
  const QString caller = callerOf(context, QStringLiteral("sign in to unpin messages"));
  const QString roomId = idArgument(data, "room_id");
  const QString messageId = idArgument(data, "message_id");
  ArrayValue result;
  co_await context.store.runTransaction([&](Transaction& tx) -> QCoro::Task<> {
    // Any participant may unpin; who made the pin is not looked at.
    RoomPins pins = co_await readPins(context, tx, roomId, caller, clock().nowMicros());
    removePin(pins.live, messageId);
    // Unpinning a message that is not pinned succeeds, and writes only if expired or unreadable
    // entries were dropped on the way.
    if (pins.live != pins.before) tx.update(pins.room, {{QLatin1String(kPins), pins.live}});
    result = pins.live;
  });
  co_return answer(result);
}

QCoro::Task<QVariant> prunePins(CallContext context, QVariant data) {
  const QString caller = callerOf(context, QStringLiteral("sign in to read pins"));
  const QString roomId = idArgument(data, "room_id");
  ArrayValue result;
  co_await context.store.runTransaction([&](Transaction& tx) -> QCoro::Task<> {
    const RoomPins pins = co_await readPins(context, tx, roomId, caller, clock().nowMicros());
    // With nothing to drop, this step is a plain read of the pins and leaves the room's document
    // untouched.
    if (pins.live != pins.before) tx.update(pins.room, {{QLatin1String(kPins), pins.live}});
    result = pins.live;
  });
  co_return answer(result);
}

}  // namespace

void registerChatSteps(FunctionHost& host) {
  host.registerStep(QStringLiteral("chatPinMessage"), pinMessage);
  host.registerStep(QStringLiteral("chatUnpinMessage"), unpinMessage);
  host.registerStep(QStringLiteral("chatPrunePins"), prunePins);
}

}  // namespace mrv::backend
