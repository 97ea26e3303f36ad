/*
 * Works out a room's venue, builds the paths of the documents that name who runs it, and decides
 * on the values given, with no store access here.
 */
#include "platform/room_rights.h"

namespace mrv::platform {
std::optional<QString> venueOfRoom(const QString& roomId,
                                   const std::optional<QString>& presenceId) {
  // A blank presence id falls through to the prefix, so room "pr_42" gives "42".
  if (presenceId && !presenceId->trimmed().isEmpty()) return presenceId->trimmed();
  const QLatin1String prefix(kVenueRoomPrefix);
  if (roomId.startsWith(prefix)) return roomId.mid(prefix.size());
  return std::nullopt;
}

QString roomRolePath(const QString& roomId, const QString& uid) {
  return QStringLiteral("rooms/%1/roles/%2").arg(roomId, uid);
}

QString venuePath(const QString& venueId) {
  return QStringLiteral("commercial_presences/") + venueId;
}

bool runsRoom(const QString& uid, const QString& ownerId, const QString& role,
              const QString& venueCreatorUid) {
  // Must come first: an absent owner or creator may be passed as empty text, which an empty uid
  // would equal.
  if (uid.isEmpty()) return false;
  if (ownerId == uid || venueCreatorUid == uid) return true;
  const QString name = role.trimmed().toLower();
  return name == QLatin1String("owner") || name == QLatin1String("admin");
}

}  // namespace mrv::platform
