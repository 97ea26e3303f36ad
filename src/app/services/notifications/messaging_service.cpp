/*
 * Turns pushes into local notifications and passes taps and launches on to their handlers.
 * setupNotifications subscribes once; foreground and background pushes then drop a message id they
 * have seen and let showBusinessNotification choose a builder by the kind of the data. The
 * builders fill one LocalNotification with words, payload and often buttons and a picture, and end
 * in showLocal, whose exceptions tell the callers to try a plainer form. Records of what was
 * handled live in the preferences, while join requests still being built are held in memory.
 */
#include "app/services/notifications/messaging_service.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>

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
using platform::notifications::LocalNotification;
using platform::notifications::NotificationResponse;
using push::PushData;
using push::RoutingKind;
using namespace messaging;

namespace {

constexpr Millis kIconLimit{12000};
constexpr int kTimeIdRange = 100'000;

qint64 nowMs() {
  return clock().nowMillis();
}

// The last five digits of the clock in milliseconds, so 0 to 99999: a time of 1700000123456 gives
// 23456. The numbers come round again every 100 seconds.
int timeId() {
  return int(nowMs() % kTimeIdRange);
}

// Keeps the push's data whole, with its own keys, so a later answer to the notification can be
// routed from the payload alone.
QString payloadOf(const PushData& data) {
  QJsonObject object;
  for (auto it = data.cbegin(); it != data.cend(); ++it) object.insert(it.key(), it.value());
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

constexpr Millis kActivityIconLimit{10000};
constexpr Millis kRequestIconLimit{8000};
constexpr qint64 kMaxIconBytes = 3 * 1024 * 1024;

// The device's language decides the words a missing translation falls back to.
QString byLocale(const QString& other, const QString& zh, const QString& ja = {},
                 const QString& ko = {}) {
  // Locale names look like "zh_CN" or "ja_JP", so the first letters decide. Where no Japanese or
  // Korean words are passed, those locales get `other`.
  const QString name = QLocale().name().toLower();
  if (name.startsWith(QLatin1String("zh"))) return zh;
  if (!ja.isEmpty() && name.startsWith(QLatin1String("ja"))) return ja;
  if (!ko.isEmpty() && name.startsWith(QLatin1String("ko"))) return ko;
  return other;
}

// A translation counts as missing when it is empty or still holds its key.
bool missing(const QString& translated, const QString& key) {
  // The comparison minds case: for the key "accept" a translation "Accept" is present, while an
  // echoed "accept" is missing. Looking for the key anywhere in the text also catches a key that
  // came back with other words around it.
  return translated.trimmed().isEmpty() || translated.contains(key);
}

// A label whose translation is missing falls back to the locale's plain word.
QString labelOr(const QString& key, const QString& fallback, const QString& zhFallback) {
  // Only Chinese has a fallback word of its own here; every other locale gets `fallback`.
  const QString translated = tr(key);
  return missing(translated, key) ? byLocale(fallback, zhFallback) : translated;
}

bool isWebUrl(const QString& text) {
  const QString trimmed = text.trimmed();
  return trimmed.startsWith(QLatin1String("http://")) ||
         trimmed.startsWith(QLatin1String("https://"));
}

// A file that may be read for a notification: there, and of 1 byte to 3 MiB.
bool readableIcon(const QString& path) {
  // Refuses an empty path and a bare resource name such as "ic_notification" before the disk is
  // asked.
  if (!path.startsWith(QLatin1Char('/'))) return false;
  const QFileInfo file(path);
  return file.exists() && file.size() > 0 && file.size() <= kMaxIconBytes;
}

// The payload of a chat notification: the record's JSON form, absent values as null.
QString pushablePayload(const models::Pushable& pushable) {
  QJsonObject object;
  for (const auto& [key, value] : pushable.toJson()) {
    // A value that is not a string is written as null as well, so its key stays in the payload.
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

// The background handler is no subscription and stays with the push plugin; it checks for itself
// whether the service still exists.
void MessagingService::onClose() {
  m_foreground.cancel();
  m_opened.cancel();
  m_responses.cancel();
}

// A missing uid source and a signed-out user both give an empty text, so callers need only one
// test.
QString MessagingService::memberUid() const {
  if (!m_deps.uid) return {};
  return m_deps.uid().value_or(QString());
}

QCoro::Task<> MessagingService::setupNotifications() {
  if (m_listening) {
    log(QStringLiteral("⚠️ 前台消息监听器已经注册过了，跳过重复注册"));
    co_return;
  }
  // Raised before anything is awaited, so a second call finds it set even while the first still
  // waits for the launching push, and no listener is registered twice.
  m_listening = true;
  // Holding this copy does not keep the service alive. After a wait, and in the background
  // handler, members may be touched only once lock() has succeeded, because the service may have
  // been destroyed in between.
  const std::weak_ptr<bool> alive = m_alive;
  if (m_deps.notifications) {
    // Comes before the check for the push plugin, so answers to local notifications are heard even
    // where there are no pushes.
    m_responses = m_deps.notifications->onResponse([this](const NotificationResponse& response) {
      spawn(handleResponse(response), QStringLiteral("notification answer"));
    });
  }
  if (!m_deps.push) co_return;
  // The callback cannot wait, so it spawns the work. handleMessage takes the push by value and
  // keeps its own copy after the callback's reference has ended.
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
  // Asked for last because the wait suspends this coroutine: the listeners already stand, and a
  // push that arrives meanwhile is not missed.
  auto initial = m_deps.push->getInitialMessage();
  const std::optional<RemoteMessage> launched = co_await std::move(initial);
  if (launched && alive.lock()) {
    auto opening = handleOpenedApp(*launched);
    co_await std::move(opening);
  }
}

// Asking also records the id, so a second call for the same push answers true: call it once per
// delivery, before any other work. A push without an id is never taken for a repeat. The records
// lie in the preferences, so foreground and background recognise each other's deliveries.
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
    // A foreground failure ends in the log. The plainer forms of the background path are not tried
    // here; only chats have a second form, inside showBusinessNotification.
    log(QStringLiteral("❌ 前台消息处理失败: ") + describeCurrent());
  }
}

// Tries up to three forms, each only when the one before it threw: the business notification, the
// generic one, and a bare title and body. Own chat messages and the four request kinds stop after
// the first.
QCoro::Task<> MessagingService::handleBackgroundMessage(RemoteMessage message) {
  if (recentlyHandled(message)) co_return;
  log(QStringLiteral("Handling a background message: ") + message.messageId);
  if (message.data.isEmpty()) {
    log(QStringLiteral("后台消息 data 为空，跳过"));
    co_return;
  }
  const PushData data = message.data;
  // C++ does not allow co_await inside a catch block, so the exception is carried out in this
  // variable and the fallbacks run after the block.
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
  // The forms below do not look at the sender, so this check keeps a failed push from showing
  // users their own message.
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
    co_return;
  } catch (...) {
    log(QStringLiteral("⚠️ 后台 fallback 通知失败: ") + describeCurrent());
  }
  // The last resort: the push's own title and body, as plain as a notification comes. The kinds
  // above were ruled out already.
  if (!m_deps.notifications) co_return;
  LocalNotification plain;
  plain.id = timeId();
  plain.title = data.value(QStringLiteral("title")).trimmed();
  // A missing or blank title or body is replaced by fixed words that need no translation, so this
  // last form always has something to say.
  if (plain.title.isEmpty()) plain.title = QStringLiteral("新通知");
  plain.body = data.value(QStringLiteral("body")).trimmed();
  if (plain.body.isEmpty()) plain.body = QStringLiteral("你有一条新消息");
  plain.payload = payloadOf(data);
  plain.urgent = true;
  // Nothing catches a failure of this last form; it leaves through the task to whoever runs the
  // handler.
  auto showing = m_deps.notifications->show(plain);
  co_await std::move(showing);
}

// Chat messages are recognised by the pushable's kind, before the routing kind is asked for. Among
// the rest, a request kind comes before an activity id: a join request that names an activity
// stays a join request, and the id alone makes a plain activity notice.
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
    // Reached only after showChat threw, since success returned above. If the minimal form throws
    // too, the exception goes to the caller, and in the background that leads on to the generic
    // form.
    log(QStringLiteral("❌ 聊天富通知失败，使用兜底: ") + describeException(failure));
    auto minimal = showMinimalChat(data);
    co_await std::move(minimal);
    co_return;
  }
  const RoutingKind kind = push::routingKind(data);
  if (kind == RoutingKind::WebGuestJoin || kind == RoutingKind::JoinRequest) {
    // Only a join request gets the accept and ignore buttons; a web guest's joining is shown
    // without them.
    auto join = showJoinRequest(data, kind == RoutingKind::JoinRequest);
    co_await std::move(join);
  } else if (kind == RoutingKind::FriendRequest || kind == RoutingKind::ConnectAccepted) {
    auto request = showRequest(data, kind);
    co_await std::move(request);
  } else if (!trimmedText(data, "activity_id").isEmpty()) {
    // Other sends showRequest into its last branch, the one for activity notices.
    auto notice = showRequest(data, RoutingKind::Other);
    co_await std::move(notice);
  } else {
    auto generic = showGeneric(data);
    co_await std::move(generic);
  }
}

