/*
 * Turns a tap on a notification, or an answer given from one, into navigation, document writes and
 * calls to the dependencies. A response's payload is parsed into a string map, loses the ids that
 * name no document, and is dispatched by its action; an unrecognised action counts as a tap. Taps
 * lead either to the inbox or to a room, and a room that cannot open yet is parked in the
 * preferences. Room and inbox steps act on documents read afresh through two lookups, whose empty
 * result means that the member has no such document. Exceptions travel up to a shared wrapper that
 * logs them and shows an error status.
 */
#include "app/services/notifications/messaging_service.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/i18n/translator.h"
#include "app/models/chat_setting.h"
#include "app/models/message.h"
#include "app/models/notification.h"
#include "app/models/room.h"
#include "app/services/notifications/expiring_records.h"
#include "app/services/notifications/messaging_service_common.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "engine/error.h"
#include "platform/messaging/push_messaging.h"
#include "platform/notifications/local_notifications.h"
#include "platform/prefs/preferences.h"
#include "platform/store/document_store.h"

namespace mrv {

using platform::messaging::RemoteMessage;
using platform::notifications::NotificationResponse;
using platform::store::DateTime;
using platform::store::DocumentSnapshot;
using platform::store::FieldValue;
using platform::store::SetOptions;
using push::PushData;
using namespace messaging;

namespace {

// The keys of a push that name documents.
constexpr const char* kDocumentIdKeys[] = {"room_id", "message_id", "notification_id", "sender_id",
                                           "activity_id"};

}  // namespace

// ---- taps ----

QCoro::Task<> MessagingService::handleOpenedApp(RemoteMessage message) {
  // A push without data names nothing to open, so it does not count as an external launch either.
  if (message.data.isEmpty()) co_return;
  if (m_deps.markExternalLaunch) m_deps.markExternalLaunch();
  auto tapping = tap(message.data);
  co_await std::move(tapping);
}

// Takes the map by reference, unlike the coroutines around it: nothing here suspends, so the
// caller's map outlives the call.
void MessagingService::openInboxFor(const PushData& data) {
  const QString notificationId = text(data, "notification_id");
  // The id has to be stored before the inbox opens, because openInbox takes no argument. A push
  // without an id still opens the inbox.
  if (!notificationId.isEmpty() && m_deps.preferences)
    m_deps.preferences->setString(QString::fromLatin1(kPendingNotificationKey), notificationId);
  if (m_deps.openInbox) m_deps.openInbox();
}

QCoro::Task<> MessagingService::tap(PushData data) {
  const models::Pushable pushable = push::pushableFromData(data);
  // The two payload checks stand beside the kind, so a friend request or an accepted connection
  // reaches the inbox even if pushableFromData gives it another kind.
  if (pushable.kind == models::PushableKind::notification || push::isFriendRequestPayload(data) ||
      push::isConnectAcceptedPayload(data)) {
    openInboxFor(data);
    co_return;
  }
  // The parsed message id wins over the raw "message_id". Trimming comes first, so an id of spaces
  // counts as absent and falls through; if both are empty the room opens without a target message.
  QString target = pushable.messageId.value_or(QString()).trimmed();
  if (target.isEmpty()) target = trimmedText(data, "message_id");
  const QString roomId = pushable.roomId.value_or(QString()).trimmed();
  auto opening = openRoomFromNotification(
      roomId, target.isEmpty() ? std::nullopt : std::optional<QString>(target));
  co_await std::move(opening);
}

QCoro::Task<std::optional<models::Room>> MessagingService::memberRoom(QString roomId) {
  const QString uid = memberUid();
  // Signed out, no store, a malformed id, a missing document and a room without the member all
  // give the same empty result, which callers report as a missing room. A result with a value
  // therefore also proves that m_deps.store is set, and callers use it afterwards without
  // checking.
  if (uid.isEmpty() || !m_deps.store || !platform::store::isValidDocumentId(roomId))
    co_return std::nullopt;
  try {
    auto reading = m_deps.store->collection(QStringLiteral("rooms")).doc(roomId).get();
    const DocumentSnapshot document = co_await std::move(reading);
    if (!document.exists()) co_return std::nullopt;
    models::Room room = models::fromFirestore<models::Room>(document);
    // Membership is decided by the stored participants, whatever the push said about the room.
    if (!room.participants.contains(uid)) co_return std::nullopt;
    co_return room;
  } catch (const Error& error) {
    // A room the member may not read is, for the member, no room.
    if (error.code() == QLatin1String(errc::kPermissionDenied)) co_return std::nullopt;
    // Other errors, such as a failed connection, go on to the caller, so that they are reported as
    // a failure and not as a missing room.
    throw;
  }
}

QCoro::Task<> MessagingService::openRoomFromNotification(QString roomId,
                                                         std::optional<QString> messageId) {
  log(QStringLiteral("🔔 处理通知点击: roomId=") + roomId);
  // An empty id is not parked but falls through to the error below. Without a rootInStack function
  // the root screen is taken to be there.
  if (!roomId.isEmpty() && m_deps.rootInStack && !m_deps.rootInStack()) {
    if (m_deps.preferences) {
      m_deps.preferences->setString(QString::fromLatin1(kPendingRoomKey), roomId);
      if (messageId && !messageId->isEmpty())
        m_deps.preferences->setString(QString::fromLatin1(kPendingMessageKey), *messageId);
      else
        m_deps.preferences->remove(QString::fromLatin1(kPendingMessageKey));
    }
    log(QStringLiteral("⏳ 首页未就绪，暂存通知房间: ") + roomId);
    co_return;
  }
  if (roomId.isEmpty()) {
    auto failing =
        failWith(QStringLiteral("❌ 房间ID为空，无法导航"), tr(QStringLiteral("chatRoomUnknown")));
    co_await std::move(failing);
    co_return;
  }
  // The weak pointer lives in the coroutine's frame, so it can still be asked after the service
  // and its m_alive are gone.
  const std::weak_ptr<bool> alive = m_alive;
  std::optional<models::Room> room;
  // C++ allows no co_await inside a catch handler, so the flag carries the failure out and the
  // status is shown after the block.
  bool failed = false;
  try {
    auto reading = memberRoom(roomId);
    room = co_await std::move(reading);
  } catch (...) {
    log(QStringLiteral("❌ 处理通知点击失败: ") + describeCurrent());
    failed = true;
  }
  if (failed) {
    auto error = showError(tr(QStringLiteral("openChatFailed")));
    co_await std::move(error);
    co_return;
  }
  // The read may have outlasted the service, and the steps below use its members.
  if (!alive.lock()) co_return;
  if (!room) {
    auto failing = failWith(QStringLiteral("❌ 房间文档不存在: ") + roomId,
                            tr(QStringLiteral("chatRoomMissing")));
    co_await std::move(failing);
    co_return;
  }
  if (m_deps.openChatRoom) {
    auto opening = m_deps.openChatRoom(*room, messageId);
    co_await std::move(opening);
  }
}

// ---- answers ----

QCoro::Task<> MessagingService::handleResponse(NotificationResponse response) {
  // Set before the payload is looked at, so an answer whose payload is then ignored still counts
  // as an external launch.
  if (m_deps.markExternalLaunch) m_deps.markExternalLaunch();
  const QString payload = response.payload.trimmed();
  if (payload.isEmpty()) {
    log(QStringLiteral("⚠️ 通知响应缺少载荷数据"));
    co_return;
  }
  QJsonParseError parseError;
  const QJsonDocument json = QJsonDocument::fromJson(payload.toUtf8(), &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    log(QStringLiteral("❌ 通知 payload 非合法 JSON，已忽略: ") + parseError.errorString());
    co_return;
  }
  // Valid JSON may also be an array, which has no keys to route by.
  if (!json.isObject()) {
    log(QStringLiteral("⚠️ 通知 payload 非 Map"));
    co_return;
  }
  PushData data;
  const QJsonObject object = json.object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    // The routing code reads strings only, so a number or boolean is converted: 12 becomes "12"
    // and true becomes "true". A null is left out and then looks like an absent key.
    if (it->isString())
      data.insert(it.key(), it->toString());
    else if (!it->isNull())
      data.insert(it.key(), it->toVariant().toString());
  }
  // A push's ids are whatever its payload says: one that names no document is dropped here, so
  // that no later step takes it for a room, a message or a notification.
  for (const char* key : kDocumentIdKeys) {
    const QString name = QString::fromLatin1(key);
    // The check uses the trimmed value, as the later readers of these ids trim too; the map keeps
    // the value as it came.
    if (data.contains(name) && !platform::store::isValidDocumentId(data.value(name).trimmed())) {
      log(QStringLiteral("⚠️ dropped the push's %1, which names no document").arg(name));
      data.remove(name);
    }
  }
  // One guard around the whole dispatch catches what the branches let through. Branches with a
  // guard of their own show a more specific prefix and do not throw that failure again.
  auto acting = guarded(act(std::move(data), response.actionId, response.input),
                        QStringLiteral("❌ 处理通知响应时出错: "),
                        tr(QStringLiteral("notificationActionFailedPrefix")));
  co_await std::move(acting);
}

