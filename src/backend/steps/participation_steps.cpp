#include "backend/steps/participation_steps.h"

#include <optional>

#include "backend/function_host.h"
#include "backend/steps/step_arguments.h"
#include "backend/stored_documents.h"
#include "engine/error.h"
#include "platform/store/document_store.h"

namespace mrv::backend {
namespace {

using platform::store::ArrayValue;
using platform::store::DocumentReference;
using platform::store::DocumentSnapshot;
using platform::store::DocumentStore;
using platform::store::FieldValue;
using platform::store::MapValue;
using platform::store::QuerySnapshot;
using platform::store::Transaction;
using platform::store::Value;

// The collections and stored keys of the records these steps touch: the backend does not link
// the app's records, so it names their keys here.
constexpr auto kActivities = "activities";
constexpr auto kRooms = "rooms";
constexpr auto kNotifications = "notifications";
constexpr auto kGuestRsvps = "activity_web_guest_rsvps";
constexpr auto kParticipants = "participants";
constexpr auto kUsers = "users";

QString callerOf(const CallContext& context) {
  return callerOf(context, QStringLiteral("sign in to take part in activities"));
}

QStringList textsOf(const Value& value) {
  QStringList out;
  for (const Value& item : value.toArray()) {
    if (item.isString()) out.append(item.toString());
  }
  return out;
}

bool isSet(const MapValue& document, const char* key) {
  const Value* value = document.find(QLatin1String(key));
  return value && !value->isNull();
}

// Released as the app's activity record defines it: published, or a weekly activity between two
// occurrences that the backend republishes.
bool isReleased(const MapValue& activity) {
  const QString state = activity.value(QStringLiteral("state")).toString();
  if (state == QLatin1String("scheduled")) return true;
  if (!activity.value(QStringLiteral("weekly_repeat")).toBool()) return false;
  if (state == QLatin1String("ongoing") || state == QLatin1String("rescheduled")) return true;
  return state == QLatin1String("finished") &&
         activity.value(QStringLiteral("started_at")).isTimestamp();
}

// An activity and its group chats as one transaction attempt read them.
struct Participation {
  DocumentReference activityRef;
  MapValue activity;
  QList<DocumentReference> rooms;
  // Every member of the activity or of one of its rooms.
  QStringList members;
  // Where the activity's room goes when it has none yet: named after the activity, so that two
  // steps that both find no room write the same document, and one of them runs again.
  std::optional<DocumentReference> missingRoom;

