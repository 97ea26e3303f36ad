#pragma once

#include <QString>
#include <optional>

namespace mrv::platform {

// Who runs a room, decided alike by the app (to offer mentioning everyone) and by the backend (to
// deliver it): the backend must not trust a flag that any participant can set on a message.

// A venue's room is keyed by this prefix and the venue id.
inline constexpr const char* kVenueRoomPrefix = "pr_";
// The venue whose room a room is: its "presence_id", else the id after the venue rooms' prefix;
// none for other rooms.
std::optional<QString> venueOfRoom(const QString& roomId, const std::optional<QString>& presenceId);
// The document holding a member's role in a room.
QString roomRolePath(const QString& roomId, const QString& uid);
// The venue's document, and its field naming the member who created it.
QString venuePath(const QString& venueId);
inline constexpr const char* kVenueCreatorField = "created_by_uid";

// Whether `uid` runs the room, and so may mention everyone in it: its owner, a member whose role
// in it is "owner" or "admin" (in any case), or the creator of the room's venue.
bool runsRoom(const QString& uid, const QString& ownerId, const QString& role,
              const QString& venueCreatorUid);

}  // namespace mrv::platform