QCoro::Task<> MessagingService::act(PushData data, QString action, QString input) {
  // Friend requests are settled before the general actions. Only an action ending in "_friend"
  // answers the letter; anything else, even "reply", opens the inbox.
  if (push::isFriendRequestPayload(data)) {
    if (action.endsWith(QLatin1String("_friend"))) {
      auto answering = answerFriendRequest(data, action);
      co_await std::move(answering);
    } else {
      openInboxFor(data);
    }
    co_return;
  }
  const models::Pushable pushable = push::pushableFromData(data);
  // A missing room id is passed on as an empty string; reply, markRead and archive each end in an
  // error status for it.
  const QString roomId = pushable.roomId.value_or(QString()).trimmed();
  if (action == QLatin1String("reply")) {
    log(QStringLiteral("📝 处理回复操作"));
    auto replying = reply(roomId, input);
    co_await std::move(replying);
  } else if (action == QLatin1String("mark_read")) {
    auto marking = markRead(roomId);
    co_await std::move(marking);
  } else if (action == QLatin1String("archive")) {
    auto archiving = archive(roomId);
    co_await std::move(archiving);
  } else if (action == QLatin1String("accept_join_request") ||
             action == QLatin1String("ignore_join_request")) {
    // Just two actions reach this branch, so one comparison gives the answer:
    // "ignore_join_request" passes false.
    auto answering = answerJoinRequest(data, action == QLatin1String("accept_join_request"));
    co_await std::move(answering);
  } else {
    // Any other action id, an empty one included, is handled as a tap.
    log(QStringLiteral("👆 处理通知点击操作"));
    auto tapping = tap(data);
    co_await std::move(tapping);
  }
  co_return;
}