// Answers an empty text for a missing icon service, a blank URL, a time-out and any other failure
// alike, so callers test the path and need no handler of their own.
QCoro::Task<QString> MessagingService::iconFor(QString url, QString ownerId, Millis limit) {
  if (!m_deps.icon || url.trimmed().isEmpty()) co_return QString();
  try {
    auto fetching = withTimeout(m_deps.icon(url, ownerId), limit);
    co_return co_await std::move(fetching);
  } catch (...) {
    log(QStringLiteral("头像获取超时，使用默认图标"));
  }
  co_return QString();
}

QCoro::Task<QString> MessagingService::senderIcon(QString url, QString senderId, QString name) {
  auto fetching = iconFor(url, senderId);
  QString path = co_await std::move(fetching);
  // A file that went empty since (a write cut short) is no picture.
  const QFileInfo file(path);
  if (file.exists() && file.size() == 0) QFile::remove(path);
  // An empty path never passes. A file just removed does not either, even if QFileInfo still
  // remembers it as existing, because the size it remembers is 0.
  if (!path.isEmpty() && file.exists() && file.size() > 0) co_return path;
  if (!m_deps.letterIcon) co_return QString();
  // The letter service gets a fixed id when the sender has none, so it is not asked with an empty
  // one.
  co_return m_deps.letterIcon(senderId.isEmpty() ? QStringLiteral("sender") : senderId, false,
                              name);
}

