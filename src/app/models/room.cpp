/*
 * Maps chat rooms to and from their stored form and decides which kind of chat a room is. The
 * kinds are tested in a fixed order: venue, then activity, then direct. Each test rules out the
 * earlier ones, so at most one of the three predicates holds for a room.
 */
#include "app/models/room.h"

#include "app/models/record/global_references.h"
#include "platform/room_rights.h"

namespace mrv::models {
namespace {

// The administrators' chat was once stored under another spelling; it reads as the current one
// and is written back in the current form.
RoomIntent readIntent(const Value& value, const CodecContext& context) {
  if (value.isString() && value.toString() == QLatin1String("admin_chat"))
    return RoomIntent::adminChat;
  return ValueCodec<RoomIntent>::read(value, context);
}

// A blank id counts as none, so "  " as the activity id does not make an activity chat.
bool counts(const std::optional<QString>& id) {
  return id && !id->trimmed().isEmpty();
}

}  // namespace

const RecordSchema<Room>& Room::schema() {
  static const RecordSchema<Room> schema = [] {
    RecordSchema<Room> table("Room", MRV_FIELD_TABLE(Room, MRV_ROOM_FIELDS));
    // Replaces the reading half only, and has to happen here because the table is const once
    // returned.
    table.customize(&Room::intent, [](FieldCodec<RoomIntent>& codec) { codec.read = readIntent; });
    return table;
  }();
  return schema;
}
MRV_DEFINE_RECORD(Room)
MRV_DEFINE_RECORD_UPDATE(Room, MRV_ROOM_UPDATE)

bool Room::isPresenceChat() const {
  return resolvedPresenceId().has_value();
}

bool Room::isActivityChat() const {
  return !isPresenceChat() && counts(activityId);
}

bool Room::isDirectMessage() const {
  return !isPresenceChat() && !isActivityChat() && intent != RoomIntent::adminChat;
}

std::optional<QString> Room::resolvedPresenceId() const {
  return platform::venueOfRoom(id.value_or(QString()), presenceId);
}

QString Room::presenceRoomDocId(const QString& presenceId) {
  return QLatin1String(kPresenceRoomPrefix) + presenceId.trimmed();
}

RoomCollectionReference roomsRef() {
  return globalCollection<Room>();
}

}  // namespace mrv::models