// QCoro tasks start when they are called, so the step may have run up to its first suspension
// before this body begins. Its exception is kept in the task and rethrown at the co_await, inside
// the try. A step that succeeds shows its own status; nothing is added here.
QCoro::Task<> MessagingService::guarded(QCoro::Task<> step, QString logPrefix,
                                        QString shownPrefix) {
  QString failure;
  const std::weak_ptr<bool> alive = m_alive;
  try {
    co_await std::move(step);
    co_return;
  } catch (...) {
    // The text is taken while the exception is still the current one; showing it waits until after
    // the handler, where co_await is allowed.
    failure = describeCurrent();
  }
  if (!alive.lock()) co_return;  // the service went while the step ran
  // The same description follows both prefixes. With an empty shownPrefix, as the join and friend
  // answers pass, the member sees the description alone.
  auto failing = failWith(logPrefix + failure, shownPrefix + failure);
  co_await std::move(failing);
}

QCoro::Task<> MessagingService::failWith(QString logLine, QString shown) {
  log(logLine);
  auto showing = showError(std::move(shown));
  co_await std::move(showing);
}

QCoro::Task<> MessagingService::reply(QString roomId, QString typed) {
  const QString text = typed.trimmed();
  if (text.isEmpty()) {
    auto failing = failWith(QStringLiteral("❌ 回复内容为空"), tr(QStringLiteral("replyEmpty")));
    co_await std::move(failing);
    co_return;
  }
  if (roomId.isEmpty()) {
    auto failing = failWith(QStringLiteral("❌ 房间ID为空"), tr(QStringLiteral("chatRoomUnknown")));
    co_await std::move(failing);
    co_return;
  }
  // Shown only once the text and the room id have passed their checks, so an empty reply gets an
  // error without a sending status before it.
  auto sending = showStatus(kSendingStatus, {});
  co_await std::move(sending);
  // The uid is read once and passed on, so the message names the account that was checked here as
  // its sender.
  const QString uid = memberUid();
  if (uid.isEmpty()) {
    auto failing = failWith(QStringLiteral("❌ 用户未登录，无法发送回复"),
                            tr(QStringLiteral("signInBeforeReplying")));
    co_await std::move(failing);
    co_return;
  }
  auto replying =
      guarded(sendReply(std::move(roomId), uid, text), QStringLiteral("❌ 发送回复消息失败: "),
              tr(QStringLiteral("replySendFailedPrefix")));
  co_await std::move(replying);
}