// Waits at most about 25.2 seconds before the letter is drawn: three tries of 8 seconds and pauses
// of 400 and 800 ms between them.
QCoro::Task<QString> MessagingService::applicantIcon(QString url, QString senderId, QString name) {
  static constexpr Millis kPauses[] = {Millis{400}, Millis{800}};
  if (!url.isEmpty() && m_deps.icon) {
    for (int attempt = 1; attempt <= 3; ++attempt) {
      // The icon service's "no icon" is its answer after its own tries: asking again would
      // only wait longer for the same. Only a time-out or a file that is not there is retried.
      std::optional<QString> answer;
      try {
        auto fetching = withTimeout(m_deps.icon(url, senderId), kRequestIconLimit);
        answer = co_await std::move(fetching);
      } catch (...) {
        log(QStringLiteral("头像获取超时，使用默认图标"));
      }
      // Leaves without drawing a letter. Callers that want one pass the result through
      // readableOrLetter, which draws it for an empty path.
      if (answer && answer->isEmpty()) co_return QString();
      // QFileInfo gives size 0 for a file that does not exist, so this one test turns away both
      // missing and empty files.
      if (answer && QFileInfo(*answer).size() > 0) co_return *answer;
      log(QStringLiteral("⚠️ 申请人头像尝试 %1/3 失败").arg(attempt));
      // There is no pause after the third try, which would only delay the letter; it also keeps
      // the index within the two pauses.
      if (attempt < 3) {
        auto pause = clock().sleep(kPauses[attempt - 1]);
        co_await std::move(pause);
      }
    }
    log(QStringLiteral("⚠️ 申请人头像全部失败，使用默认"));
  }
  if (!m_deps.letterIcon) co_return QString();
  co_return m_deps.letterIcon(senderId, false, name.isEmpty() ? QStringLiteral("User") : name);
}

