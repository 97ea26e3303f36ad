// The checks that the access rules name (check(NAME)): what a condition of the rules file cannot
// say, written in code.
#include <QSet>

#include "backend/access_rules_language.h"
#include "backend/stored_documents.h"
#include "platform/store/date_time.h"
#include "platform/store/query_shape.h"

namespace mrv::backend::rule_language {

using platform::store::ArrayValue;

namespace {

constexpr int kPublishedActivityLimit = 10;

QString text(const MapValue* data, const char* key) {
  if (!data) return {};
  const Value* v = data->find(QLatin1String(key));
  return v && v->isString() ? v->toString() : QString();
}

ArrayValue array(const MapValue* data, const char* key) {
  if (!data) return {};
  const Value* v = data->find(QLatin1String(key));
  return v && v->isArray() ? v->toArray() : ArrayValue();
}

// An activity's participants change only through the participation steps; its host may only
// reset them to the host alone (cancelling, republishing).
bool hostOnlyParticipants(const Context& c) {
  const Value host(text(c.request.incoming, "uid"));
  const ArrayValue after = array(c.request.incoming, "participants");
  const bool hostAlone = after.isEmpty() || (after.size() == 1 && after.first() == host);
  if (c.request.access == Access::Create) return hostAlone;
  if (!isUpdate(c)) return true;
  return sameAt(c.request.stored, c.request.incoming, FieldPath(QStringLiteral("participants"))) ||
         hostAlone;
}

// The extra open invitations that the caller's unexpired purchases give (its "store_list" entries
// of type "invitation"); the app computes its create limit the same way. An entry counts
// `invitation_count` (1 when missing) while its `end_at` lies ahead; one without an end counts
// nothing.
qint64 boughtInvitationSlots(const Context& c) {
  platform::store::QueryShape purchases;
  purchases.collectionPath = QStringLiteral("users/%1/store_list").arg(c.request.callerUid);
  purchases.filters = {{FieldPath(QStringLiteral("type")), platform::store::FilterOp::Equal,
                        Value(QStringLiteral("invitation"))}};
  qint64 extra = 0;
  for (const MapValue& entry : c.lookup.documents(purchases)) {
    const Value* end = entry.find(QStringLiteral("end_at"));
    if (!end || !end->isString()) continue;
    const auto endAt = platform::store::DateTime::parseIso(end->toString());
    if (!endAt.isValid() || endAt.microsSinceEpoch() <= c.request.nowMicros) continue;
    const Value* count = entry.find(QStringLiteral("invitation_count"));
    extra += count && count->isNumber() ? static_cast<qint64>(count->toDouble()) : 1;
  }
  return extra;
}

// Whether a member (the document users/{uid} read) hides its last-online time now.
bool onlineTimeHidden(const Context& c) {
  const QString member = c.request.path.section(QLatin1Char('/'), 1, 1);
  if (member.isEmpty()) return false;
  platform::store::QueryShape hidings;
  hidings.collectionPath = QStringLiteral("users/%1/store_list").arg(member);
  hidings.filters = {{FieldPath(QStringLiteral("type")), platform::store::FilterOp::Equal,
                      Value(QStringLiteral("hideOnlineTime"))}};
  return hidesOnlineTime(c.lookup.documents(hidings), c.request.nowMicros);
}

// Publishing again checks what the app checks: the limit of published activities and the fields
// a published invitation needs.
bool activityPublishable(const Context& c) {
  const MapValue* after = c.request.incoming;
  if (!after || text(after, "state") != QLatin1String("scheduled")) return true;
  if (text(c.request.stored, "state") == QLatin1String("scheduled")) return true;
  const Value* start = after->find(QStringLiteral("started_at"));
  const Value* duration = after->find(QStringLiteral("duration"));
  const Value* address = after->find(QStringLiteral("address"));
  const Value* weekly = after->find(QStringLiteral("weekly_repeat"));
  const bool repeats = weekly && weekly->toBool() && !array(after, "repeat_on_weekdays").isEmpty();
  if (!start || !start->isTimestamp()) return false;
  if (!repeats && start->toTimestamp().toMicros() <= c.request.nowMicros) return false;
  if (!duration || !duration->isNumber() || duration->toDouble() < 1) return false;
  if (!address || address->isNull()) return false;
  if (array(after, "groups").isEmpty()) return false;
  platform::store::QueryShape published;
  published.collectionPath = QStringLiteral("activities");
  published.filters = {{FieldPath(QStringLiteral("uid")), platform::store::FilterOp::Equal,
                        Value(c.request.callerUid)},
                       {FieldPath(QStringLiteral("state")), platform::store::FilterOp::Equal,
                        Value(QStringLiteral("scheduled"))}};
  return c.lookup.count(published) < kPublishedActivityLimit + boughtInvitationSlots(c);
}

// The states that follow an activity's clock are the backend's to write.
bool clientStates(const Context& c) {
  const QString after = text(c.request.incoming, "state");
  if (after != QLatin1String("ongoing") && after != QLatin1String("finished") &&
      after != QLatin1String("rescheduled")) {
    return true;
  }
  return isUpdate(c) && text(c.request.stored, "state") == after;
}

// The room of a room's document or of one of its sub-collections' documents is a venue's chat: its
// `presence_id` is not blank, or its id is "pr_" and the venue's id.
bool venueRoom(const Context& c) {
  const QStringList segments = c.request.path.split(QLatin1Char('/'));
  if (segments.size() < 2 || segments[0] != QLatin1String("rooms")) return false;
  std::optional<MapValue> looked;
  const MapValue* room = c.request.stored;
  if (segments.size() > 2 && !segments[1].startsWith(QLatin1String("pr_"))) {
    looked = c.lookup.document(segments.mid(0, 2).join(QLatin1Char('/')));
    room = looked ? &*looked : nullptr;
  }
  return isVenueRoom(segments[1], room);
}

// A room's members change only through the participation steps, except that a member joins or
// leaves a venue's chat by itself.
bool selfOnlyParticipants(const Context& c) {
  if (!isUpdate(c)) return true;
  const FieldPath participants(QStringLiteral("participants"));
  if (sameAt(c.request.stored, c.request.incoming, participants)) return true;
  if (!venueRoom(c)) return false;
  QSet<QString> a;
  QSet<QString> b;
  for (const Value& v : array(c.request.stored, "participants")) a.insert(v.toString());
  for (const Value& v : array(c.request.incoming, "participants")) b.insert(v.toString());
  const QSet<QString> changed = (a - b) + (b - a);
  return changed == QSet<QString>{c.request.callerUid};
}

// A member follows another by itself, in the one form the graph keeps: the follow edge under its
// derived id, from the caller. Never towards a member who hides from the caller (a removed
// follower stays removed), nor towards a friend. Friendships are made by the steps only.
bool followByCaller(const Context& c) {
  const MapValue* edge = c.request.incoming;
  if (!edge || text(edge, "friendship_kind") != QLatin1String("follow")) return false;
  const ArrayValue users = array(edge, "users");
  const QString& caller = c.request.callerUid;
  if (users.size() != 2 || users.first() != Value(caller) || !users.last().isString()) return false;
  const QString followee = users.last().toString();
  if (followee.isEmpty() || followee == caller) return false;
  if (c.request.path.section(QLatin1Char('/'), -1) != followDocId(caller, followee)) return false;
  const auto target = c.lookup.document(QStringLiteral("users/") + followee);
  if (target && blocks(*target, caller)) return false;
  const auto friendship =
      c.lookup.document(QStringLiteral("friends/") + friendshipDocId(caller, followee));
  return !friendship || text(&*friendship, "friendship_kind") == QLatin1String("follow");
}

// The verified mark stands for the cover photo being one of the member's face-verified images,
// which only the backend records: a write that sets the mark or changes the photos may leave it
// on only when that holds. Turning it off is always allowed.
bool verificationFollowsPhotos(const Context& c) {
  const MapValue* after = c.request.incoming;
  if (!after) return true;
  const bool create = c.request.access == Access::Create || !c.request.stored;
  const FieldPath photos(QStringLiteral("photos"));
  const FieldPath verified(QStringLiteral("is_verified"));
  if (!create && sameAt(c.request.stored, after, photos) &&
      sameAt(c.request.stored, after, verified)) {
    return true;
  }
  const Value* mark = lookupIn(after, verified);
  if (!mark || !mark->toBool()) return true;
  const ArrayValue album = array(after, "photos");
  return !album.isEmpty() && array(after, "verified_images").contains(album.first());
}

bool flag(const MapValue* data, const char* key) {
  if (!data) return false;
  const Value* v = data->find(QLatin1String(key));
  return v && v->isBool() && v->toBool();
}

// The members befriended with `uid`: the list the social steps keep, or, for a member stored
// before they kept one, its edges (follow edges are no friendship).
QStringList friendListOf(const Context& c, const QString& uid) {
  QStringList out;
  if (const auto list = c.lookup.document(friendListPath(uid))) {
    for (const Value& member : array(&*list, "uids")) out.append(member.toString());
    return out;
  }
  platform::store::QueryShape edges;
  edges.collectionPath = QStringLiteral("friends");
  edges.filters = {
      {FieldPath(QStringLiteral("users")), platform::store::FilterOp::ArrayContains, Value(uid)}};
  for (const MapValue& edge : c.lookup.documents(edges)) {
    const QString other = friendIn(edge, uid);
    if (!other.isEmpty()) out.append(other);
  }
  return out;
}

// The same as a set, made once per request: a query's documents are checked against it one by
// one.
QSet<QString> friendsOf(const Context& c, const QString& uid) {
  auto& known = c.lookup.friendsOfMembers();
  if (const auto found = known.constFind(uid); found != known.cend()) return *found;
  const QStringList list = friendListOf(c, uid);
  return known.insert(uid, QSet<QString>(list.cbegin(), list.cend())).value();
}

// Whether one of the activity's groups holds one of the members.
bool aGroupHolds(const Context& c, const ArrayValue& groups, const QSet<QString>& members) {
  for (const Value& group : groups) {
    if (!group.isString() || group.toString().isEmpty() || group.toString().contains('/')) {
      continue;
    }
    const auto found = c.lookup.document(QStringLiteral("groups/") + group.toString());
    if (!found) continue;
    for (const Value& member : array(&*found, "users")) {
      if (members.contains(member.toString())) return true;
    }
  }
  return false;
}

// Who reads an activity besides its host and participants: the host's friends, when it names
// "all" or a group that holds them; strangers, when the host let them and is verified; friends of
// the host's friends, when the host let them and it names "all" or a group that holds one of the
// caller's friends. Asked in the order that reads least: the caller's friends are at hand for the
// whole query, a host's member document is one read per host, and a host's friends may be a
// query of its edges. A host and a caller who block each other are no audience of each other.
bool activityAudience(const Context& c) {
  const MapValue* activity = c.request.stored;
  const QString& caller = c.request.callerUid;
  const QString host = text(activity, "uid");
  if (caller.isEmpty() || host.isEmpty()) return false;
  const auto member = c.lookup.document(QStringLiteral("users/") + host);
  const auto callerMember = c.lookup.document(QStringLiteral("users/") + caller);
  if ((member && blocks(*member, caller)) || (callerMember && blocks(*callerMember, host)))
    return false;
  const ArrayValue groups = array(activity, "groups");
  const bool everyFriend = groups.contains(Value(QStringLiteral("all")));
  const QSet<QString> callerFriends = friendsOf(c, caller);
  const bool friends = callerFriends.contains(host);
  if (friends && (everyFriend || aGroupHolds(c, groups, {caller}))) return true;
  if (flag(activity, "allow_strangers_to_see")) {
    if (member && flag(&*member, "is_verified")) return true;
  }
  if (friends || !flag(activity, "allow_groups_friend_to_see")) return false;
  // A host's invitations come together in a query: whether it shares a friend with the caller is
  // found once.
  auto& shares = c.lookup.sharesFriendWithCaller();
  auto known = shares.constFind(host);
  if (known == shares.cend()) {
    const QStringList hostFriends = friendListOf(c, host);
    known = shares.insert(
        host, std::any_of(hostFriends.cbegin(), hostFriends.cend(),
                          [&](const QString& uid) { return callerFriends.contains(uid); }));
  }
  if (!*known) return false;
  return everyFriend || aGroupHolds(c, groups, callerFriends);
}

// Who reads a listing (a stay or a flea-market item) besides its host and participants: anyone
// signed in, when the host opened it to strangers; else the host's friends, when the host opened it
// to friends. A follow edge is no friendship.
bool listingAudience(const Context& c) {
  const MapValue* listing = c.request.stored;
  const QString& caller = c.request.callerUid;
  const QString kind = text(listing, "listing_kind");
  if (caller.isEmpty() || (kind != QLatin1String("stay") && kind != QLatin1String("flea"))) {
    return false;
  }
  if (flag(listing, "allow_strangers_to_see")) return true;
  if (!flag(listing, "allow_groups_friend_to_see")) return false;
  const QString host = text(listing, "uid");
  return !host.isEmpty() && friendsOf(c, caller).contains(host);
}

// A venue's chat (its messages, and the web guests waiting to join it) is for the room's members
// and the venue's owner only. The path is a room's message, or a guest join naming its venue.
bool venueChatReader(const Context& c) {
  const QString& caller = c.request.callerUid;
  if (caller.isEmpty()) return false;
  const QStringList segments = c.request.path.split(QLatin1Char('/'));
  QString roomId;
  QString venueId;
  if (segments.size() > 2 && segments[0] == QLatin1String("rooms")) {
    roomId = segments[1];
  } else {
    venueId = text(c.request.stored, "presence_id").trimmed();
    if (venueId.isEmpty()) return false;
    roomId = QStringLiteral("pr_") + venueId;
  }
  const auto room = c.lookup.document(QStringLiteral("rooms/") + roomId);
  if (room && array(&*room, "participants").contains(Value(caller))) return true;
  if (venueId.isEmpty()) {
    venueId = text(room ? &*room : nullptr, "presence_id").trimmed();
    if (venueId.isEmpty() && roomId.startsWith(QLatin1String("pr_"))) venueId = roomId.mid(3);
  }
  if (venueId.isEmpty()) return false;
  const auto venue = c.lookup.document(QStringLiteral("commercial_presences/") + venueId);
  return venue && text(&*venue, "created_by_uid") == caller;
}

// Whether a friendship's or a follow edge's id names the caller: a member looks for its own edges
// only, so an edge that is missing tells nothing of two others.
bool idNamesCaller(const Context& c) {
  const QString& caller = c.request.callerUid;
  const QString id = c.request.path.section(QLatin1Char('/'), -1);
  if (caller.isEmpty() || id.isEmpty()) return false;
  return id.startsWith(caller + QLatin1Char('-')) || id.endsWith(QLatin1Char('-') + caller) ||
         id.startsWith(QStringLiteral("follow_%1_").arg(caller)) ||
         (id.startsWith(QLatin1String("follow_")) && id.endsWith(QLatin1Char('_') + caller));
}

// Whether the caller's member record gives it a staff role: any role but an ordinary member's and
// an investor's, as the app reads the stored role (trimmed; "测试员" is the tester). The role is
// the server's to write, so the member cannot give it to itself.
bool callerIsStaff(const Context& c) {
  const QString& caller = c.request.callerUid;
  if (caller.isEmpty()) return false;
  const auto member = c.lookup.document(QStringLiteral("users/") + caller);
  static const QSet<QString> kStaffRoles = {
      QStringLiteral("contentCreator"), QStringLiteral("support"),    QStringLiteral("moderator"),
      QStringLiteral("admin"),          QStringLiteral("superAdmin"), QStringLiteral("tester"),
      QStringLiteral("测试员")};
  return member && kStaffRoles.contains(text(&*member, "internal_role").trimmed());
}

}  // namespace

}  // namespace mrv::backend::rule_language

