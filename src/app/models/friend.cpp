/*
 * Builds the document ids of friendship and follow edges and reads the two ends of a follow back
 * from `users`. A friendship id ignores the order of its arguments while a follow id keeps it, so
 * follows in opposite directions are two documents.
 */
#include "app/models/friend.h"

#include "app/models/record/global_references.h"

namespace mrv::models {

const RecordSchema<Friend>& Friend::schema() {
  static const RecordSchema<Friend> schema("Friend", MRV_FIELD_TABLE(Friend, MRV_FRIEND_FIELDS));
  return schema;
}
MRV_DEFINE_RECORD(Friend)

QString Friend::mutualFriendDocId(const QString& uidA, const QString& uidB) {
  // QString orders by UTF-16 code unit, the order the ids have always been built in.
  return uidA < uidB ? uidA + QLatin1Char('-') + uidB : uidB + QLatin1Char('-') + uidA;
}

QString Friend::followDocId(const QString& followerUid, const QString& followeeUid) {
  return QStringLiteral("follow_") + followerUid + QLatin1Char('_') + followeeUid;
}

std::optional<QString> Friend::followerUidIfFollow() const {
  // The size is checked before the list is indexed, because `at` requires a valid position.
  if (friendshipKind != FriendshipKind::follow || users.size() < 2) return std::nullopt;
  return users.at(0);
}

std::optional<QString> Friend::followeeUidIfFollow() const {
  if (friendshipKind != FriendshipKind::follow || users.size() < 2) return std::nullopt;
  return users.at(1);
}

FriendCollectionReference friendsRef() {
  return globalCollection<Friend>();
}

}  // namespace mrv::models