QCoro::Task<QString> MessagingService::readableOrLetter(QString path, QString senderId,
                                                        QString name) {
  static constexpr Millis kPauses[] = {Millis{350}, Millis{700}};
  // Only a file may still be being written; anything else is drawn at once.
  const int reads = path.startsWith(QLatin1Char('/')) ? 3 : 1;
  for (int read = 1; read <= reads; ++read) {
    // readableIcon builds a new QFileInfo each time, so every round sees the disk as it is now.
    // For a file path the rounds fall at about 0, 350 and 1050 ms.
    if (readableIcon(path)) co_return path;
    if (read < reads) {
      auto pause = clock().sleep(kPauses[read - 1]);
      co_await std::move(pause);
    }
  }
  if (!m_deps.letterIcon) co_return QString();
  const QString letter =
      m_deps.letterIcon(senderId, false, name.isEmpty() ? QStringLiteral("User") : name);
  // The drawn letter must pass the same test. If it does not, the notification goes out without a
  // picture, not with a path that cannot be read.
  co_return readableIcon(letter) ? letter : QString();
}

// The push's own icon text comes first and fills either the URL or the tag; the stored activity
// fills only what is still empty. Both can end up set, and activityIcon then tries the URL before
// the tag.
QCoro::Task<MessagingService::ActivityPicture> MessagingService::activityPicture(QString activityId,
                                                                                 QString iconUrl) {
  ActivityPicture picture;
  iconUrl = iconUrl.trimmed();
  if (isWebUrl(iconUrl)) {
    picture.url = iconUrl;
  } else if (!iconUrl.isEmpty()) {
    log(QStringLiteral("⚠️ activity_icon_url 非 http(s) 图片链，忽略: ") + iconUrl);
    picture.tag = iconUrl;
  }
  // An id the store would not accept is stopped before a document is asked for, and what the push
  // itself gave is still returned.
  if (activityId.isEmpty() || !m_deps.store || !platform::store::isValidDocumentId(activityId))
    co_return picture;
  try {
    auto reading = m_deps.store->collection(QStringLiteral("activities")).doc(activityId).get();
    const platform::store::DocumentSnapshot activity = co_await std::move(reading);
    // The first picture, else the main icon: a URL is a picture, any other text a tag.
    QStringList candidates;
    const platform::store::ArrayValue icons =
        activity.data().value(QStringLiteral("icons")).toArray();
    if (!icons.isEmpty() && icons.front().isString())
      candidates.append(icons.front().toString().trimmed());
    candidates.append(activity.data().value(QStringLiteral("main_icon")).toString().trimmed());
    // Order matters, as the first fit keeps its place. If the first icon is "hiking" and the main
    // icon a web URL, the tag becomes "hiking" and the URL the main icon's; two URLs leave the
    // first one.
    for (const QString& candidate : candidates) {
      if (picture.url.isEmpty() && isWebUrl(candidate)) picture.url = candidate;
      if (picture.tag.isEmpty() && !candidate.isEmpty() && !isWebUrl(candidate))
        picture.tag = candidate;
    }
  } catch (...) {
    // A failed read costs only the stored values; the URL or tag from the push is kept.
    log(QStringLiteral("⚠️ 回查活动主图标 URL 失败: ") + describeCurrent());
  }
  co_return picture;
}