QCoro::Task<> MessagingService::sendReply(QString roomId, QString uid, QString text) {
  auto reading = memberRoom(roomId);
  const std::optional<models::Room> room = co_await std::move(reading);
  if (!room) {
    auto failing =
        failWith(QStringLiteral("❌ 房间不存在: ") + roomId, tr(QStringLiteral("chatRoomMissing")));
    co_await std::move(failing);
    co_return;
  }
  models::Message message;
  message.roomId = roomId;
  message.senderId = uid;
  message.type = models::MessageType::text;
  message.content = text;
  message.createdAt = DateTime::now(true);
  message.status = models::MessageStatus::sent;
  // Who replied, as the account shows it, and to whom: the room's other participants.
  const auto [displayName, photoUrl] =
      m_deps.senderProfile ? m_deps.senderProfile() : std::pair<QString, QString>();
  platform::store::ArrayValue recipients;
  // Participants a, b and c with b replying give the recipients a and c.
  for (const QString& participant : room->participants) {
    if (participant != uid) recipients.append(platform::store::Value(participant));
  }
  platform::store::MapValue fields = models::toFirestore(message);
  fields.insert(QStringLiteral("sender_username"),
                displayName.isEmpty() ? QStringLiteral("用户") : displayName);
  fields.insert(QStringLiteral("sender_avatar"), photoUrl);
  fields.insert(QStringLiteral("recipients"), platform::store::Value(recipients));
  fields.insert(QStringLiteral("is_reply"), true);
  // Length is counted in UTF-16 units. A text of exactly 50 is kept whole; one of 51 becomes its
  // first 50 plus three dots, 53 in all.
  const QString preview = text.size() > kReplyPreviewLength
                              ? text.left(kReplyPreviewLength) + QStringLiteral("...")
                              : text;
  const auto roomDoc = m_deps.store->collection(QStringLiteral("rooms")).doc(roomId);
  // The message is added first because the room's update needs its new id. If the add throws, the
  // room document stays untouched.
  auto adding = roomDoc.collection(QStringLiteral("messages")).add(fields);
  const auto added = co_await std::move(adding);
  // The server sets updated_at, whereas the message's createdAt was made here before the write.
  auto touching = roomDoc.update({{QStringLiteral("last_message_id"), added.id()},
                                  {QStringLiteral("updated_at"), FieldValue::serverTimestamp()},
                                  {QStringLiteral("lastMessagePreview"), preview}});
  co_await std::move(touching);
  // Reached only when both writes went through, so a failed reply does not mark the room read.
  if (m_deps.markRoomRead) m_deps.markRoomRead(roomId);
  auto success = showSuccess(tr(QStringLiteral("replySent")));
  co_await std::move(success);
  auto clearing = m_deps.notifications->cancelAll();
  co_await std::move(clearing);
  co_return;
}

QCoro::Task<> MessagingService::markRead(QString roomId) {
  // The setting holds the values, while the key list below decides which of them are written; a
  // field set here but not listed would not be stored.
  models::ChatSetting read;
  read.readAt = DateTime::now(true);
  read.markedUnread = false;
  auto writing = writeOwnSetting(
      roomId, read, {QStringLiteral("read_at"), QStringLiteral("marked_unread")},
      {QStringLiteral("✅ 处理标记已读操作"), tr(QStringLiteral("markedAsRead")),
       QStringLiteral("❌ 标记已读失败: "), tr(QStringLiteral("markReadFailedPrefix"))});
  co_await std::move(writing);
}

// Archiving hides the room from the member's own chats list until its next message, as the
// list's delete does: the room itself belongs to all its participants.
QCoro::Task<> MessagingService::archive(QString roomId) {
  // readAt stays unset, so writeSetting does not call markRoomRead: archiving a room does not mark
  // it read.
  models::ChatSetting hidden;
  hidden.hiddenAt = DateTime::now(true);
  auto writing = writeOwnSetting(
      roomId, hidden, {QStringLiteral("hidden_at")},
      {QStringLiteral("📁 处理归档操作"), tr(QStringLiteral("chatArchived")),
       QStringLiteral("❌ 归档操作失败: "), tr(QStringLiteral("archiveFailedPrefix"))});
  co_await std::move(writing);
}

