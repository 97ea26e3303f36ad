#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "app/models/record/typed_layer.h"

namespace mrv::models {

// Stored as "friend" and "follow"; `friend` is a C++ keyword, hence the trailing underscore.
enum class FriendshipKind { friend_, follow };
inline const EnumDescriptor& enumDescriptor(FriendshipKind) {
  static const EnumDescriptor descriptor("FriendshipKind", "friend, follow");
  return descriptor;
}

#define MRV_FRIEND_FIELDS(X)                \
  X(std::optional<QString>, id, Optional, ) \
  X(QStringList, users, Required, )         \
  X(DateTime, createdAt, Required, )        \
  X(FriendshipKind, friendshipKind, Defaulted, FriendshipKind::friend_)

// An edge of the social graph in "friends": a friendship (mutual; `users` sorted, keyed by
// `mutualFriendDocId`) or a follow (one way; `users` is follower then followee, keyed by
// `followDocId`). Edges are always written under their derived ids, so a pair has at most one
// friendship and one follow per direction. Uids never hold "-", so a friendship id splits back
// into its two uids.
struct Friend {
  MRV_RECORD(Friend, MRV_FRIEND_FIELDS)
  MRV_RECORD_VALUE_EQUALITY(Friend)

  static constexpr const char* kCollectionPath = "friends";
  static constexpr TypedOps kTypedOps{.set = true, .remove = true};

  // The two uids in ascending order, joined with "-"; the same whichever member builds it.
  static QString mutualFriendDocId(const QString& uidA, const QString& uidB);
  // "follow_" + follower + "_" + followee.
  static QString followDocId(const QString& followerUid, const QString& followeeUid);

  // The follower and the followee of a follow edge; none for a friendship or a short list.
  std::optional<QString> followerUidIfFollow() const;
  std::optional<QString> followeeUidIfFollow() const;

  // Of the edges that link the caller to the member `uid`, the friendship if there is one, else the
  // first follow edge; none when no edge holds the uid (or it is blank). Works on any element
  // type, e.g. the query document snapshots of a friend query.
  template <class Edge, class KindOf, class UsersOf>
  static std::optional<Edge> preferMutualEdge(const QList<Edge>& edges, KindOf kindOf,
                                              const QString& uid, UsersOf usersOf);
};

template <class Edge, class KindOf, class UsersOf>
std::optional<Edge> Friend::preferMutualEdge(const QList<Edge>& edges, KindOf kindOf,
                                             const QString& uid, UsersOf usersOf) {
  const QString other = uid.trimmed();
  if (other.isEmpty()) return std::nullopt;
  // The walk goes over its own copy, so a callback that changes the caller's list cannot upset it.
  const QList<Edge> walk = edges;  // NOLINT(performance-unnecessary-copy-initialization)
  std::optional<Edge> follow;
  for (const Edge& edge : walk) {
    const QStringList users = usersOf(edge);
    if (!users.contains(other)) continue;
    if (kindOf(edge) != FriendshipKind::follow) return edge;
    if (!follow) follow = edge;
  }
  return follow;
}

MRV_TYPED_LAYER_NAMES(Friend)

// `orderByCreatedAt(true)`: newest first.
#define MRV_FRIEND_QUERY(W, O, D)      \
  W(whereUsers, users, kArrayContains) \
  O(orderByCreatedAt, createdAt)

MRV_QUERY_METHODS(Friend, MRV_FRIEND_QUERY)

// "friends" of the registered store.
FriendCollectionReference friendsRef();

}  // namespace mrv::models
