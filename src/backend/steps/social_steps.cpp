/*
 * Changes how the caller and one other member are connected: by accepting a request, by presenting
 * the other's connect token, or by ending the connection. A pair has up to three documents in
 * "friends", one for the friendship and one for each direction of following, and FriendLists
 * carries the members' friend lists alongside. Each step does its checks and reads inside one
 * transaction and only then writes, so the edges, lists, groups and notices change together. The
 * pair's direct chat is the exception: it is removed after the transaction that ended the
 * friendship.
 */
#include "backend/steps/social_steps.h"

#include <algorithm>

#include "backend/function_host.h"
#include "backend/steps/friend_lists.h"
#include "backend/steps/step_arguments.h"
#include "backend/stored_documents.h"
#include "engine/error.h"
#include "platform/store/document_store.h"

namespace mrv::backend {
namespace {

using platform::store::DocumentReference;
using platform::store::DocumentSnapshot;
using platform::store::DocumentStore;
using platform::store::FieldValue;
using platform::store::MapValue;
using platform::store::QuerySnapshot;
using platform::store::Transaction;
using platform::store::Value;

// The stored keys of the app's records these steps touch (the backend does not link them).
constexpr auto kFriends = "friends";
constexpr auto kNotifications = "notifications";
constexpr auto kUsers = "users";
constexpr auto kGroups = "groups";
constexpr auto kRooms = "rooms";
constexpr auto kSecrets = "secrets";
// The error texts the member service hands on to its callers as they are.
constexpr auto kSelfConnect = "Self connect is not allowed";

QString callerOf(const CallContext& context) {
  return callerOf(context, QStringLiteral("sign in to connect with members"));
}

// References only, seen from the caller's side: building them reads nothing, and the documents
// they name may not exist. Swapping the two uids would swap `follow` and `followed`.
struct PairEdges {
  DocumentReference friendship;
  DocumentReference follow;    // caller -> other
  DocumentReference followed;  // other -> caller
};

PairEdges edgesOf(const DocumentStore& store, const QString& caller, const QString& other) {
  const auto friends = store.collection(QLatin1String(kFriends));
  return {friends.doc(friendshipDocId(caller, other)), friends.doc(followDocId(caller, other)),
          friends.doc(followDocId(other, caller))};
}

// The friendship replaces the follow edges of the pair and joins the two friend lists.
void makeFriends(Transaction& tx, const PairEdges& edges, const FriendLists& lists,
                 const QString& a, const QString& b) {
  // Both follow edges are removed without asking whether they exist. This function only writes, so
  // `lists` must have been read in the same transaction before it is called.
  tx.remove(edges.follow).remove(edges.followed);
  lists.befriend(tx);
  // The uids are stored in sorted order, so the list is the same whichever of the two members
  // started the connection.
  tx.set(edges.friendship, {{"users", a < b ? QStringList{a, b} : QStringList{b, a}},
                            {"friendship_kind", "friend"},
                            {"created_at", FieldValue::serverTimestamp()}});
}

// connectDirectly and removeFriend call this before their transaction. acceptFriendRequest can
// call it only inside, since the other member is known once the request has been read.
void requireOther(const QString& caller, const QString& other) {
  if (other == caller) throw Error(errc::kFailedPrecondition, QLatin1String(kSelfConnect));
}

QCoro::Task<QVariant> acceptFriendRequest(CallContext context, QVariant data) {
  const QString caller = callerOf(context);
  const QString nid = idArgument(data, "nid");
  const DocumentReference requestRef =
      context.store.collection(QLatin1String(kNotifications)).doc(nid);
  // Set inside the transaction and returned after it; an attempt that runs again assigns it anew.
  QString sender;
  co_await context.store.runTransaction([&](Transaction& tx) -> QCoro::Task<> {
    const DocumentSnapshot request = co_await tx.get(requestRef);
    if (!request.exists()) {
      throw Error(errc::kNotFound, QStringLiteral("the friend request %1 does not exist").arg(nid));
    }
    const MapValue& r = request.data();
    // The receiver is checked before the type and the state, so another member learns nothing more
    // about the notification than that it exists.
    if (r.value(QStringLiteral("receiver_uid")).toString() != caller) {
      throw Error(errc::kPermissionDenied,
                  QStringLiteral("only the receiver of a friend request accepts it"));
    }
    if (r.value(QStringLiteral("type")).toString() != QLatin1String("connect")) {
      throw Error(errc::kFailedPrecondition,
                  QStringLiteral("the notification %1 is no friend request").arg(nid));
    }
    // Null and missing both mean unanswered, because notices store their unset keys as null.
    const Value* reacted = r.find(QStringLiteral("reacted_at"));
    if (reacted && !reacted->isNull()) {
      throw Error(errc::kFailedPrecondition,
                  QStringLiteral("the friend request %1 was answered already").arg(nid));
    }
    sender = r.value(QStringLiteral("sender_uid")).toString();
    if (sender.isEmpty())
      throw Error(errc::kFailedPrecondition, QStringLiteral("Invalid sender uid"));
    requireOther(caller, sender);
    auto reading = FriendLists::read(context.store, tx, caller, sender);
    const FriendLists lists = co_await std::move(reading);
    makeFriends(tx, edgesOf(context.store, caller, sender), lists, caller, sender);
    // The request is marked in the transaction that makes the friendship. When it is accepted
    // twice at once, the later attempt finds "reacted_at" set and fails, instead of making the
    // friendship again.
    tx.update(requestRef, {{"accepted", true}, {"reacted_at", FieldValue::serverTimestamp()}});
    co_return;
  });
  co_return QVariantMap{{QStringLiteral("sender_uid"), sender}};
}

// Whether a member asks to be told of connections answered or made: the switch of its settings,
// on unless the member turned it off.
bool wantsConnectNotices(const DocumentSnapshot& member) {
  const Value* value = member.data()
                           .value(QStringLiteral("settings"))
                           .toMap()
                           .find(QStringLiteral("requestToConnectAcceptedOrRejected"));
  return !value || !value->isBool() || value->toBool();
}

// A connected notice as the app's notification record writes it: every key, unset ones as null.
MapValue connectedNotice(const QString& sender, const QString& receiver, const QString& text) {
  // The type differs from "connect", so acceptFriendRequest refuses such a notice: it only informs
  // and cannot be answered.
  return {{"type", "connectAccepted"},
          {"sender_uid", sender},
          {"receiver_uid", receiver},
          {"message", text},
          {"activity_id", nullptr},
          {"participant_count", nullptr},
          {"created_at", FieldValue::serverTimestamp()},
          {"accepted", false},
          {"reacted_at", nullptr},
          {"guest_photo_url", nullptr}};
}

// Makes the friendship at once, without a request, when the caller presents the target's token.
// The answer connected = false is no failure: it says the two were friends already.
QCoro::Task<QVariant> connectDirectly(CallContext context, QVariant data) {
  const QString caller = callerOf(context);
  const QString target = idArgument(data, "uid");
  requireOther(caller, target);
  const QVariantMap payload = data.toMap();
  const QString token = payload.value(QStringLiteral("token")).toString();
  const PairEdges edges = edgesOf(context.store, caller, target);
  const auto users = context.store.collection(QLatin1String(kUsers));
  const auto notices = context.store.collection(QLatin1String(kNotifications));
  const bool connected =
      co_await context.store.runTransaction([&](Transaction& tx) -> QCoro::Task<bool> {
        // The target agreed by handing out its token (its QR code or share link); nothing else
        // counts.
        const DocumentSnapshot secret =
            co_await tx.get(context.store.collection(QLatin1String(kSecrets)).doc(target));
        const QString expected = secret.data().value(QStringLiteral("connect_token")).toString();
        // The tests for empty matter as much as the comparison. For a target without a stored
        // token `expected` is empty, and a call that sends no token would otherwise match it.
        if (token.isEmpty() || expected.isEmpty() || token != expected) {
          throw Error(errc::kPermissionDenied,
                      QStringLiteral("the connect token is not the member's own; send a request"));
        }
        const DocumentSnapshot friendship = co_await tx.get(edges.friendship);
        // Both members are read here, ahead of the writes, because their notice settings are
        // needed after makeFriends has begun writing.
        const DocumentSnapshot targetMember = co_await tx.get(users.doc(target));
        const DocumentSnapshot callerMember = co_await tx.get(users.doc(caller));
        // An existing friendship is left as it is, with its creation time, and no notices go out;
        // only leftover follow edges are cleared.
        if (friendship.exists()) {
          tx.remove(edges.follow).remove(edges.followed);
          co_return false;
        }
        auto reading = FriendLists::read(context.store, tx, caller, target);
        const FriendLists lists = co_await std::move(reading);
        makeFriends(tx, edges, lists, caller, target);
        // Each member's own setting decides about its own notice, and each notice names the other
        // member as its sender. The two texts come from the call's payload.
        if (wantsConnectNotices(targetMember)) {
          tx.set(notices.doc(),
                 connectedNotice(caller, target,
                                 payload.value(QStringLiteral("notice_to_target")).toString()));
        }
        if (wantsConnectNotices(callerMember)) {
          tx.set(notices.doc(),
                 connectedNotice(target, caller,
                                 payload.value(QStringLiteral("notice_to_caller")).toString()));
        }
        co_return true;
      });
  co_return QVariantMap{{QStringLiteral("connected"), connected}};
}

// The caller's or the other member's groups that hold the other one, each read in the
// transaction (the query itself is not held still).
QCoro::Task<QList<DocumentReference>> groupsHolding(const DocumentStore& store, Transaction& tx,
                                                    const QString& owner, const QString& member) {
  // Finds the groups owned by `owner` that list `member`. Swapping the two uids asks about the
  // other side, as removeFriend does when a friendship ends.
  const QuerySnapshot found = co_await store.collection(QLatin1String(kGroups))
                                  .whereEqualTo(QStringLiteral("uid"), owner)
                                  .whereArrayContains(QStringLiteral("users"), member)
                                  .get();
  QList<DocumentReference> out;
  for (const DocumentSnapshot& group : found.docs()) {
    const DocumentSnapshot again = co_await tx.get(group.reference());
    const auto users = again.data().value(QStringLiteral("users")).toArray();
    // A group may have been deleted, or have lost the member, between the query and this read; it
    // is then left out, so only groups that still need the change are updated.
    if (again.exists() && users.contains(Value(member))) out.append(group.reference());
  }
  co_return out;
}

// Takes out just the one uid, which leaves the rest of each group's list alone. The groups must
// come from groupsHolding, called before the transaction's first write.
void removeFromGroups(Transaction& tx, const QList<DocumentReference>& groups,
                      const QString& member) {
  for (const DocumentReference& group : groups)
    tx.update(group, {{"users", FieldValue::arrayRemove({member})}});
}

// The direct chat of the two members, which ends with their friendship.
QCoro::Task<> removeDirectRoom(const DocumentStore& store, const QString& a, const QString& b) {
  // The query compares the whole list, order included, so it finds only rooms of exactly these two
  // members with their uids stored in sorted order.
  const QStringList pair = a < b ? QStringList{a, b} : QStringList{b, a};
  const QuerySnapshot rooms = co_await store.collection(QLatin1String(kRooms))
                                  .whereEqualTo(QStringLiteral("participants"), Value(pair))
                                  .get();
  for (const DocumentSnapshot& room : rooms.docs()) {
    const Value* activity = room.data().find(QStringLiteral("activity_id"));
    // A room that belongs to an activity can have the same two participants; it is kept, and the
    // search goes on to the next room. The first room without an activity is removed and ends the
    // loop.
    if (activity && !activity->isNull()) continue;
    co_await room.reference().remove();
    break;
  }
}

// Ends the friendship if there is one, otherwise a single follow edge. The answer tells which:
// "friend", "follow", or an empty text when the two were not connected.
QCoro::Task<QVariant> removeFriend(CallContext context, QVariant data) {
  const QString caller = callerOf(context);
  const QString other = idArgument(data, "uid");
  requireOther(caller, other);
  const PairEdges edges = edgesOf(context.store, caller, other);
  const auto users = context.store.collection(QLatin1String(kUsers));
  const QString removed = co_await context.store.runTransaction([&](Transaction& tx)
                                                                    -> QCoro::Task<QString> {
    const DocumentSnapshot friendship = co_await tx.get(edges.friendship);
    if (friendship.exists()) {
      // Either friend may have the other in its groups, so both sides are looked up, and both
      // before the removals below.
      const auto mine = co_await groupsHolding(context.store, tx, caller, other);
      const auto theirs = co_await groupsHolding(context.store, tx, other, caller);
      auto reading = FriendLists::read(context.store, tx, caller, other);
      const FriendLists lists = co_await std::move(reading);
      tx.remove(edges.friendship).remove(edges.follow).remove(edges.followed);
      lists.part(tx);
      removeFromGroups(tx, mine, other);
      removeFromGroups(tx, theirs, caller);
      co_return QStringLiteral("friend");
    }
    // Of two follow edges the first by id, as a query of the caller's edges lists them.
    QList<DocumentSnapshot> follows;
    for (const DocumentReference& ref : {edges.follow, edges.followed}) {
      DocumentSnapshot edge = co_await tx.get(ref);
      if (edge.exists()) follows.append(std::move(edge));
    }
    if (follows.isEmpty()) co_return QString();
    // One call removes one edge. When the two members follow each other, the edge with the smaller
    // document id goes first and the other stays until the step is called again.
    std::sort(follows.begin(), follows.end(),
              [](const auto& x, const auto& y) { return x.id() < y.id(); });
    const DocumentSnapshot& edge = follows.first();
    // Only the caller's own groups lose the member here, whichever of the two edges is removed;
    // the other member's groups are left alone.
    const auto mine = co_await groupsHolding(context.store, tx, caller, other);
    tx.remove(edge.reference());
    removeFromGroups(tx, mine, other);
    // A removed follower no longer finds the member, and cannot follow again.
    if (edge.reference().path() == edges.followed.path()) {
      tx.update(users.doc(caller), {{"hidden_from_search_uids", FieldValue::arrayUnion({other})}});
    }
    co_return QStringLiteral("follow");
  });
  // Runs only after the transaction has committed, so the chat is not deleted for a friendship
  // that still stands. Dropping a follow edge leaves the chat in place.
  if (removed == QLatin1String("friend")) co_await removeDirectRoom(context.store, caller, other);
  co_return QVariantMap{{QStringLiteral("removed"), removed}};
}

}  // namespace

void registerSocialSteps(FunctionHost& host) {
  host.registerStep(QStringLiteral("actionAcceptFriendRequest"), acceptFriendRequest);
  host.registerStep(QStringLiteral("actionConnectDirectly"), connectDirectly);
  host.registerStep(QStringLiteral("actionRemoveFriend"), removeFriend);
}

}  // namespace mrv::backend
