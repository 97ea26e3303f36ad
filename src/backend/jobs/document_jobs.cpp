#include "backend/jobs/document_jobs.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QSet>
#include <algorithm>

#include "backend/database.h"
#include "engine/error.h"
#include "platform/room_rights.h"
#include "platform/store/query_shape.h"
#include "platform/store/references.h"
#include "platform/store/write.h"

namespace mrv::backend {

using platform::messaging::PushNotification;
using platform::messaging::RemoteMessage;
using platform::store::ArrayValue;
using platform::store::DocumentData;
using platform::store::FieldPath;
using platform::store::FieldTransform;
using platform::store::FieldValue;
using platform::store::Filter;
using platform::store::FilterOp;
using platform::store::MapValue;
using platform::store::Precondition;
using platform::store::QueryShape;
using platform::store::Timestamp;
using platform::store::Value;
using platform::store::Write;

namespace {

constexpr auto kNotifications = "notifications";
constexpr auto kQueuedMessages = "messages";
constexpr auto kPendingNotices = "pending_activity_notices";
constexpr auto kActivities = "activities";
constexpr auto kRooms = "rooms";
constexpr auto kRoomMessages = "messages";
// Per activity and content fingerprint, the receivers who have had its release notice.
constexpr auto kNoticeDeliveries = "activity_notice_deliveries";
// Receivers per commit of a release notice: a large audience takes several commits, each of which
// records its receivers as served, so a crash between two resumes with the rest.
constexpr int kReceiversPerCommit = 200;

// Activity states as stored.
constexpr auto kScheduled = "scheduled";
constexpr auto kOngoing = "ongoing";
constexpr auto kFinished = "finished";

QString text(const MapValue& data, const char* key) {
  return data.value(QString::fromLatin1(key)).toString().trimmed();
}

std::optional<qint64> micros(const MapValue& data, const char* key) {
  const Value* value = data.find(QString::fromLatin1(key));
  if (!value || !value->isTimestamp()) return std::nullopt;
  return value->toTimestamp().toMicros();
}

QString documentPath(const char* collection, const QString& id) {
  return QString::fromLatin1(collection) + QLatin1Char('/') + id;
}

QString hashId(const QStringList& parts) {
  return QString::fromLatin1(
      QCryptographicHash::hash(parts.join(QChar(0x1F)).toUtf8(), QCryptographicHash::Sha1).toHex());
}

Write setWrite(const QString& path, MapValue data, QList<FieldTransform> transforms = {}) {
  Write write;
  write.kind = Write::Kind::Set;
  write.path = path;
  write.data = std::move(data);
  write.transforms = std::move(transforms);
  return write;
}

// Writes the named fields and nothing else of a document that must be as it was read.
Write patchWrite(const DocumentData& document, const MapValue& fields,
                 QList<FieldTransform> transforms = {}) {
  Write write;
  write.kind = Write::Kind::Patch;
  write.path = document.path;
  write.data = fields;
  for (const auto& [key, value] : fields) write.mask.append(FieldPath(QStringList{key}));
  write.transforms = std::move(transforms);
  write.precondition = Precondition::atVersion(document.version);
  return write;
}

Write deleteWrite(const DocumentData& document) {
  Write write;
  write.kind = Write::Kind::Delete;
  write.path = document.path;
  write.precondition = Precondition::atVersion(document.version);
  return write;
}

FieldTransform serverTime(const char* key) {
  return {FieldPath(QStringList{QString::fromLatin1(key)}), FieldValue::serverTimestamp()};
}

// An inbox notice as the app's own notices are: type "notice", answered by nobody.
MapValue notice(const QString& receiver, const QString& sender, const QString& activityId,
                const QString& message) {
  return MapValue{{QStringLiteral("type"), QStringLiteral("notice")},
                  {QStringLiteral("receiver_uid"), receiver},
                  {QStringLiteral("sender_uid"), sender},
                  {QStringLiteral("activity_id"), activityId},
                  {QStringLiteral("message"), message},
                  {QStringLiteral("accepted"), false}};
}

QString username(Database& db, const QString& uid) {
  if (uid.isEmpty()) return {};
  return text(db.get(documentPath("users", uid)).data, "username");
}

// The texts the backend writes for people are English: it does not know the reader's language.
QString nameOrSomeone(const QString& name) {
  return name.isEmpty() ? QStringLiteral("Someone") : name;
}

bool isLive(const DocumentData& document) {
  const Value* deleted = document.data.find(QStringLiteral("deleted_at"));
  return document.exists && (!deleted || deleted->isNull());
}

// ---- activities ----

// What an activity's state asks for at `now`: a new state at once, or a look again later.
struct ActivityStep {
  QString state;  // empty: no change now
  std::optional<qint64> finishedAtMicros;
  std::optional<qint64> dueMicros;
};

// A published activity is "ongoing" from its start until its end (start plus duration), then
// "finished" at its end. Only activities with a start and a duration have a time to move on;
// a deleted one stays as it is.
ActivityStep activityStep(const DocumentData& activity, qint64 now) {
  if (!isLive(activity)) return {};
  const QString state = activity.data.value(QStringLiteral("state")).toString();
  const std::optional<qint64> start = micros(activity.data, "started_at");
  const qint64 seconds = activity.data.value(QStringLiteral("duration")).toInt(0);
  if (!start || seconds <= 0) return {};
  const qint64 end = *start + seconds * 1'000'000;
  if (state == QLatin1String(kScheduled)) {
    if (now < *start) return {.dueMicros = *start};
    if (now < end) return {.state = QString::fromLatin1(kOngoing), .dueMicros = end};
    return {.state = QString::fromLatin1(kFinished), .finishedAtMicros = end};
  }
  if (state == QLatin1String(kOngoing)) {
    if (now < end) return {.dueMicros = end};
    return {.state = QString::fromLatin1(kFinished), .finishedAtMicros = end};
  }
  return {};
}

std::optional<qint64> runActivityState(Database& db, const QString& path, qint64 now) {
  DocumentData activity = db.get(path);
  const ActivityStep step = activityStep(activity, now);
  if (step.state.isEmpty()) return step.dueMicros;
  MapValue fields{{QStringLiteral("state"), step.state}};
  if (step.finishedAtMicros)
    fields.insert(QStringLiteral("finished_at"), Timestamp::fromMicros(*step.finishedAtMicros));
  db.commit({patchWrite(activity, fields)}, Timestamp::fromMicros(now));
  for (const auto& [key, value] : fields) activity.data.insert(key, value);
  return activityStep(activity, now).dueMicros;
}

// ---- the top-level messages ----

bool isFannedOut(const QString& type) {
  return type == QLatin1String("system") || type == QLatin1String("activity_invitation");
}

// Who queued a document: the caller the backend stamped on it when the member wrote it. The
// sender the member wrote must be that caller too. A document without the stamp (queued with the
// backend's rights, or before the backend stamped its writer) has no sender to trust.
QString queuingCaller(const DocumentData& queued) {
  const QString stamped = text(queued.data, "queued_by");
  return stamped == text(queued.data, "senderId") ? stamped : QString();
}

// A document the job makes: under a new id of its own, never over one that is there. Ids in a
// queued document are the member's choice and name nothing the job may replace.
Write createWrite(const QString& collectionPath, MapValue data, QList<FieldTransform> transforms) {
  Write write = setWrite(collectionPath + QLatin1Char('/') + platform::store::newDocumentId(),
                         std::move(data), std::move(transforms));
  write.precondition = Precondition::notExists();
  return write;
}

// A system message about an activity goes into the room it names, as a message of the member who
// queued it, when that member takes part in the room.
QList<Write> systemMessageWrites(Database& db, const DocumentData& queued) {
  const QString roomId = text(queued.data, "roomId");
  const QString sender = queuingCaller(queued);
  if (roomId.isEmpty() || sender.isEmpty()) return {};
  const DocumentData room = db.get(documentPath("rooms", roomId));
  if (!isLive(room)) return {};
  const ArrayValue participants = room.data.value(QStringLiteral("participants")).toArray();
  if (!participants.contains(Value(sender))) return {};

  MapValue message{{QStringLiteral("room_id"), roomId},
                   {QStringLiteral("sender_id"), sender},
                   {QStringLiteral("type"), QStringLiteral("system")},
                   {QStringLiteral("content"), queued.data.value(QStringLiteral("body"))},
                   {QStringLiteral("status"), QStringLiteral("sent")},
                   {QStringLiteral("hide_link_preview"), false},
                   {QStringLiteral("mention_all"), false},
                   {QStringLiteral("mention_uids"), ArrayValue{}}};
  Write create =
      createWrite(room.path + QStringLiteral("/messages"), message, {serverTime("created_at")});
  const QString messageId = create.path.section(QLatin1Char('/'), -1);
  // Both spellings of the room's last message, as the room's other writers keep them.
  MapValue last{{QStringLiteral("last_message_id"), messageId},
                {QStringLiteral("lastMessageId"), messageId}};
  return {create, patchWrite(room, last, {serverTime("updated_at"), serverTime("updatedAt")})};
}

// An invitation to an activity reaches its receiver's inbox as a notice from the member who
// sent it, when the activity is there and the sender takes part in it.
QList<Write> invitationWrites(Database& db, const DocumentData& queued) {
  const QString receiver = text(queued.data, "receiverId");
  const QString sender = queuingCaller(queued);
  const QString activityId = text(queued.data, "activityId");
  if (receiver.isEmpty() || sender.isEmpty() || activityId.isEmpty()) return {};
  const DocumentData activity = db.get(documentPath(kActivities, activityId));
  if (!isLive(activity)) return {};
  const ArrayValue participants = activity.data.value(QStringLiteral("participants")).toArray();
  if (text(activity.data, "uid") != sender && !participants.contains(Value(sender))) return {};
  const QString message =
      QStringLiteral("%1 invited you to %2")
          .arg(nameOrSomeone(username(db, sender)), text(activity.data, "name"));
  Write create =
      createWrite(QString::fromLatin1(kNotifications),
                  notice(receiver, sender, activityId, message), {serverTime("created_at")});
  // The prefix that clients may not give their own notifications.
  create.path = documentPath(
      kNotifications, QStringLiteral("invitation_") + create.path.section(QLatin1Char('/'), -1));
  return {create};
}

void runFanOut(Database& db, const QString& path, qint64 now) {
  const DocumentData queued = db.get(path);
  if (!queued.exists) return;
  const QString type = text(queued.data, "type");
  if (!isFannedOut(type)) return;
  QList<Write> writes = type == QLatin1String("system") ? systemMessageWrites(db, queued)
                                                        : invitationWrites(db, queued);
  // Done with it either way: one that names no room or activity it may reach has no effect.
  writes.append(deleteWrite(queued));
  db.commit(writes, Timestamp::fromMicros(now));
}

// ---- release notices ----

std::optional<qint64> runReleaseNotice(Database& db, const QString& path, qint64 now) {
  for (;;) {
    const DocumentData pending = db.get(path);
    if (!pending.exists || text(pending.data, "status") != QLatin1String("pending"))
      return std::nullopt;
    const std::optional<qint64> due = micros(pending.data, "deliver_after");
    if (due && *due > now) return due;
    const QString activityId = text(pending.data, "activity_id");
    const QString publisher = text(pending.data, "publisher_uid");
    const QString fingerprint =
        pending.data.value(QStringLiteral("content_fingerprint")).toString();
    const DocumentData activity = db.get(documentPath(kActivities, activityId));
    const QString state = activity.data.value(QStringLiteral("state")).toString();
    // Unpublished, deleted or someone else's by the time it is due: nobody hears of it.
    if (activityId.isEmpty() || !isLive(activity) || text(activity.data, "uid") != publisher ||
        (state != QLatin1String(kScheduled) && state != QLatin1String(kOngoing))) {
      db.commit({patchWrite(pending, {{QStringLiteral("status"), QStringLiteral("cancelled")}},
                            {serverTime("delivered_at")})},
                Timestamp::fromMicros(now));
      return std::nullopt;
    }

    const QString deliveriesPath =
        documentPath(kNoticeDeliveries, hashId({activityId, fingerprint}));
    const DocumentData deliveries = db.get(deliveriesPath);
    QSet<QString> served;
    for (const Value& uid : deliveries.data.value(QStringLiteral("receiver_uids")).toArray())
      served.insert(uid.toString());
    QStringList receivers;
    for (const Value& value : pending.data.value(QStringLiteral("receiver_uids")).toArray()) {
      const QString uid = value.toString().trimmed();
      if (uid.isEmpty() || uid == publisher || served.contains(uid)) continue;
      served.insert(uid);
      receivers.append(uid);
      if (receivers.size() == kReceiversPerCommit) break;
    }

    QString name = text(pending.data, "publisher_username");
    if (name.isEmpty()) name = username(db, publisher);
    const QString message = QStringLiteral("%1 published a new activity: %2")
                                .arg(nameOrSomeone(name), text(activity.data, "name"));
    QList<Write> writes;
    ArrayValue added;
    for (const QString& uid : std::as_const(receivers)) {
      writes.append(setWrite(
          documentPath(kNotifications,
                       QStringLiteral("release_") + hashId({activityId, fingerprint, uid})),
          notice(uid, publisher, activityId, message), {serverTime("created_at")}));
      added.append(uid);
    }
    // The receivers served so far, against the version read: two runs cannot both serve one.
    Write record = setWrite(
        deliveriesPath,
        MapValue{{QStringLiteral("activity_id"), activityId},
                 {QStringLiteral("content_fingerprint"), fingerprint}},
        {serverTime("updated_at"),
         {FieldPath(QStringList{QStringLiteral("receiver_uids")}), FieldValue::arrayUnion(added)}});
    record.kind = Write::Kind::Patch;
    record.mask = {FieldPath(QStringList{QStringLiteral("activity_id")}),
                   FieldPath(QStringList{QStringLiteral("content_fingerprint")})};
    record.precondition = Precondition::atVersion(deliveries.version);
    writes.append(record);
    const bool last = receivers.size() < kReceiversPerCommit;
    if (last) {
      writes.append(patchWrite(pending, {{QStringLiteral("status"), QStringLiteral("delivered")}},
                               {serverTime("delivered_at")}));
    }
    db.commit(writes, Timestamp::fromMicros(now));
    if (last) return std::nullopt;
  }
}

// ---- pushes ----

// A sentence naming the sender, as the app's push service expects of an inbox item's title.
QString pushTitle(const QString& type, const QString& senderName, const QString& activityName) {
  const QString sender = nameOrSomeone(senderName);
  const QString activity = activityName.isEmpty() ? QStringLiteral("your activity") : activityName;
  if (type == QLatin1String("joinRequest"))
    return QStringLiteral("%1 wants to join %2").arg(sender, activity);
  if (type == QLatin1String("webGuestJoin"))
    return QStringLiteral("A guest joined %1").arg(activity);
  if (type == QLatin1String("connect"))
    return QStringLiteral("%1 wants to connect with you").arg(sender);
  if (type == QLatin1String("connectAccepted"))
    return QStringLiteral("%1 accepted your request").arg(sender);
  if (type == QLatin1String("follow")) return QStringLiteral("%1 follows you now").arg(sender);
  return QStringLiteral("Notice from %1").arg(sender);
}

bool isWebUrl(const QString& url) {
  return url.startsWith(QLatin1String("https://")) || url.startsWith(QLatin1String("http://"));
}

// rooms/{room}/messages/{message}: a chat message, pushed to the room's other participants.
bool isRoomMessagePath(const QString& path) {
  const QStringList parts = path.split(QLatin1Char('/'));
  return parts.size() == 4 && parts[0] == QLatin1String(kRooms) &&
         parts[2] == QLatin1String(kRoomMessages);
}

// The one-line text a push shows for a message; the backend does not know the reader's language.
QString messagePreview(const MapValue& message) {
  const QString type = text(message, "type");
  if (type == QLatin1String("image")) return QStringLiteral("[Photo]");
  if (type == QLatin1String("audio")) return QStringLiteral("[Voice message]");
  if (type == QLatin1String("video")) return QStringLiteral("[Video]");
  if (type == QLatin1String("location")) return QStringLiteral("[Location]");
  if (type == QLatin1String("activity")) return QStringLiteral("[Activity]");
  return text(message, "content");
}

// A member's mute of a room, stored as ISO-8601 text, lasts until a moment still ahead.
bool isMuted(const MapValue& setting, qint64 nowMicros) {
  const QString until = text(setting, "muted");
  if (until.isEmpty()) return false;
  const QDateTime end = QDateTime::fromString(until, Qt::ISODateWithMs);
  return end.isValid() && end.toMSecsSinceEpoch() * 1000 > nowMicros;
}

void addTokens(Database& db, const QString& uid, QStringList& tokens) {
  const MapValue secrets = db.get(documentPath("secrets", uid)).data;
  for (const char* key :
       {"android_notification_token", "ios_notification_token", "web_notification_token"}) {
    const QString token = text(secrets, key);
    if (!token.isEmpty() && !tokens.contains(token)) tokens.append(token);
  }
}

// A chat message's push: to every participant of its room but the sender (and those who muted
// the room), whoever the message claims to address. A message without a sender (a notice of the
// room) is pushed to nobody.
std::optional<NotificationPush> chatMessagePush(Database& db, const QString& path,
                                                qint64 nowMicros) {
  const DocumentData message = db.get(path);
  if (!message.exists) return std::nullopt;
  NotificationPush push;
  const QStringList parts = path.split(QLatin1Char('/'));
  const QString roomId = parts[1];
  const QString senderId = text(message.data, "sender_id");
  const DocumentData room = db.get(documentPath(kRooms, roomId));
  if (senderId.isEmpty() || text(message.data, "type") == QLatin1String("system") || !isLive(room))
    return push;
  const ArrayValue participants = room.data.value(QStringLiteral("participants")).toArray();
  if (!participants.contains(Value(senderId))) return push;
  for (const Value& participant : participants) {
    const QString uid = participant.toString();
    if (uid.isEmpty() || uid == senderId) continue;
    const MapValue setting = db.get(room.path + QStringLiteral("/settings/") + uid).data;
    if (isMuted(setting, nowMicros)) continue;
    addTokens(db, uid, push.tokens);
  }
  if (push.tokens.isEmpty()) return push;

  const MapValue sender = db.get(documentPath("users", senderId)).data;
  const QString senderName = nameOrSomeone(text(sender, "username"));
  const ArrayValue photos = sender.value(QStringLiteral("photos")).toArray();
  const QString avatar = photos.isEmpty() ? QString() : photos.front().toString().trimmed();
  const QString presenceId = text(room.data, "presence_id");
  const QString activityId = text(room.data, "activity_id");
  QString roomType = QStringLiteral("direct");
  QString title = senderName;
  QString activityName;
  QString icon;
  if (!presenceId.isEmpty() || roomId.startsWith(QLatin1String("pr_"))) {
    roomType = QStringLiteral("presence");
    const QString venue = presenceId.isEmpty() ? roomId.mid(3) : presenceId;
    activityName = text(db.get(documentPath("commercial_presences", venue)).data, "name");
  } else if (!activityId.isEmpty()) {
    roomType = QStringLiteral("activity");
    const MapValue activity = db.get(documentPath(kActivities, activityId)).data;
    activityName = text(activity, "name");
    const ArrayValue icons = activity.value(QStringLiteral("icons")).toArray();
    icon = icons.isEmpty() ? QString() : icons.front().toString().trimmed();
  }
  // A group room's push is titled with the group's name; the app tells the kinds apart by it.
  if (!activityName.isEmpty()) title = activityName;
  const QString preview = messagePreview(message.data);

  const std::pair<const char*, QString> entries[] = {
      {"kind", QStringLiteral("message")},
      {"room_id", roomId},
      {"message_id", message.id()},
      {"sender_id", senderId},
      {"sender_username", senderName},
      {"sender_avatar", avatar},
      {"title", title},
      {"body", preview},
      {"body_text", preview},
      {"room_type", roomType},
      {"activity_id", activityId},
      {"activity_name", activityName},
      {"activity_icon_url", isWebUrl(icon) ? icon : QString()},
      {"activity_icon", icon},
  };
  for (const auto& [key, value] : entries) {
    if (!value.isEmpty()) push.message.data.insert(QString::fromLatin1(key), value);
  }
  push.message.messageId = QStringLiteral("message:%1/%2").arg(roomId, message.id());
  return push;
}

// ---- mentions ----

// The members a chat message names, each with the kind of its item: the replied-to member
// ("reply"), everyone when it mentions all and may ("broadcast"), the members it mentions
// ("mention"); only the room's participants, never its sender.
QList<std::pair<QString, QString>> mentioned(const MapValue& message, const ArrayValue& members,
                                             const QString& sender, bool toAll) {
  QList<std::pair<QString, QString>> out;
  const auto add = [&](const QString& uid, const char* kind) {
    if (uid.isEmpty() || uid == sender || !members.contains(Value(uid))) return;
    for (const auto& [known, _] : std::as_const(out)) {
      if (known == uid) return;
    }
    out.append({uid, QString::fromLatin1(kind)});
  };
  add(text(message, "reply_to_uid"), "reply");
  for (const Value& uid : message.value(QStringLiteral("mention_uids")).toArray())
    add(uid.toString(), "mention");
  if (toAll) {
    for (const Value& uid : members) add(uid.toString(), "broadcast");
  }
  return out;
}

// Whether the sender runs the room, so that its mention of everyone counts: the app offers it only
// to them, and any participant could set the flag by hand.
bool senderRunsRoom(Database& db, const QString& roomId, const MapValue& room, const QString& uid) {
  const QString owner = text(room, "owner_id");
  if (platform::runsRoom(uid, owner, QString(), QString())) return true;
  const QString role = text(db.get(platform::roomRolePath(roomId, uid)).data, "role");
  const QString presence = text(room, "presence_id");
  const QString venue =
      platform::venueOfRoom(roomId, presence.isEmpty() ? std::nullopt : std::optional(presence))
          .value_or(QString());
  QString creator;
  if (platform::store::isValidDocumentId(venue))
    creator = text(db.get(platform::venuePath(venue)).data, platform::kVenueCreatorField);
  return platform::runsRoom(uid, owner, role, creator);
}

// Writes the mention items of a chat message that do not exist yet; an item a member has read
// keeps its state when the message changes later.
void runMentions(Database& db, const QString& path, qint64 now) {
  const DocumentData message = db.get(path);
  const QString roomId = path.section(QLatin1Char('/'), 1, 1);
  const QString sender = text(message.data, "sender_id");
  const DocumentData room = db.get(documentPath(kRooms, roomId));
  if (!message.exists || sender.isEmpty() || !isLive(room)) return;
  const ArrayValue members = room.data.value(QStringLiteral("participants")).toArray();
  if (!members.contains(Value(sender))) return;
  const QString name = nameOrSomeone(username(db, sender));
  const QString body = messagePreview(message.data);
  QList<Write> writes;
  const bool toAll = message.data.value(QStringLiteral("mention_all")).toBool(false) &&
                     senderRunsRoom(db, roomId, room.data, sender);
  for (const auto& [uid, kind] : mentioned(message.data, members, sender, toAll)) {
    const QString itemPath = QStringLiteral("user_mentions/%1/items/%2").arg(uid, message.id());
    if (db.get(itemPath).exists) continue;
    Write item = setWrite(itemPath,
                          MapValue{{QStringLiteral("message_id"), message.id()},
                                   {QStringLiteral("room_id"), roomId},
                                   {QStringLiteral("kind"), kind},
                                   {QStringLiteral("sender_id"), sender},
                                   {QStringLiteral("sender_username"), name},
                                   {QStringLiteral("body"), body},
                                   {QStringLiteral("body_text"), body},
                                   {QStringLiteral("read"), false}},
                          {serverTime("created_at")});
    item.precondition = Precondition::notExists();
    writes.append(item);
  }
  if (!writes.isEmpty()) db.commit(writes, Timestamp::fromMicros(now));
}

}  // namespace

bool mayPlanJobs(const QString& documentPath) {
  if (isRoomMessagePath(documentPath)) return true;
  const qsizetype slash = documentPath.indexOf(QLatin1Char('/'));
  if (slash < 0 || documentPath.indexOf(QLatin1Char('/'), slash + 1) >= 0) return false;
  const QStringView collection = QStringView(documentPath).left(slash);
  for (const char* watched : {kNotifications, kQueuedMessages, kPendingNotices, kActivities}) {
    if (collection == QLatin1String(watched)) return true;
  }
  return false;
}

QList<PlannedJob> planJobs(const DocumentData& document, qint64 nowMicros) {
  const QString collection = document.collectionPath();
  const QString& path = document.path;
  std::optional<qint64> due;
  if (isRoomMessagePath(path)) {
    if (document.exists) due = nowMicros;
    return {{JobKind::Push, path, due}, {JobKind::Mentions, path, due}};
  }
  if (collection == QLatin1String(kNotifications)) {
    if (document.exists) due = nowMicros;
    return {{JobKind::Push, path, due}};
  }
  if (collection == QLatin1String(kQueuedMessages)) {
    if (document.exists && isFannedOut(text(document.data, "type"))) due = nowMicros;
    return {{JobKind::FanOut, path, due}};
  }
  if (collection == QLatin1String(kPendingNotices)) {
    if (document.exists && text(document.data, "status") == QLatin1String("pending"))
      due = micros(document.data, "deliver_after").value_or(nowMicros);
    return {{JobKind::ReleaseNotice, path, due}};
  }
  if (collection == QLatin1String(kActivities)) {
    const ActivityStep step = activityStep(document, nowMicros);
    due = step.state.isEmpty() ? step.dueMicros : nowMicros;
    return {{JobKind::ActivityState, path, due}};
  }
  return {};
}

QList<PlannedJob> planEverything(Database& db, qint64 nowMicros) {
  QList<PlannedJob> plans;
  for (const DocumentData& notification : db.documentsOf(QString::fromLatin1(kNotifications)))
    plans.append({JobKind::Push, notification.path, nowMicros, true});
  for (const DocumentData& queued : db.documentsOf(QString::fromLatin1(kQueuedMessages)))
    plans.append(planJobs(queued, nowMicros));
  QueryShape pending;
  pending.collectionPath = QString::fromLatin1(kPendingNotices);
  pending.filters = {{FieldPath(QStringList{QStringLiteral("status")}), FilterOp::Equal,
                      Value(QStringLiteral("pending"))}};
  for (const DocumentData& notice : db.query(pending)) plans.append(planJobs(notice, nowMicros));
  QueryShape published;
  published.collectionPath = QString::fromLatin1(kActivities);
  published.filters = {{FieldPath(QStringList{QStringLiteral("state")}), FilterOp::In,
                        Value::array({Value(kScheduled), Value(kOngoing)})}};
  for (const DocumentData& activity : db.query(published))
    plans.append(planJobs(activity, nowMicros));
  plans.removeIf([](const PlannedJob& plan) { return !plan.dueMicros; });
  return plans;
}

std::optional<NotificationPush> notificationPush(Database& db, const QString& notificationPath,
                                                 qint64 nowMicros) {
  if (isRoomMessagePath(notificationPath)) return chatMessagePush(db, notificationPath, nowMicros);
  const DocumentData notification = db.get(notificationPath);
  if (!notification.exists) return std::nullopt;
  const MapValue& data = notification.data;
  NotificationPush push;
  const QString receiver = text(data, "receiver_uid");
  if (receiver.isEmpty()) return push;
  addTokens(db, receiver, push.tokens);
  if (push.tokens.isEmpty()) return push;

  QString type = text(data, "type");
  if (type.isEmpty()) type = QStringLiteral("notice");
  const QString senderId = text(data, "sender_uid");
  const MapValue sender =
      senderId.isEmpty() ? MapValue() : db.get(documentPath("users", senderId)).data;
  const QString senderName = text(sender, "username");
  const ArrayValue photos = sender.value(QStringLiteral("photos")).toArray();
  const QString avatar = photos.isEmpty() ? QString() : photos.front().toString().trimmed();
  const QString activityId = text(data, "activity_id");
  const MapValue activity =
      activityId.isEmpty() ? MapValue() : db.get(documentPath(kActivities, activityId)).data;
  const QString activityName = text(activity, "name");
  const ArrayValue icons = activity.value(QStringLiteral("icons")).toArray();
  const QString icon = icons.isEmpty() ? QString() : icons.front().toString().trimmed();
  const QString message = text(data, "message");
  const QString title = pushTitle(type, senderName, activityName);

  // The data map the app's push service reads (every value a text; empty ones left out).
  const std::pair<const char*, QString> entries[] = {
      {"kind", QStringLiteral("notification")},
      {"notification_id", notification.id()},
      {"notification_type", type},
      {"sender_id", senderId},
      {"sender_username", senderName},
      {"sender_avatar", avatar},
      {"title", title},
      {"body", message},
      {"message", message},
      {"activity_id", activityId},
      {"activity_name", activityName},
      {"activity_icon_url", isWebUrl(icon) ? icon : QString()},
      {"activity_icon", icon},
      {"guest_photo_url", text(data, "guest_photo_url")},
  };
  for (const auto& [key, value] : entries) {
    if (!value.isEmpty()) push.message.data.insert(QString::fromLatin1(key), value);
  }
  push.message.messageId = QStringLiteral("notification:") + notification.id();
  push.message.notification = PushNotification{title, message};
  return push;
}

std::optional<qint64> runDocumentJob(Database& db, JobKind kind, const QString& path,
                                     qint64 nowMicros) {
  switch (kind) {
    case JobKind::FanOut:
      runFanOut(db, path, nowMicros);
      return std::nullopt;
    case JobKind::ReleaseNotice:
      return runReleaseNotice(db, path, nowMicros);
    case JobKind::ActivityState:
      return runActivityState(db, path, nowMicros);
    case JobKind::Mentions:
      runMentions(db, path, nowMicros);
      return std::nullopt;
    case JobKind::Push:
      break;
  }
  throw Error(errc::kInternal, QStringLiteral("a push is no document job: %1").arg(path));
}

}  // namespace mrv::backend