// Goes down from the activity's picture to its tag's symbol and then to a letter. An empty `path`
// is the sign that the next step is still needed.
QCoro::Task<QString> MessagingService::activityIcon(QString activityId, QString iconUrl,
                                                    Millis limit) {
  const QString owner = activityId.isEmpty() ? QStringLiteral("activity") : activityId;
  auto resolving = activityPicture(activityId, iconUrl);
  const ActivityPicture picture = co_await std::move(resolving);
  QString path;
  if (!picture.url.isEmpty() && !activityId.isEmpty()) {
    // The limit covers this download alone; the reading of the activity record before it is not
    // timed here.
    auto fetching = iconFor(picture.url, activityId, limit);
    path = co_await std::move(fetching);
    // Also true for a file over 3 MiB or a name that is no absolute path. Clearing the path lets
    // the symbol or the letter take over.
    if (!readableIcon(path)) {
      log(QStringLiteral("⚠️ 活动主图下载失败，将尝试品类图标: ") +
          picture.url);
      path.clear();
    }
  }
  if (path.isEmpty() && !picture.tag.isEmpty() && !activityId.isEmpty() && m_deps.tagIcon)
    path = m_deps.tagIcon(picture.tag, activityId);
  if (path.isEmpty() && m_deps.letterIcon) path = m_deps.letterIcon(owner, true, {});
  co_return path;
}

QCoro::Task<> MessagingService::showLocal(LocalNotification notification) {
  // Throws instead of returning quietly: the chat and background paths need the exception to try a
  // plainer form, and showJoinRequest must not record a request that was never shown.
  if (!m_deps.notifications)
    throw Error(errc::kUnimplemented, QStringLiteral("no notification service"));
  auto showing = m_deps.notifications->show(std::move(notification));
  co_await std::move(showing);
}