namespace mrv::backend {

bool hidesOnlineTime(const QList<platform::store::MapValue>& hidings, qint64 nowMicros) {
  using platform::store::Value;
  for (const platform::store::MapValue& entry : hidings) {
    const Value* end = entry.find(QStringLiteral("end_at"));
    qint64 endMicros = 0;
    if (end && end->isTimestamp()) {
      endMicros = end->toTimestamp().toMicros();
    } else if (end && end->isString()) {
      const auto endAt = platform::store::DateTime::parseIso(end->toString());
      if (!endAt.isValid()) return true;
      endMicros = endAt.microsSinceEpoch();
    } else {
      return true;
    }
    if (endMicros > nowMicros) return true;
  }
  return false;
}

}  // namespace mrv::backend

namespace mrv::backend::rule_language {

const QHash<QString, CheckFunction>& checks() {
  static const QHash<QString, CheckFunction> table = {
      {QStringLiteral("hostOnlyParticipants"), {&hostOnlyParticipants}},
      {QStringLiteral("activityPublishable"), {&activityPublishable}},
      {QStringLiteral("clientStates"), {&clientStates}},
      {QStringLiteral("selfOnlyParticipants"), {&selfOnlyParticipants}},
      {QStringLiteral("venueRoom"), {&venueRoom, true}},
      {QStringLiteral("followByCaller"), {&followByCaller}},
      {QStringLiteral("verificationFollowsPhotos"), {&verificationFollowsPhotos}},
      {QStringLiteral("activityAudience"), {&activityAudience, true}},
      {QStringLiteral("listingAudience"), {&listingAudience, true}},
      {QStringLiteral("venueChatReader"), {&venueChatReader, true}},
      {QStringLiteral("idNamesCaller"), {&idNamesCaller, true}},
      {QStringLiteral("onlineTimeHidden"), {&onlineTimeHidden}},
      {QStringLiteral("callerIsStaff"), {&callerIsStaff, true}},
  };
  return table;
}

}  // namespace mrv::backend::rule_language