QCoro::Task<> MessagingService::writeOwnSetting(QString roomId, models::ChatSetting setting,
                                                QStringList keys, SettingTexts texts) {
  log(texts.started);
  const QString uid = memberUid();
  if (roomId.isEmpty() || uid.isEmpty()) {
    log(QStringLiteral("❌ 房间ID为空"));
    // If both the uid and the room id are missing, the member is asked to sign in.
    auto error = showError(uid.isEmpty() ? tr(QStringLiteral("pleaseSignIn"))
                                         : tr(QStringLiteral("chatRoomUnknown")));
    co_await std::move(error);
    co_return;
  }
  // The success text goes into the step, which shows it after the write; the two failure texts go
  // to the guard. The result is one or the other.
  auto writing = guarded(
      writeSetting(std::move(roomId), uid, std::move(setting), std::move(keys), texts.success),
      texts.logFailure, texts.failure);
  co_await std::move(writing);
}

QCoro::Task<> MessagingService::writeSetting(QString roomId, QString uid,
                                             models::ChatSetting setting, QStringList keys,
                                             QString successText) {
  auto reading = memberRoom(roomId);
  const std::optional<models::Room> room = co_await std::move(reading);
  // Thrown, not shown here, so that the guard puts the caller's prefix before it: marking a
  // missing room read shows the markReadFailedPrefix text followed by the chatRoomMissing text.
  if (!room) throw Error(errc::kNotFound, tr(QStringLiteral("chatRoomMissing")));
  QList<platform::store::FieldPath> paths;
  for (const QString& key : keys) paths.append(platform::store::FieldPath(QStringList{key}));
  // For room r1 and member u1 the path is rooms/r1/settings/u1. The same keys pick the values and
  // the merge paths, so archiving writes hidden_at and leaves a stored read_at alone. The
  // two-argument arg() fills both places in one pass, so a percent sign inside roomId is not
  // expanded again.
  auto writing = m_deps.store->doc(QStringLiteral("rooms/%1/settings/%2").arg(roomId, uid))
                     .set(setting.fieldsOf(keys), SetOptions::mergeOnly(paths));
  co_await std::move(writing);
  // Only marking as read sets readAt; the call follows the write, so it is skipped if the write
  // throws.
  if (setting.readAt && m_deps.markRoomRead) m_deps.markRoomRead(roomId);
  auto success = showSuccess(successText);
  co_await std::move(success);
  auto clearing = m_deps.notifications->cancelAll();
  co_await std::move(clearing);
  co_return;
}

QCoro::Task<std::optional<models::Notification>> MessagingService::receivedNotification(
    QString id, QString type) {
  const QString uid = memberUid();
  // The same conditions as for a room: with no member, no store or a malformed id there is nothing
  // to ask for.
  if (uid.isEmpty() || !m_deps.store || !platform::store::isValidDocumentId(id))
    co_return std::nullopt;
  try {
    auto reading = m_deps.store->collection(QStringLiteral("notifications")).doc(id).get();
    const DocumentSnapshot document = co_await std::move(reading);
    if (!document.exists()) co_return std::nullopt;
    const auto stored = models::fromFirestore<models::Notification>(document);
    // The stored type is an enum, so its name is looked up to compare it with the string that the
    // caller asks for.
    const QString storedType = models::enumDescriptor(stored.type).names().value(int(stored.type));
    // Receiver and type both come from the stored item. A friend action whose id points at a
    // "joinRequest" item gets an empty result, since "connect" was asked for.
    if (stored.receiverUid != uid || storedType != type) co_return std::nullopt;
    co_return stored;
  } catch (const Error& error) {
    if (error.code() == QLatin1String(errc::kPermissionDenied)) co_return std::nullopt;
    throw;
  }
}

