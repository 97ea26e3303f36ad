#pragma once

#include <QString>

#include "platform/store/value.h"

namespace mrv::backend {

// What the backend's rules, steps and jobs decide by in the app's stored documents: ids derived
// from members and the kinds of rooms. The backend does not link the app's records, so these
// follow the records' own rules.

// The friendship of two members: their uids sorted and joined by "-".
inline QString friendshipDocId(const QString& a, const QString& b) {
  return a < b ? a + QLatin1Char('-') + b : b + QLatin1Char('-') + a;
}

// A follow edge: "follow_", the follower's uid, "_", the followee's uid.
inline QString followDocId(const QString& follower, const QString& followee) {
  return QStringLiteral("follow_%1_%2").arg(follower, followee);
}

// The members befriended with a member, as the social steps keep them when a friendship is made or
// ended: `uids` of the member's document in this closed collection. The rules and steps read it
// in one lookup in place of the member's edges; a member stored before the lists were kept has
// none, and its edges are read instead.
inline QString friendListPath(const QString& uid) {
  return QStringLiteral("friend_lists/") + uid;
}

// The other member of a friendship edge of `uid`; empty for a follow edge, which is no friendship.
inline QString friendIn(const platform::store::MapValue& edge, const QString& uid) {
  if (edge.value(QStringLiteral("friendship_kind")).toString() == QLatin1String("follow")) {
    return {};
  }
  for (const platform::store::Value& member : edge.value(QStringLiteral("users")).toArray()) {
    if (member.isString() && member.toString() != uid) return member.toString();
  }
  return {};
}

// Whether a member's document names `uid` among the members it blocks (`hidden_from_search_uids`).
// Members who block each other, either way, see nothing of each other.
inline bool blocks(const platform::store::MapValue& member, const QString& uid) {
  return member.value(QStringLiteral("hidden_from_search_uids"))
      .toArray()
      .contains(platform::store::Value(uid));
}

// A venue's chat: its `presence_id` is not blank, or its id is "pr_" and the venue's id.
inline bool isVenueRoom(const QString& roomId, const platform::store::MapValue* room) {
  if (roomId.startsWith(QLatin1String("pr_"))) return true;
  const platform::store::Value* venue = room ? room->find(QStringLiteral("presence_id")) : nullptr;
  return venue && venue->isString() && !venue->toString().trimmed().isEmpty();
}

}  // namespace mrv::backend
