#include "app/services/notifications/messaging_service.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include "app/i18n/translator.h"
#include "app/models/chat_setting.h"
#include "app/models/message.h"
#include "app/models/notification.h"
#include "app/models/room.h"
#include "app/services/notifications/expiring_records.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "engine/error.h"
#include "platform/messaging/push_messaging.h"
#include "platform/notifications/local_notifications.h"
#include "platform/prefs/preferences.h"
#include "platform/store/document_store.h"

namespace mrv {

using platform::messaging::RemoteMessage;
using platform::notifications::LocalNotification;
using platform::notifications::NotificationAction;
using platform::notifications::NotificationResponse;
using platform::store::ArrayValue;
using platform::store::DateTime;
using platform::store::DocumentSnapshot;
using platform::store::FieldValue;
using platform::store::MapValue;
using platform::store::SetOptions;
using platform::store::Value;
using push::PushData;
using push::RoutingKind;

namespace {

// Status notifications of the actions: error, success, sending.
enum StatusKind { kErrorStatus = 0, kSuccessStatus = 1, kSendingStatus = 2 };
constexpr Millis kIconLimit{12000};
constexpr int kTimeIdRange = 100'000;
// The keys of a push that name documents.
constexpr const char* kDocumentIdKeys[] = {"room_id", "message_id", "notification_id", "sender_id",
                                           "activity_id"};

void log(const QString& line) {
  qDebug().noquote() << line;
}

QString describeCurrent() {
  return describeException(std::current_exception());
}

qint64 nowMs() {
  return clock().nowMillis();
}

int timeId() {
  return int(nowMs() % kTimeIdRange);
}

QString text(const PushData& data, const char* key) {
  return data.value(QString::fromLatin1(key));
}

QString trimmedText(const PushData& data, const char* key) {
  return text(data, key).trimmed();
}

QString payloadOf(const PushData& data) {
  QJsonObject object;
  for (auto it = data.cbegin(); it != data.cend(); ++it) object.insert(it.key(), it.value());
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A label whose translation is missing falls back to the locale's plain word.
QString labelOr(const QString& key, const QString& fallback) {
  const QString translated = tr(key);
  return translated.isEmpty() || translated.contains(key) ? fallback : translated;
}

// The payload of a chat notification: the record's JSON form, absent values as null.
QString pushablePayload(const models::Pushable& pushable) {
  QJsonObject object;
  for (const auto& [key, value] : pushable.toJson()) {
    object.insert(key, value.isString() ? QJsonValue(value.toString()) : QJsonValue());
  }
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

}  // namespace

MessagingService::MessagingService(MessagingDependencies dependencies)
    : m_deps(std::move(dependencies)) {}

MessagingService::~MessagingService() {
  *m_alive = false;
}

void MessagingService::onInit() {
  spawn(setupNotifications(), QStringLiteral("messaging set-up"));
}

void MessagingService::onClose() {
  m_foreground.cancel();
  m_opened.cancel();
  m_responses.cancel();
}

QString MessagingService::memberUid() const {
  if (!m_deps.uid) return {};
  return m_deps.uid().value_or(QString());
}

QCoro::Task<> MessagingService::setupNotifications() {
  if (m_listening) {
    log(QStringLiteral("⚠️ 前台消息监听器已经注册过了，跳过重复注册"));
    co_return;
  }
  m_listening = true;
  const std::weak_ptr<bool> alive = m_alive;
  if (m_deps.notifications) {
    m_responses = m_deps.notifications->onResponse([this](const NotificationResponse& response) {
      spawn(handleResponse(response), QStringLiteral("notification answer"));
    });
  }
  if (!m_deps.push) co_return;
  m_foreground = m_deps.push->onMessage([this](const RemoteMessage& message) {
    spawn(handleMessage(message), QStringLiteral("push"));
  });
  log(QStringLiteral("✅ 前台消息监听器已注册"));
  m_opened = m_deps.push->onMessageOpenedApp([this](const RemoteMessage& message) {
    spawn(handleOpenedApp(message), QStringLiteral("push opened the app"));
  });
  // Pushes that arrived while no copy of the app ran come here at the next start.
  m_deps.push->setBackgroundMessageHandler([this, alive](RemoteMessage message) -> QCoro::Task<> {
    if (!alive.lock()) co_return;
    auto handling = handleBackgroundMessage(std::move(message));
    co_await std::move(handling);
  });
  auto initial = m_deps.push->getInitialMessage();
  const std::optional<RemoteMessage> launched = co_await std::move(initial);
  if (launched && alive.lock()) {
    auto opening = handleOpenedApp(*launched);
    co_await std::move(opening);
  }
}

bool MessagingService::recentlyHandled(const RemoteMessage& message) {
  if (message.messageId.isEmpty()) return false;
  push::ExpiringRecords delivered(m_deps.preferences, QString::fromLatin1(kDeliveryPrefix),
                                  kDeliveryWindowMs);
  if (!delivered.seenRecently(message.messageId, nowMs())) return false;
  log(QStringLiteral("🔕 跳过重复推送投递: messageId=") + message.messageId);
  return true;
}

QCoro::Task<> MessagingService::handleMessage(RemoteMessage message) {
  try {
    if (recentlyHandled(message)) co_return;
    if (message.data.isEmpty()) {
      log(QStringLiteral("❌ 前台消息数据为空，无法解析"));
      co_return;
    }
    auto showing = showBusinessNotification(message.data);
    co_await std::move(showing);
  } catch (...) {
    log(QStringLiteral("❌ 前台消息处理失败: ") + describeCurrent());
  }
}

QCoro::Task<> MessagingService::handleBackgroundMessage(RemoteMessage message) {
  if (recentlyHandled(message)) co_return;
  log(QStringLiteral("Handling a background message: ") + message.messageId);
  if (message.data.isEmpty()) {
    log(QStringLiteral("后台消息 data 为空，跳过"));
    co_return;
  }
  const PushData data = message.data;
  std::exception_ptr failure;
  try {
    auto showing = showBusinessNotification(data);
    co_await std::move(showing);
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  log(QStringLiteral("⚠️ 后台业务通知渲染失败: ") + describeException(failure));
  const models::Pushable pushable = push::pushableFromData(data);
  if (push::isOwnChatMessage(pushable, memberUid())) co_return;
  const RoutingKind kind = push::routingKind(data);
  if (kind == RoutingKind::JoinRequest || kind == RoutingKind::WebGuestJoin ||
      kind == RoutingKind::FriendRequest || kind == RoutingKind::ConnectAccepted) {
    log(QStringLiteral(
        "⚠️ 业务通知（加入/好友/已通过）已失败，不再 fallback "
        "通用通知（避免样式不一致）"));
    co_return;
  }
  try {
    auto generic = showGeneric(data);
    co_await std::move(generic);
  } catch (...) {
    log(QStringLiteral("⚠️ 后台 fallback 通知失败: ") + describeCurrent());
  }
}

QCoro::Task<> MessagingService::showBusinessNotification(PushData data) {
  const models::Pushable pushable = push::pushableFromData(data);
  if (pushable.kind == models::PushableKind::message) {
    if (push::isOwnChatMessage(pushable, memberUid())) {
      log(QStringLiteral("🔕 业务通知：跳过自己发送的聊天消息"));
      co_return;
    }
    std::exception_ptr failure;
    try {
      auto chat = showChat(data);
      co_await std::move(chat);
      co_return;
    } catch (...) {
      failure = std::current_exception();
    }
    log(QStringLiteral("❌ 聊天富通知失败，使用兜底: ") + describeException(failure));
    auto minimal = showMinimalChat(data);
    co_await std::move(minimal);
    co_return;
  }
  const RoutingKind kind = push::routingKind(data);
  if (kind == RoutingKind::WebGuestJoin || kind == RoutingKind::JoinRequest) {
    auto join = showJoinRequest(data, kind == RoutingKind::JoinRequest);
    co_await std::move(join);
  } else if (kind == RoutingKind::FriendRequest || kind == RoutingKind::ConnectAccepted) {
    auto request = showRequest(data, kind);
    co_await std::move(request);
  } else if (!trimmedText(data, "activity_id").isEmpty()) {
    auto notice = showRequest(data, RoutingKind::Other);
    co_await std::move(notice);
  } else {
    auto generic = showGeneric(data);
    co_await std::move(generic);
  }
}

QCoro::Task<QString> MessagingService::iconFor(QString url, QString ownerId, bool isActivity) {
  if (!m_deps.icon) co_return QString();
  try {
    auto fetching = withTimeout(m_deps.icon(url, ownerId, isActivity), kIconLimit);
    co_return co_await std::move(fetching);
  } catch (...) {
    log(QStringLiteral("头像获取超时，使用默认图标"));
  }
  co_return QString();
}

QCoro::Task<> MessagingService::showLocal(LocalNotification notification) {
  if (!m_deps.notifications)
    throw Error(errc::kUnimplemented, QStringLiteral("no notification service"));
  auto showing = m_deps.notifications->show(std::move(notification));
  co_await std::move(showing);
}

QCoro::Task<> MessagingService::showChat(PushData data) {
  const models::Pushable pushable = push::pushableFromData(data);
  const QString roomId = pushable.roomId.value_or(text(data, "room_id")).trimmed().isEmpty()
                             ? QStringLiteral("unknown")
                             : pushable.roomId.value_or(text(data, "room_id")).trimmed();
  const QString senderUsername = pushable.senderUsername.value_or(QString());
  QString activityName = trimmedText(data, "activity_name");
  if (pushable.title != senderUsername) activityName = pushable.title;
  const bool activityChat = !activityName.isEmpty();
  QString senderName = trimmedText(data, "sender_username");
  if (senderName.isEmpty()) senderName = senderUsername.trimmed();
  if (senderName.isEmpty()) senderName = tr(QStringLiteral("unknownUser"));

  const QString messageId = trimmedText(data, "message_id");
  if (activityChat && roomId != QLatin1String("unknown") && !messageId.isEmpty()) {
    push::ExpiringRecords shown(m_deps.preferences, QString::fromLatin1(kDisplayPrefix),
                                kActivityDisplayWindowMs);
    const QString key = QStringLiteral("activity_") + roomId + QLatin1Char('_') + messageId;
    if (shown.seenRecently(key, nowMs())) {
      log(QStringLiteral("🔄 活动聊天展示去重命中: ") + key);
      co_return;
    }
  }

  const QString body = pushable.body.value_or(QString()).trimmed();
  QString grade = pushable.notificationKind.value_or(text(data, "notification_kind"));
  grade = grade.trimmed().toLower();
  LocalNotification notification;
  notification.id = push::notificationIdOf(roomId);
  if (grade == QLatin1String("mention") || grade == QLatin1String("reply") ||
      grade == QLatin1String("broadcast")) {
    QString quoted = trimmedText(data, "body_text");
    if (quoted.isEmpty()) quoted = body;
    const QString name = senderName.trimmed().isEmpty()
                             ? tr(QStringLiteral("chatMentionSomeoneFallback"))
                             : senderName.trimmed();
    const QString key = grade == QLatin1String("reply") ? QStringLiteral("chatPushReplyTemplate")
                        : grade == QLatin1String("broadcast")
                            ? QStringLiteral("chatPushBroadcastTemplate")
                            : QStringLiteral("chatPushMentionTemplate");
    notification.title = pushable.title;
    notification.body = tr(key, {name, quoted});
  } else if (activityChat) {
    notification.title = activityName;
    notification.body = (senderName + QStringLiteral(": ") + body).trimmed();
  } else {
    notification.title = pushable.title;
    notification.body = body;
  }
  notification.payload = pushablePayload(pushable);
  notification.actions = {{QStringLiteral("reply"), tr(QStringLiteral("actionReply")), true,
                           tr(QStringLiteral("chatPushReplyHint"))},
                          {QStringLiteral("mark_read"), tr(QStringLiteral("chatPushMarkRead"))},
                          {QStringLiteral("archive"), tr(QStringLiteral("actionArchive"))}};
  if (activityChat) {
    const QString activityId = trimmedText(data, "activity_id");
    auto icon = iconFor(trimmedText(data, "activity_icon_url"),
                        activityId.isEmpty() ? roomId : activityId, true);
    notification.iconPath = co_await std::move(icon);
  } else {
    auto icon = iconFor(pushable.senderAvatar.value_or(QString()).trimmed(),
                        pushable.senderId.value_or(QStringLiteral("sender")), false);
    notification.iconPath = co_await std::move(icon);
  }
  auto showing = showLocal(std::move(notification));
  co_await std::move(showing);
}

QCoro::Task<> MessagingService::showMinimalChat(PushData data) {
  if (push::isOwnChatMessage(push::pushableFromData(data), memberUid())) co_return;
  const QString roomId = text(data, "room_id");
  LocalNotification notification;
  notification.id = push::notificationIdOf(roomId.isEmpty() ? QStringLiteral("unknown") : roomId);
  notification.title = data.value(QStringLiteral("title"), tr(QStringLiteral("newMessage")));
  notification.body = text(data, "body").isEmpty() ? QStringLiteral(" ") : text(data, "body");
  notification.payload = payloadOf(data);
  auto showing = showLocal(std::move(notification));
  co_await std::move(showing);
  log(QStringLiteral("✅ 聊天通知兜底已显示（无富样式）"));
}

QCoro::Task<> MessagingService::showJoinRequest(PushData data, bool withActions) {
  const QString notificationId = trimmedText(data, "notification_id");
  const QString senderId = trimmedText(data, "sender_id");
  const QString activityId = trimmedText(data, "activity_id");
  QString key = notificationId;
  if (key.isEmpty() && !senderId.isEmpty() && !activityId.isEmpty())
    key = senderId + QLatin1Char('_') + activityId;
  if (!key.isEmpty() && m_joinInFlight.contains(key)) {
    log(QStringLiteral("🔕 加入申请通知正在展示中，跳过重复入口: ") + key);
    co_return;
  }
  push::ExpiringRecords shown(m_deps.preferences, QString::fromLatin1(kJoinShownPrefix),
                              kJoinRequestWindowMs);
  if (!key.isEmpty() && shown.seenRecently(key, nowMs(), false)) {
    log(QStringLiteral("🔕 跳过重复加入申请本地通知: ") + key);
    co_return;
  }
  if (!key.isEmpty()) m_joinInFlight.insert(key);
  const auto release = qScopeGuard([this, key] { m_joinInFlight.remove(key); });

  const models::Pushable pushable = push::pushableFromData(data);
  QString name = trimmedText(data, "sender_username");
  if (name.isEmpty()) name = pushable.title.section(QLatin1Char(' '), 0, 0);
  const QString activityName = trimmedText(data, "activity_name");
  const QString bracketed =
      activityName.isEmpty() ? pushable.title : QLatin1Char('[') + activityName + QLatin1Char(']');
  const QString bodyText = trimmedText(data, "body");
  LocalNotification notification;
  notification.id = notificationId.isEmpty() ? timeId() : push::notificationIdOf(notificationId);
  notification.title = name;
  if (withActions) {
    QString verb = tr(QStringLiteral("joinRequestNotificationTemplate")).trimmed();
    verb = verb.isEmpty() || verb.contains(QLatin1String("joinRequestNotificationTemplate"))
               ? QStringLiteral("would like to join ")
               : verb + QLatin1Char(' ');
    notification.body = verb + bracketed;
    if (!bodyText.isEmpty())
      notification.body += QStringLiteral("\n“") + bodyText + QStringLiteral("”");
    notification.actions = {{QStringLiteral("accept_join_request"),
                             labelOr(QStringLiteral("accept"), QStringLiteral("Accept"))},
                            {QStringLiteral("ignore_join_request"),
                             labelOr(QStringLiteral("ignore"), QStringLiteral("Ignore"))}};
  } else {
    notification.body = bodyText.isEmpty() ? bracketed : bodyText;
  }
  notification.payload = payloadOf(data);
  const QString photo = trimmedText(data, "guest_photo_url").isEmpty()
                            ? trimmedText(data, "sender_avatar")
                            : trimmedText(data, "guest_photo_url");
  auto icon = iconFor(photo, senderId.isEmpty() ? QStringLiteral("unknown") : senderId, false);
  notification.iconPath = co_await std::move(icon);
  auto showing = showLocal(std::move(notification));
  co_await std::move(showing);
  if (!key.isEmpty()) shown.record(key, nowMs());
}

QCoro::Task<> MessagingService::showRequest(PushData data, RoutingKind kind) {
  const models::Pushable pushable = push::pushableFromData(data);
  const QString notificationId = text(data, "notification_id");
  QString name = trimmedText(data, "sender_username");
  LocalNotification notification;
  notification.id = notificationId.isEmpty() ? timeId() : push::notificationIdOf(notificationId);
  notification.payload = payloadOf(data);
  const QString bodyText = trimmedText(data, "body");
  QString iconUrl = trimmedText(data, "sender_avatar");
  QString iconOwner = trimmedText(data, "sender_id");
  bool activityIcon = false;
  if (kind == RoutingKind::FriendRequest) {
    notification.title = name.isEmpty() ? pushable.title.section(QLatin1Char(' '), 0, 0) : name;
    const QString message = trimmedText(data, "message");
    notification.body = !message.isEmpty() ? message
                        : !bodyText.isEmpty()
                            ? bodyText
                            : labelOr(QStringLiteral("friendRequestNotificationBody"),
                                      QStringLiteral("Would like to connect with you."));
    notification.actions = {
        {QStringLiteral("accept_friend"),
         labelOr(QStringLiteral("friendRequestActionAccept"), QStringLiteral("Accept"))},
        {QStringLiteral("reject_friend"),
         labelOr(QStringLiteral("friendRequestActionReject"), QStringLiteral("Reject"))},
        {QStringLiteral("ignore_friend"),
         labelOr(QStringLiteral("friendRequestActionIgnore"), QStringLiteral("Ignore"))}};
  } else if (kind == RoutingKind::ConnectAccepted) {
    notification.title = pushable.title;
    notification.body = bodyText.isEmpty()
                            ? labelOr(QStringLiteral("notificationCategoryConnectAccepted"),
                                      QStringLiteral("Friend request accepted"))
                            : bodyText;
  } else {
    // An activity notice: the activity's picture.
    notification.id = timeId();
    notification.title = pushable.title;
    notification.body = pushable.body.value_or(QString());
    iconUrl = trimmedText(data, "activity_icon_url");
    iconOwner = trimmedText(data, "activity_id");
    activityIcon = true;
  }
  auto icon = iconFor(iconUrl, iconOwner, activityIcon);
  notification.iconPath = co_await std::move(icon);
  auto showing = showLocal(std::move(notification));
  co_await std::move(showing);
}

QCoro::Task<> MessagingService::showGeneric(PushData data) {
  const models::Pushable pushable = push::pushableFromData(data);
  LocalNotification notification;
  notification.id = timeId();
  notification.title = pushable.title;
  notification.body = pushable.body.value_or(QString());
  notification.payload = payloadOf(data);
  auto showing = showLocal(std::move(notification));
  co_await std::move(showing);
}

QCoro::Task<> MessagingService::showStatus(int kind, QString message) {
  if (!m_deps.notifications) co_return;
  LocalNotification notification;
  notification.id = int(nowMs() / 1000 % 1'000'000'000);
  switch (kind) {
    case kErrorStatus:
      notification.title = tr(QStringLiteral("notificationActionFailed"));
      notification.body = message;
      notification.urgent = true;
      break;
    case kSuccessStatus:
      notification.title = tr(QStringLiteral("notificationActionDone"));
      notification.body = message;
      break;
    default:
      notification.title = tr(QStringLiteral("notificationSending"));
      notification.body = tr(QStringLiteral("notificationSendingReply"));
      notification.resident = true;
      break;
  }
  try {
    auto showing = m_deps.notifications->show(std::move(notification));
    co_await std::move(showing);
  } catch (...) {
    log(QStringLiteral("⚠️ 状态通知失败: ") + describeCurrent());
  }
}

// ---- taps ----

QCoro::Task<> MessagingService::handleOpenedApp(RemoteMessage message) {
  if (message.data.isEmpty()) co_return;
  if (m_deps.markExternalLaunch) m_deps.markExternalLaunch();
  auto tapping = tap(message.data);
  co_await std::move(tapping);
}

void MessagingService::openInboxFor(const PushData& data) {
  const QString notificationId = text(data, "notification_id");
  if (!notificationId.isEmpty() && m_deps.preferences)
    m_deps.preferences->setString(QString::fromLatin1(kPendingNotificationKey), notificationId);
  if (m_deps.openInbox) m_deps.openInbox();
}

QCoro::Task<> MessagingService::tap(PushData data) {
  const models::Pushable pushable = push::pushableFromData(data);
  if (pushable.kind == models::PushableKind::notification || push::isFriendRequestPayload(data) ||
      push::isConnectAcceptedPayload(data)) {
    openInboxFor(data);
    co_return;
  }
  QString target = pushable.messageId.value_or(QString()).trimmed();
  if (target.isEmpty()) target = trimmedText(data, "message_id");
  const QString roomId = pushable.roomId.value_or(QString()).trimmed();
  auto opening = openRoomFromNotification(
      roomId, target.isEmpty() ? std::nullopt : std::optional<QString>(target));
  co_await std::move(opening);
}

QCoro::Task<std::optional<models::Room>> MessagingService::memberRoom(QString roomId) {
  const QString uid = memberUid();
  if (uid.isEmpty() || !m_deps.store || !platform::store::isValidDocumentId(roomId))
    co_return std::nullopt;
  try {
    auto reading = m_deps.store->collection(QStringLiteral("rooms")).doc(roomId).get();
    const DocumentSnapshot document = co_await std::move(reading);
    if (!document.exists()) co_return std::nullopt;
    models::Room room = models::fromFirestore<models::Room>(document);
    if (!room.participants.contains(uid)) co_return std::nullopt;
    co_return room;
  } catch (const Error& error) {
    // A room the member may not read is, for the member, no room.
    if (error.code() == QLatin1String(errc::kPermissionDenied)) co_return std::nullopt;
    throw;
  }
}

QCoro::Task<> MessagingService::openRoomFromNotification(QString roomId,
                                                         std::optional<QString> messageId) {
  log(QStringLiteral("🔔 处理通知点击: roomId=") + roomId);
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
  const std::weak_ptr<bool> alive = m_alive;
  std::optional<models::Room> room;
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
  if (!json.isObject()) {
    log(QStringLiteral("⚠️ 通知 payload 非 Map"));
    co_return;
  }
  PushData data;
  const QJsonObject object = json.object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it->isString())
      data.insert(it.key(), it->toString());
    else if (!it->isNull())
      data.insert(it.key(), it->toVariant().toString());
  }
  // A push's ids are whatever its payload says: one that names no document is dropped here, so
  // that no later step takes it for a room, a message or a notification.
  for (const char* key : kDocumentIdKeys) {
    const QString name = QString::fromLatin1(key);
    if (data.contains(name) && !platform::store::isValidDocumentId(data.value(name).trimmed())) {
      log(QStringLiteral("⚠️ dropped the push's %1, which names no document").arg(name));
      data.remove(name);
    }
  }
  auto acting = guarded(act(std::move(data), response.actionId, response.input),
                        QStringLiteral("❌ 处理通知响应时出错: "),
                        tr(QStringLiteral("notificationActionFailedPrefix")));
  co_await std::move(acting);
}

QCoro::Task<> MessagingService::act(PushData data, QString action, QString input) {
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
    auto answering = answerJoinRequest(data, action == QLatin1String("accept_join_request"));
    co_await std::move(answering);
  } else {
    log(QStringLiteral("👆 处理通知点击操作"));
    auto tapping = tap(data);
    co_await std::move(tapping);
  }
  co_return;
}

QCoro::Task<> MessagingService::guarded(QCoro::Task<> step, QString logPrefix,
                                        QString shownPrefix) {
  QString failure;
  const std::weak_ptr<bool> alive = m_alive;
  try {
    co_await std::move(step);
    co_return;
  } catch (...) {
    failure = describeCurrent();
  }
  if (!alive.lock()) co_return;  // the service went while the step ran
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
  auto sending = showStatus(kSendingStatus, {});
  co_await std::move(sending);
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
  const models::RoomCollectionReference rooms(*m_deps.store);
  auto adding = rooms.doc(roomId).messages().add(message);
  const auto added = co_await std::move(adding);
  auto touching = rooms.doc(roomId).update(
      {.lastMessageId = added.id(), .updatedAtFieldValue = FieldValue::serverTimestamp()});
  co_await std::move(touching);
  if (m_deps.markRoomRead) m_deps.markRoomRead(roomId);
  auto success = showSuccess(tr(QStringLiteral("replySent")));
  co_await std::move(success);
  auto clearing = m_deps.notifications->cancelAll();
  co_await std::move(clearing);
  co_return;
}

QCoro::Task<> MessagingService::markRead(QString roomId) {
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
    auto error = showError(uid.isEmpty() ? tr(QStringLiteral("pleaseSignIn"))
                                         : tr(QStringLiteral("chatRoomUnknown")));
    co_await std::move(error);
    co_return;
  }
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
  if (!room) throw Error(errc::kNotFound, tr(QStringLiteral("chatRoomMissing")));
  QList<platform::store::FieldPath> paths;
  for (const QString& key : keys) paths.append(platform::store::FieldPath(QStringList{key}));
  auto writing = m_deps.store->doc(QStringLiteral("rooms/%1/settings/%2").arg(roomId, uid))
                     .set(setting.fieldsOf(keys), SetOptions::mergeOnly(paths));
  co_await std::move(writing);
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
  if (uid.isEmpty() || !m_deps.store || !platform::store::isValidDocumentId(id))
    co_return std::nullopt;
  try {
    auto reading = m_deps.store->collection(QStringLiteral("notifications")).doc(id).get();
    const DocumentSnapshot document = co_await std::move(reading);
    if (!document.exists()) co_return std::nullopt;
    const auto stored = models::fromFirestore<models::Notification>(document);
    const QString storedType = models::enumDescriptor(stored.type).names().value(int(stored.type));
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
    log(QStringLiteral("❌ 活动申请 Accept：缺少 notification_id"));
    if (accept) {
      auto error = showError(tr(QStringLiteral("requestUnrecognised")));
      co_await std::move(error);
    }
    co_return;
  }
  const int shownId = push::notificationIdOf(notificationId);
  if (!accept) {
    auto closing = m_deps.notifications->cancel(shownId);
    co_await std::move(closing);
    co_return;
  }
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
  if (m_deps.acceptJoinRequest) {
    auto accepting = m_deps.acceptJoinRequest(*request);
    co_await std::move(accepting);
  }
  auto closing = m_deps.notifications->cancel(shownId);
  co_await std::move(closing);
  auto success = showSuccess(tr(QStringLiteral("requestToJoinAccepted")));
  co_await std::move(success);
  if (m_deps.openActivity && request->activityId) m_deps.openActivity(*request->activityId);
  co_return;
}

QCoro::Task<> MessagingService::answerFriendRequest(PushData data, QString action) {
  const QString notificationId = trimmedText(data, "notification_id");
  const int shownId = push::notificationIdOf(notificationId);
  if (action == QLatin1String("ignore_friend")) {
    if (!notificationId.isEmpty()) {
      auto closing = m_deps.notifications->cancel(shownId);
      co_await std::move(closing);
    }
    co_return;
  }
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
  const auto& answer = accept ? m_deps.acceptFriendLetter : m_deps.rejectFriendLetter;
  if (answer) {
    auto answering = answer(*letter);
    co_await std::move(answering);
  }
  auto closing = m_deps.notifications->cancel(shownId);
  co_await std::move(closing);
  if (accept) openInboxFor(data);
  co_return;
}

// ---- outgoing ----

QCoro::Task<> MessagingService::sendNotice(QString receiverUid, QString message) {
  try {
    const models::NotificationCollectionReference notifications(*m_deps.store);
    auto adding =
        notifications.add(models::Notification::notice(memberUid(), receiverUid, message));
    co_await std::move(adding);
    log(QStringLiteral("✅ 通知发送成功"));
  } catch (...) {
    log(QStringLiteral("❌ 发送通知失败: ") + describeCurrent());
  }
}

QCoro::Task<> MessagingService::sendActivityInvitation(QString receiverUid, QString activityId) {
  try {
    auto adding = m_deps.store->collection(QStringLiteral("messages"))
                      .add({{QStringLiteral("senderId"), memberUid()},
                            {QStringLiteral("receiverId"), receiverUid},
                            {QStringLiteral("type"), QStringLiteral("activity_invitation")},
                            {QStringLiteral("activityId"), activityId},
                            {QStringLiteral("createdAt"), FieldValue::serverTimestamp()}});
    co_await std::move(adding);
    log(QStringLiteral("✅ 活动邀请发送成功"));
  } catch (...) {
    log(QStringLiteral("❌ 发送活动邀请失败: ") + describeCurrent());
  }
}

QCoro::Task<> MessagingService::sendActivitySystem(QString activityId, QString message) {
  try {
    // The room of an activity carries its id under "activity_id"; the member must take part.
    const QString uid = memberUid();
    auto finding =
        m_deps.store->collection(QStringLiteral("rooms"))
            .whereEqualTo(QStringLiteral("activity_id"), activityId)
            .where(QStringLiteral("participants"), platform::store::FilterOp::ArrayContains, uid)
            .limit(1)
            .get();
    const auto rooms = co_await std::move(finding);
    if (rooms.isEmpty()) {
      log(QStringLiteral("❌ 未找到活动聊天房间"));
      co_return;
    }
    auto adding = m_deps.store->collection(QStringLiteral("messages"))
                      .add({{QStringLiteral("roomId"), rooms.docs().front().id()},
                            {QStringLiteral("senderId"), uid},
                            {QStringLiteral("body"), message},
                            {QStringLiteral("type"), QStringLiteral("system")},
                            {QStringLiteral("createdAt"), FieldValue::serverTimestamp()}});
    co_await std::move(adding);
    log(QStringLiteral("✅ 活动系统消息发送成功"));
  } catch (...) {
    log(QStringLiteral("❌ 发送活动系统消息失败: ") + describeCurrent());
  }
}

QCoro::Task<> MessagingService::scheduleActivityReleaseNotices(QString activityId,
                                                               QString publisherName,
                                                               QString contentFingerprint,
                                                               QStringList receiverUids) {
  const QString uid = memberUid();
  activityId = activityId.trimmed();
  if (uid.isEmpty() || activityId.isEmpty()) co_return;
  ArrayValue receivers;
  QSet<QString> seen;
  for (const QString& raw : receiverUids) {
    const QString receiver = raw.trimmed();
    if (receiver.isEmpty() || receiver == uid || seen.contains(receiver)) continue;
    seen.insert(receiver);
    receivers.append(receiver);
  }
  if (receivers.isEmpty()) co_return;
  constexpr qint64 kDeliverAfterMicros = 600'000'000;
  try {
    auto adding =
        m_deps.store->collection(QStringLiteral("pending_activity_notices"))
            .add({{QStringLiteral("activity_id"), activityId},
                  {QStringLiteral("publisher_uid"), uid},
                  {QStringLiteral("publisher_username"), publisherName.trimmed()},
                  {QStringLiteral("receiver_uids"), receivers},
                  {QStringLiteral("content_fingerprint"), contentFingerprint},
                  {QStringLiteral("created_at"), FieldValue::serverTimestamp()},
                  {QStringLiteral("deliver_after"), platform::store::Timestamp::fromMicros(
                                                        clock().nowMicros() + kDeliverAfterMicros)},
                  {QStringLiteral("status"), QStringLiteral("pending")}});
    co_await std::move(adding);
    log(QStringLiteral("✅ 已排队新活动知会 activity=%1 receivers=%2")
            .arg(activityId)
            .arg(receivers.size()));
  } catch (...) {
    log(QStringLiteral("❌ 排队新活动知会失败: ") + describeCurrent());
  }
}

}  // namespace mrv