QCoro::Task<> MessagingService::showChat(PushData data) {
  const models::Pushable pushable = push::pushableFromData(data);
  // The raw data is consulted only when the pushable has no room id at all. A blank result becomes
  // "unknown", which below turns off the check for repeats and the use of the room id as activity
  // id.
  const QString roomId = pushable.roomId.value_or(text(data, "room_id")).trimmed().isEmpty()
                             ? QStringLiteral("unknown")
                             : pushable.roomId.value_or(text(data, "room_id")).trimmed();
  const QString senderUsername = pushable.senderUsername.value_or(QString());
  QString activityName = trimmedText(data, "activity_name");
  // A title that differs from the sender's name is taken for the activity's name. Title "Hike"
  // from "Ann" makes an activity chat called "Hike"; title "Ann" leaves the decision to
  // activity_name.
  if (pushable.title != senderUsername) activityName = pushable.title;
  const bool activityChat = !activityName.isEmpty();
  // A graded push with nobody named says "someone"; a plain one, an unknown user.
  QString namedSender = trimmedText(data, "sender_username");
  if (namedSender.isEmpty()) namedSender = senderUsername.trimmed();
  const QString senderName =
      namedSender.isEmpty() ? tr(QStringLiteral("unknownUser")) : namedSender;

  const QString messageId = trimmedText(data, "message_id");
  if (activityChat && roomId != QLatin1String("unknown") && !messageId.isEmpty()) {
    // A second guard against repeats, by room and message instead of delivery id, so one chat
    // message sent in two deliveries appears once. Room "r1" and message "m7" give the key
    // "activity_r1_m7", recorded as soon as it is asked for.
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
  // Taken from the room and not from the clock, so later messages of the same room come with the
  // same id.
  notification.id = push::notificationIdOf(roomId);
  if (grade == QLatin1String("mention") || grade == QLatin1String("reply") ||
      grade == QLatin1String("broadcast")) {
    QString quoted = trimmedText(data, "body_text");
    if (quoted.isEmpty()) quoted = body;
    const QString name =
        namedSender.isEmpty() ? tr(QStringLiteral("chatMentionSomeoneFallback")) : namedSender;
    // The template receives the name first and the quoted text second. A reply from "Ann" with
    // body_text "ok" passes {"Ann", "ok"} to chatPushReplyTemplate; without body_text the push's
    // body is quoted.
    const QString key = grade == QLatin1String("reply") ? QStringLiteral("chatPushReplyTemplate")
                        : grade == QLatin1String("broadcast")
                            ? QStringLiteral("chatPushBroadcastTemplate")
                            : QStringLiteral("chatPushMentionTemplate");
    notification.title = pushable.title;
    notification.body = tr(key, {name, quoted});
  } else if (activityChat) {
    notification.title = activityName;
    // The trim removes the space after the colon when the body is empty, so "Ann: " becomes
    // "Ann:".
    notification.body = (senderName + QStringLiteral(": ") + body).trimmed();
  } else {
    notification.title = pushable.title;
    notification.body = body;
  }
  // This payload is the pushable's JSON form, while the other builders store the push's raw data.
  // Code that reads payloads has to understand both.
  notification.payload = pushablePayload(pushable);
  notification.actions = {{QStringLiteral("reply"), tr(QStringLiteral("actionReply")), true,
                           tr(QStringLiteral("chatPushReplyHint"))},
                          {QStringLiteral("mark_read"), tr(QStringLiteral("chatPushMarkRead"))},
                          {QStringLiteral("archive"), tr(QStringLiteral("actionArchive"))}};
  if (activityChat) {
    QString activityId = trimmedText(data, "activity_id");
    // An activity's room is named by the activity.
    if (activityId.isEmpty() && roomId != QLatin1String("unknown")) activityId = roomId;
    auto icon =
        activityIcon(activityId, trimmedText(data, "activity_icon_url"), kActivityIconLimit);
    notification.iconPath = co_await std::move(icon);
  } else {
    auto icon = senderIcon(pushable.senderAvatar.value_or(QString()).trimmed(),
                           pushable.senderId.value_or(QString()).trimmed(), senderUsername);
    notification.iconPath = co_await std::move(icon);
  }
  auto showing = showLocal(std::move(notification));
  co_await std::move(showing);
}

// Does without picture, buttons and the check for repeats, so fewer steps can fail after the rich
// form has.
QCoro::Task<> MessagingService::showMinimalChat(PushData data) {
  if (push::isOwnChatMessage(push::pushableFromData(data), memberUid())) co_return;
  const QString roomId = text(data, "room_id");
  LocalNotification notification;
  notification.id = push::notificationIdOf(roomId.isEmpty() ? QStringLiteral("unknown") : roomId);
  // The translated default applies only when the push has no title key; a title that is present
  // but empty stays empty.
  notification.title = data.value(QStringLiteral("title"), tr(QStringLiteral("newMessage")));
  // An empty body becomes a single space, so the notification's body is never an empty text.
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
  // Without a notification id, sender "u1" and activity "a9" give the key "u1_a9". If that cannot
  // be built either, the key stays empty and the request is shown without any check for repeats.
  if (key.isEmpty() && !senderId.isEmpty() && !activityId.isEmpty())
    key = senderId + QLatin1Char('_') + activityId;
  // Covers the time while pictures are loading, when the first copy is not yet on record and a
  // second would pass the check below.
  if (!key.isEmpty() && m_joinInFlight.contains(key)) {
    log(QStringLiteral("🔕 加入申请通知正在展示中，跳过重复入口: ") + key);
    co_return;
  }
  push::ExpiringRecords shown(m_deps.preferences, QString::fromLatin1(kJoinShownPrefix),
                              kJoinRequestWindowMs);
  // The last argument makes this a question only. Recording here would mark the request as shown
  // before it is.
  if (!key.isEmpty() && shown.seenRecently(key, nowMs(), false)) {
    log(QStringLiteral("🔕 跳过重复加入申请本地通知: ") + key);
    co_return;
  }
  if (!key.isEmpty()) m_joinInFlight.insert(key);
  // The guard lives in the coroutine's frame, so the key is released on every way out, including
  // an exception from a later wait. Without it a failed request would stay blocked as in flight.
  const auto release = qScopeGuard([this, key] { m_joinInFlight.remove(key); });

  const models::Pushable pushable = push::pushableFromData(data);
  QString name = trimmedText(data, "sender_username");
  // The first word of the title stands in for a missing name: "Ann wants to join" gives "Ann".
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
    // The translation was trimmed, so one space is put back before the activity name; the
    // fallbacks carry their own. English without a translation reads "would like to join [Hike]".
    verb = missing(verb, QStringLiteral("joinRequestNotificationTemplate"))
               ? byLocale(QStringLiteral("would like to join "), QStringLiteral("想加入 "),
                          QStringLiteral("参加を希望 "), QStringLiteral("가입 신청 "))
               : verb + QLatin1Char(' ');
    notification.body = verb + bracketed;
    if (!bodyText.isEmpty())
      notification.body += QStringLiteral("\n“") + bodyText + QStringLiteral("”");
    notification.actions = {
        {QStringLiteral("accept_join_request"),
         labelOr(QStringLiteral("accept"), QStringLiteral("Accept"), QStringLiteral("同意"))},
        {QStringLiteral("ignore_join_request"),
         labelOr(QStringLiteral("ignore"), QStringLiteral("Ignore"), QStringLiteral("忽略"))}};
  } else {
    notification.body = bodyText.isEmpty() ? bracketed : bodyText;
  }
  notification.payload = payloadOf(data);
  // A web guest's photo wins over the sender's avatar when the push carries both.
  const QString photo = trimmedText(data, "guest_photo_url").isEmpty()
                            ? trimmedText(data, "sender_avatar")
                            : trimmedText(data, "guest_photo_url");
  const QString applicant = senderId.isEmpty() ? QStringLiteral("unknown") : senderId;
  // One picture per notification here: the activity's, else the applicant's.
  if (!activityId.isEmpty()) {
    auto icon = activityIcon(activityId, trimmedText(data, "activity_icon_url"), kRequestIconLimit);
    notification.iconPath = co_await std::move(icon);
  }
  // Also true when there is no activity id, as the path is then still empty. activityIcon already
  // ends in a letter where one can be drawn, so with an activity the applicant's picture is the
  // exception.
  if (!readableIcon(notification.iconPath)) {
    auto icon = applicantIcon(photo, applicant, name);
    const QString path = co_await std::move(icon);
    auto reading = readableOrLetter(path, applicant, name);
    notification.iconPath = co_await std::move(reading);
  }
  auto showing = showLocal(std::move(notification));
  co_await std::move(showing);
  // Recorded only after showLocal has returned: if it throws, no record is left and the same
  // request can be shown when it comes again.
  if (!key.isEmpty()) shown.record(key, nowMs());
}