  QString activityId() const { return activityRef.id(); }
  QString host() const { return activity.value(QStringLiteral("uid")).toString(); }
  QStringList participants() const { return textsOf(activity.value(QLatin1String(kParticipants))); }
  bool takesPart(const QString& uid) const { return members.contains(uid); }
};

// Reads the activity and its rooms in the transaction, so that a change of any of them before the
// commit makes the step run again. The rooms are found by a query, which the store does not hold
// still; each is read again in the transaction.
QCoro::Task<Participation> readParticipation(const DocumentStore& store, Transaction& tx,
                                             const QString& activityId) {
  Participation out;
  out.activityRef = store.collection(QLatin1String(kActivities)).doc(activityId);
  const DocumentSnapshot activity = co_await tx.get(out.activityRef);
  if (!activity.exists()) {
    throw Error(errc::kNotFound, QStringLiteral("the activity %1 does not exist").arg(activityId));
  }
  out.activity = activity.data();
  out.members = out.participants();

  const auto rooms = store.collection(QLatin1String(kRooms));
  const DocumentReference named = rooms.doc(activityId);
  QList<DocumentReference> candidates{named};
  const QuerySnapshot found =
      co_await rooms.whereEqualTo(QStringLiteral("activity_id"), activityId).get();
  for (const DocumentSnapshot& room : found.docs()) {
    // A venue's room that names an activity belongs to the venue, not to the activity.
    if (!isVenueRoom(room.id(), &room.data()) && room.path() != named.path())
      candidates.append(room.reference());
  }
  for (const DocumentReference& ref : candidates) {
    const DocumentSnapshot room = co_await tx.get(ref);
    if (!room.exists()) continue;
    out.rooms.append(ref);
    for (const QString& uid : textsOf(room.data().value(QLatin1String(kParticipants)))) {
      if (!out.members.contains(uid)) out.members.append(uid);
    }
  }
  if (out.rooms.isEmpty()) out.missingRoom = named;
  co_return out;
}

// Joining needs an activity that is out, not deleted and has room for one more.
void requireOpen(const Participation& p) {
  const QString id = p.activityId();
  if (isSet(p.activity, "deleted_at")) {
    throw Error(errc::kFailedPrecondition, QStringLiteral("the activity %1 was deleted").arg(id));
  }
  if (!isReleased(p.activity)) {
    throw Error(errc::kFailedPrecondition,
                QStringLiteral("the activity %1 is not published").arg(id));
  }
  const Value* max = p.activity.find(QStringLiteral("max_participants"));
  if (max && max->isNumber() && p.participants().size() >= max->toInt()) {
    throw Error(errc::kFailedPrecondition, QStringLiteral("the activity %1 is full").arg(id));
  }
}

// Joining without the host's answer: only the activity's own setting allows it, never the caller.
void requireSkipsApproval(const Participation& p) {
  if (!p.activity.value(QStringLiteral("skip_join_approval")).toBool()) {
    throw Error(errc::kPermissionDenied,
                QStringLiteral("the activity %1 asks the host to approve each request")
                    .arg(p.activityId()));
  }
}

// The room of an activity as the app's room record writes it (absent values as explicit nulls,
// which the live-room queries filter on), with the activity id under both spellings that room
// documents carry.
MapValue newActivityRoom(const Participation& p, const QString& uid) {
  QStringList members{p.host()};
  for (const QString& member : p.participants() + QStringList{uid}) {
    if (!members.contains(member)) members.append(member);
  }
  const QString id = p.activityId();
  return {{"owner_id", p.host()},
          {"activity_id", id},
          {"activityId", id},
          {"presence_id", nullptr},
          {kParticipants, members},
          {"last_message_id", nullptr},
          {"created_at", FieldValue::serverTimestamp()},
          {"updated_at", FieldValue::serverTimestamp()},
          {"deleted_at", nullptr},
          {"intent", "chat"}};
}

// A member's document as a transaction attempt reads it (empty when there is none).
QCoro::Task<MapValue> memberOf(const DocumentStore& store, Transaction& tx, QString uid) {
  const DocumentSnapshot member = co_await tx.get(store.collection(QLatin1String(kUsers)).doc(uid));
  co_return member.exists() ? member.data() : MapValue{};
}

// The texts the backend writes for people are English: it does not know the reader's language.
QString nameOf(const MapValue& member) {
  const QString name = member.value(QStringLiteral("username")).toString().trimmed();
  return name.isEmpty() ? QStringLiteral("Someone") : name;
}

// The new member's arrival, as a system message of the member's in the room: the room then has a
// last message, which is what lists it among every member's chats. Gives the message's id.
QString announceJoin(Transaction& tx, const DocumentReference& room, const QString& uid,
                     const QString& name) {
  const DocumentReference message = room.collection(QStringLiteral("messages")).doc();
  tx.set(message, {{"room_id", room.id()},
                   {"sender_id", uid},
                   {"type", "system"},
                   {"content", QStringLiteral("%1 joined").arg(name)},
                   {"status", "sent"},
                   {"hide_link_preview", false},
                   {"mention_all", false},
                   {"mention_uids", ArrayValue{}},
                   {"created_at", FieldValue::serverTimestamp()}});
  return message.id();
}

MapValue lastMessage(const QString& messageId) {
  return {{"last_message_id", messageId},
          {"lastMessageId", messageId},
          {"updated_at", FieldValue::serverTimestamp()},
          {"updatedAt", FieldValue::serverTimestamp()}};
}

// Adds the member to the activity and its rooms (making the room when it has none); a member who
// was not listed yet (`joiner` holds its name) is announced in them.
void addMember(Transaction& tx, const Participation& p, const QString& uid,
               const std::optional<QString>& joiner) {
  const MapValue add{{kParticipants, FieldValue::arrayUnion({uid})}};
  tx.update(p.activityRef, add);
  for (const DocumentReference& room : p.rooms) {
    MapValue change = add;
    if (joiner) {
      for (const auto& [key, value] : lastMessage(announceJoin(tx, room, uid, *joiner)))
        change.insert(key, value);
    }
    tx.update(room, change);
  }
  if (p.missingRoom) {
    MapValue room = newActivityRoom(p, uid);
    if (joiner) {
      for (const auto& [key, value] : lastMessage(announceJoin(tx, *p.missingRoom, uid, *joiner)))
        room.insert(key, value);
    }
    tx.set(*p.missingRoom, room);
  }
}

// Whether a member wants to hear that a host accepted its request: yes unless its settings say no.
bool wantsAcceptNotices(const MapValue& member) {
  const Value* value = member.value(QStringLiteral("settings"))
                           .toMap()
                           .find(QStringLiteral("requestToJoinAccepted"));
  return !value || !value->isBool() || value->toBool();
}

// The accepted member's inbox notice, as the app's notices are written: every key, unset ones as
// null. Named after the request, so that a transaction run again writes the same one.
void noticeAccepted(Transaction& tx, const DocumentStore& store, const QString& nid,
                    const Participation& p, const QString& member, const QString& hostName) {
  const QString text = QStringLiteral("%1 accepted your request to join %2")
                           .arg(hostName, p.activity.value(QStringLiteral("name")).toString());
  tx.set(store.collection(QLatin1String(kNotifications)).doc(QStringLiteral("accepted_") + nid),
         {{"type", "notice"},
          {"sender_uid", p.host()},
          {"receiver_uid", member},
          {"message", text},
          {"activity_id", p.activityId()},
          {"participant_count", nullptr},
          {"created_at", FieldValue::serverTimestamp()},
          {"accepted", false},
          {"reacted_at", nullptr},
          {"guest_photo_url", nullptr}});
}

void removeMember(Transaction& tx, const Participation& p, const QString& uid) {
  const MapValue remove{{kParticipants, FieldValue::arrayRemove({uid})}};
  tx.update(p.activityRef, remove);
  for (const DocumentReference& room : p.rooms) tx.update(room, remove);
}

// Who answers a join request: its receiver, who hosts the activity, or (for an activity that
// skips approval) its sender.
enum class Answerer { host, sender };

QCoro::Task<QVariant> acceptRequest(CallContext context, QVariant data, Answerer answerer) {
  const QString caller = callerOf(context);
  const QString nid = idArgument(data, "nid");
  const DocumentReference requestRef =
      context.store.collection(QLatin1String(kNotifications)).doc(nid);
  co_await context.store.runTransaction([&](Transaction& tx) -> QCoro::Task<> {
    const DocumentSnapshot request = co_await tx.get(requestRef);
    if (!request.exists()) {
      throw Error(errc::kNotFound, QStringLiteral("the join request %1 does not exist").arg(nid));
    }
    const MapValue& r = request.data();
    const QString receiver = r.value(QStringLiteral("receiver_uid")).toString();
    const QString sender = r.value(QStringLiteral("sender_uid")).toString();
    if (caller != (answerer == Answerer::host ? receiver : sender)) {
      throw Error(errc::kPermissionDenied,
                  answerer == Answerer::host
                      ? QStringLiteral("only the receiver of a join request accepts it")
                      : QStringLiteral("only the sender of a join request has it accepted"));
    }
    if (r.value(QStringLiteral("type")).toString() != QLatin1String("joinRequest")) {
      throw Error(errc::kFailedPrecondition,
                  QStringLiteral("the notification %1 is no join request").arg(nid));
    }
    if (isSet(r, "reacted_at")) {
      throw Error(errc::kFailedPrecondition,
                  QStringLiteral("the join request %1 was answered already").arg(nid));
    }
    const QString activityId = r.value(QStringLiteral("activity_id")).toString();
    if (sender.isEmpty() || activityId.isEmpty()) {
      throw Error(errc::kFailedPrecondition,
                  QStringLiteral("the join request %1 names no sender or activity").arg(nid));
    }
    const Participation p = co_await readParticipation(context.store, tx, activityId);
    if (receiver != p.host()) {
      throw Error(
          errc::kPermissionDenied,
          QStringLiteral("the join request %1 is not addressed to the activity's host").arg(nid));
    }
    if (answerer == Answerer::sender) requireSkipsApproval(p);
    // A request of a member who takes part already is answered without a place of its own.
    const bool joins = !p.participants().contains(sender);
    if (joins) requireOpen(p);
    // Every read before the first write, as a transaction takes them.
    const MapValue member = co_await memberOf(context.store, tx, sender);
    const MapValue host = co_await memberOf(context.store, tx, p.host());
    tx.update(requestRef, {{"reacted_at", FieldValue::serverTimestamp()}, {"accepted", true}});
    addMember(tx, p, sender, joins ? std::optional(nameOf(member)) : std::nullopt);
    // The host's answer reaches the member; a member let in by the activity's own setting asked
    // for nothing anybody answered.
    if (answerer == Answerer::host && wantsAcceptNotices(member)) {
      noticeAccepted(tx, context.store, nid, p, sender, nameOf(host));
    }
  });
  co_return QVariant();
}

QCoro::Task<QVariant> acceptJoinRequest(CallContext context, QVariant data) {
  co_return co_await acceptRequest(std::move(context), std::move(data), Answerer::host);
}

QCoro::Task<QVariant> autoAcceptJoinRequest(CallContext context, QVariant data) {
  co_return co_await acceptRequest(std::move(context), std::move(data), Answerer::sender);
}

QCoro::Task<QVariant> joinActivityPreApproved(CallContext context, QVariant data) {
  const QString caller = callerOf(context);
  const QString activityId = idArgument(data, "activity_id");
  co_await context.store.runTransaction([&](Transaction& tx) -> QCoro::Task<> {
    const Participation p = co_await readParticipation(context.store, tx, activityId);
    if (p.participants().contains(caller)) {
      throw Error(errc::kFailedPrecondition,
                  QStringLiteral("you take part in the activity %1 already").arg(activityId));
    }
    requireSkipsApproval(p);
    requireOpen(p);
    const MapValue member = co_await memberOf(context.store, tx, caller);
    addMember(tx, p, caller, nameOf(member));
  });
  co_return QVariant();
}

QCoro::Task<QVariant> leaveActivity(CallContext context, QVariant data) {
  const QString caller = callerOf(context);
  const QString activityId = idArgument(data, "activity_id");
  co_await context.store.runTransaction([&](Transaction& tx) -> QCoro::Task<> {
    const Participation p = co_await readParticipation(context.store, tx, activityId);
    if (caller == p.host()) {
      throw Error(errc::kFailedPrecondition,
                  QStringLiteral("the host cancels the activity %1 rather than leaving it")
                      .arg(activityId));
    }
    if (!p.takesPart(caller)) {
      throw Error(errc::kFailedPrecondition,
                  QStringLiteral("you take no part in the activity %1").arg(activityId));
    }
    removeMember(tx, p, caller);
  });
  co_return QVariant();
}

QCoro::Task<QVariant> removeParticipant(CallContext context, QVariant data) {
  const QString caller = callerOf(context);
  const QString activityId = idArgument(data, "aid");
  const QString removed = idArgument(data, "fuid");
  co_await context.store.runTransaction([&](Transaction& tx) -> QCoro::Task<> {
    const Participation p = co_await readParticipation(context.store, tx, activityId);
    if (caller != p.host()) {
      throw Error(
          errc::kPermissionDenied,
          QStringLiteral("only the host removes participants of the activity %1").arg(activityId));
    }
    if (removed == p.host()) {
      throw Error(
          errc::kFailedPrecondition,
          QStringLiteral("the host cannot be removed from the activity %1").arg(activityId));
    }
    if (!p.takesPart(removed)) {
      throw Error(errc::kFailedPrecondition,
                  QStringLiteral("%1 takes no part in the activity %2").arg(removed, activityId));
    }
    removeMember(tx, p, removed);
  });
  co_return QVariant();
}

QCoro::Task<QVariant> removeWebGuestRsvp(CallContext context, QVariant data) {
  const QString caller = callerOf(context);
  const QString rsvpId = idArgument(data, "rsvp_id");
  const DocumentReference rsvpRef =
      context.store.collection(QLatin1String(kGuestRsvps)).doc(rsvpId);
  co_await context.store.runTransaction([&](Transaction& tx) -> QCoro::Task<> {
    const DocumentSnapshot rsvp = co_await tx.get(rsvpRef);
    if (!rsvp.exists()) {
      throw Error(errc::kNotFound,
                  QStringLiteral("the guest sign-up %1 does not exist").arg(rsvpId));
    }
    const QString activityId = rsvp.data().value(QStringLiteral("activity_id")).toString();
    DocumentSnapshot activity;
    if (!activityId.isEmpty()) {
      activity =
          co_await tx.get(context.store.collection(QLatin1String(kActivities)).doc(activityId));
    }
    if (!activity.exists() || activity.data().value(QStringLiteral("uid")).toString() != caller) {
      throw Error(
          errc::kPermissionDenied,
          QStringLiteral("only the host of its activity removes the guest sign-up %1").arg(rsvpId));
    }
    tx.remove(rsvpRef);
  });
  co_return QVariant();
}

}  // namespace

QCoro::Task<> joinInPlaceOfGuest(const DocumentStore& store, Transaction& tx, QString activityId,
                                 QString uid) {
  const Participation p = co_await readParticipation(store, tx, activityId);
  if (p.participants().contains(uid)) co_return;
  requireOpen(p);
  const MapValue member = co_await memberOf(store, tx, uid);
  addMember(tx, p, uid, nameOf(member));
}

void registerParticipationSteps(FunctionHost& host) {
  host.registerStep(QStringLiteral("actionAcceptJoinRequest"), acceptJoinRequest);
  host.registerStep(QStringLiteral("actionAutoAcceptJoinRequest"), autoAcceptJoinRequest);
  host.registerStep(QStringLiteral("actionJoinActivityPreApproved"), joinActivityPreApproved);
  host.registerStep(QStringLiteral("actionLeaveActivity"), leaveActivity);
  host.registerStep(QStringLiteral("actionRemoveParticipant"), removeParticipant);
  host.registerStep(QStringLiteral("actionRemoveWebGuestRsvp"), removeWebGuestRsvp);
}

}  // namespace mrv::backend