QCoro::Task<> MessagingService::answerJoinRequest(PushData data, bool accept) {
  const QString notificationId = trimmedText(data, "notification_id");
  if (notificationId.isEmpty()) {
    log(accept ? QStringLiteral("❌ 活动申请 Accept：缺少 notification_id")
               : QStringLiteral("❌ 活动申请 Ignore：缺少 notification_id"));
    // Ignoring without an id ends with the log line alone; accepting also shows an error, because
    // the member expects a result.
    if (accept) {
      auto error = showError(tr(QStringLiteral("requestUnrecognised")));
      co_await std::move(error);
    }
    co_return;
  }
  // The number of the shown notification is computed from the inbox item's id, so the payload need
  // not carry it.
  const int shownId = push::notificationIdOf(notificationId);
  // Ignoring only closes the notification. Nothing is read or written, so it works signed out and
  // the request keeps its state.
  if (!accept) {
    auto closing = m_deps.notifications->cancel(shownId);
    co_await std::move(closing);
    co_return;
  }
  // receivedNotification would also come back empty when signed out, but the member would then
  // read that the request is unrecognised; this check gives the real reason.
  if (memberUid().isEmpty()) {
    auto error = showError(tr(QStringLiteral("pleaseSignIn")));
    co_await std::move(error);
    co_return;
  }
  auto accepting = guarded(acceptJoinRequest(notificationId, shownId),
                           QStringLiteral("❌ 活动申请 Accept 失败: "), QString());
  co_await std::move(accepting);
}

QCoro::Task<> MessagingService::acceptJoinRequest(QString notificationId, int shownId) {
  auto reading = receivedNotification(notificationId, QStringLiteral("joinRequest"));
  const std::optional<models::Notification> request = co_await std::move(reading);
  if (!request) {
    auto error = showError(tr(QStringLiteral("requestUnrecognised")));
    co_await std::move(error);
    co_return;
  }
  // Awaited before the notification is closed: if accepting throws, the notification stays and the
  // error status is shown.
  if (m_deps.acceptJoinRequest) {
    auto accepting = m_deps.acceptJoinRequest(*request);
    co_await std::move(accepting);
  }
  auto closing = m_deps.notifications->cancel(shownId);
  co_await std::move(closing);
  auto success = showSuccess(tr(QStringLiteral("requestToJoinAccepted")));
  co_await std::move(success);
  // Navigation comes last and needs an activity id in the stored request, not in the push; without
  // one the success status ends the answer.
  if (m_deps.openActivity && request->activityId) m_deps.openActivity(*request->activityId);
  co_return;
}

QCoro::Task<> MessagingService::answerFriendRequest(PushData data, QString action) {
  const QString notificationId = trimmedText(data, "notification_id");
  const int shownId = push::notificationIdOf(notificationId);
  if (action == QLatin1String("ignore_friend")) {
    // Ignoring leaves the letter unanswered in the inbox, and without an id there is no
    // notification to close.
    if (!notificationId.isEmpty()) {
      auto closing = m_deps.notifications->cancel(shownId);
      co_await std::move(closing);
    }
    co_return;
  }
  // "ignore_friend" has already returned, so every other action ending in "_friend" except
  // "accept_friend" rejects the letter.
  const bool accept = action == QLatin1String("accept_friend");
  auto answering = guarded(
      answerLetter(std::move(data), notificationId, shownId, accept),
      accept ? QStringLiteral("❌ 通知栏接受好友失败: ") : QStringLiteral("❌ 通知栏拒绝好友失败: "),
      QString());
  co_await std::move(answering);
}

QCoro::Task<> MessagingService::answerLetter(PushData data, QString notificationId, int shownId,
                                             bool accept) {
  auto reading = receivedNotification(notificationId, QStringLiteral("connect"));
  const std::optional<models::Notification> letter = co_await std::move(reading);
  if (!letter) {
    auto error = showError(tr(QStringLiteral("unknownError")));
    co_await std::move(error);
    co_return;
  }
  // Both choices are members of the same type, so this binds to the chosen function without
  // copying it.
  const auto& answer = accept ? m_deps.acceptFriendLetter : m_deps.rejectFriendLetter;
  if (answer) {
    auto answering = answer(*letter);
    co_await std::move(answering);
  }
  // Closed only after the answer has gone through; an answer that throws leaves the notification
  // in place.
  auto closing = m_deps.notifications->cancel(shownId);
  co_await std::move(closing);
  // Accepting leads on to the inbox with this item pending; rejecting opens nothing.
  if (accept) openInboxFor(data);
  co_return;
}

}  // namespace mrv