// One builder for friend requests, accepted requests and activity notices; any kind other than the
// first two takes the last branch.
QCoro::Task<> MessagingService::showRequest(PushData data, RoutingKind kind) {
  const models::Pushable pushable = push::pushableFromData(data);
  const QString notificationId = text(data, "notification_id");
  QString name = trimmedText(data, "sender_username");
  LocalNotification notification;
  // A notification id from the push gives the same number each time it comes. The activity branch
  // puts a time id in its place.
  notification.id = notificationId.isEmpty() ? timeId() : push::notificationIdOf(notificationId);
  notification.payload = payloadOf(data);
  const QString bodyText = trimmedText(data, "body");
  const QString senderId = trimmedText(data, "sender_id").isEmpty()
                               ? pushable.senderId.value_or(QStringLiteral("unknown"))
                               : trimmedText(data, "sender_id");
  const QString photo = trimmedText(data, "sender_avatar").isEmpty()
                            ? pushable.senderAvatar.value_or(QString()).trimmed()
                            : trimmedText(data, "sender_avatar");
  if (kind == RoutingKind::FriendRequest) {
    notification.title = name.isEmpty() ? pushable.title.section(QLatin1Char(' '), 0, 0) : name;
    // When the push names no sender, the title's first word, already set above, is used in the
    // sentence instead.
    notification.body = friendRequestBody(data, name.isEmpty() ? notification.title : name);
    notification.actions = {{QStringLiteral("accept_friend"),
                             labelOr(QStringLiteral("friendRequestActionAccept"),
                                     QStringLiteral("Accept"), QStringLiteral("接受"))},
                            {QStringLiteral("reject_friend"),
                             labelOr(QStringLiteral("friendRequestActionReject"),
                                     QStringLiteral("Reject"), QStringLiteral("拒绝"))},
                            {QStringLiteral("ignore_friend"),
                             labelOr(QStringLiteral("friendRequestActionIgnore"),
                                     QStringLiteral("Ignore"), QStringLiteral("忽略"))}};
    auto icon = applicantIcon(photo, senderId, name);
    const QString path = co_await std::move(icon);
    auto reading = readableOrLetter(path, senderId, name);
    notification.iconPath = co_await std::move(reading);
  } else if (kind == RoutingKind::ConnectAccepted) {
    notification.title = pushable.title;
    notification.body =
        bodyText.isEmpty()
            ? labelOr(QStringLiteral("notificationCategoryConnectAccepted"),
                      QStringLiteral("Friend request accepted"), QStringLiteral("好友申请已通过"))
            : bodyText;
    // Unlike the friend request, this path is used as it comes back, without waiting for the file
    // to become readable.
    auto icon = applicantIcon(photo, senderId, name);
    notification.iconPath = co_await std::move(icon);
  } else {
    // An activity notice: the activity's picture.
    notification.id = timeId();
    notification.title = pushable.title;
    notification.body = pushable.body.value_or(QString());
    auto icon = activityIcon(trimmedText(data, "activity_id"),
                             trimmedText(data, "activity_icon_url"), kRequestIconLimit);
    notification.iconPath = co_await std::move(icon);
  }
  auto showing = showLocal(std::move(notification));
  co_await std::move(showing);
}

// The friend request's words: the applicant's own message, else the push's body, else the
// translated sentence with the name in it; a text that only names its translation key is none.
QString MessagingService::friendRequestBody(const PushData& data, const QString& name) {
  static const QString kKey = QStringLiteral("friendRequestNotificationBody");
  const models::Pushable pushable = push::pushableFromData(data);
  const QString message = trimmedText(data, "message");
  if (!message.isEmpty()) return message;
  QString body = trimmedText(data, "body");
  if (body.isEmpty()) body = pushable.body.value_or(QString()).trimmed();
  // A body that holds the translation key is passed over, so the sentence is translated on the
  // device instead of showing the raw key.
  if (!body.isEmpty() && !body.contains(kKey)) return body;
  const QString translated = tr(kKey, {name}).trimmed();
  if (!missing(translated, kKey)) return translated;
  return byLocale(QStringLiteral("Would like to connect with you."),
                  QStringLiteral("想添加你为好友"));
}

// The time id keeps unrelated notices apart instead of tying them to a room or request. Title and
// body are used as they come, even when empty.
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
  // Seconds cut to nine digits, which fits an int: 1700000123 gives 700000123. Two status notices
  // within the same second get the same id.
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
    // Any kind but error and success means that a reply is on its way; `message` is not used then.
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
    // A status notice only reports on an action, so its failure is logged and does not reach the
    // code that carries the action out.
    log(QStringLiteral("⚠️ 状态通知失败: ") + describeCurrent());
  }
}

}  // namespace mrv
