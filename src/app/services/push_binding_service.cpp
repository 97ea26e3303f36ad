/*
 * Keeps the push token and the room topics in step with the session. The sign-in step waits for
 * the token to be stored, then starts the topic work as background tasks, which a live room query
 * keeps feeding. The sign-out step cancels that query and, for a logout, waits for a clean-up with
 * time limits. The push and store calls mostly catch and log their own errors, so that one failed
 * step does not hold up the next.
 */
#include "app/services/push_binding_service.h"

#include <QDebug>

#include "app/models/room.h"
#include "app/models/secret.h"
#include "app/services/user_service.h"
#include "app/utils/app_version.h"
#include "engine/async.h"
#include "engine/error.h"
#include "platform/messaging/push_client.h"
#include "platform/notifications/local_notifications.h"
#include "platform/store/document_store.h"

namespace mrv {

using platform::store::DocumentChange;
using platform::store::FieldValue;

namespace {

// Limits for the logout clean-up, whose steps run one after another, with the topic limit counting
// per room. With three rooms the longest wait is 4 + 3 × 2 + 4 + 4 + 2 = 20 seconds.
constexpr Millis kRoomsQueryLimit{4000};
constexpr Millis kTopicCallLimit{2000};
constexpr Millis kTokenDeleteLimit{4000};
constexpr Millis kSecretsClearLimit{4000};
constexpr Millis kNotificationsClearLimit{2000};

// Works only inside a catch block, because it reads the exception being handled.
QString describe() {
  return describeException(std::current_exception());
}

// Subscribing and unsubscribing must build the same name, or a topic stays bound: room "42" gives
// "room_42" in both.
QString topicOf(const QString& roomId) {
  return QStringLiteral("room_") + roomId;
}

// Shared by the one-time pass, the live query and the logout clean-up, so that logout looks for
// rooms by the same conditions under which they were subscribed.
models::RoomQuery chatRoomsOf(const QString& uid) {
  return models::roomsRef()
      .whereParticipants({.arrayContains = uid})
      .whereIntent({.isEqualTo = models::RoomIntent::chat})
      .whereDeletedAt({.isNull = true});
}

// A room without the field, or with a null in it, counts as not deleted.
bool markedDeleted(const platform::store::DocumentSnapshot& room) {
  const QString field = QStringLiteral("deleted_at");
  return room.exists() && room.data().contains(field) && !room.data().value(field).isNull();
}

// Follows one snapshot's room changes, after the changes of the snapshot before it, so that a room
// added and then removed ends unsubscribed.
QCoro::Task<> followRoomChanges(std::shared_ptr<platform::PushClient> client,
                                QList<DocumentChange> changes, std::optional<Completer<>> before,
                                Completer<> done) {
  // The first snapshot has no predecessor and starts at once.
  if (before) co_await *before;
  for (const auto& change : changes) {
    const QString topic = topicOf(change.document.id());
    try {
      // A changed room that is not marked deleted needs no call and is just logged below.
      if (change.type == DocumentChange::Type::Added) {
        auto call = client->subscribeToTopic(topic);
        co_await std::move(call);
        qInfo().noquote() << "✅ Successfully subscribed to" << topic;
      } else if (change.type == DocumentChange::Type::Removed || markedDeleted(change.document)) {
        auto call = client->unsubscribeFromTopic(topic);
        co_await std::move(call);
        qInfo().noquote() << "✅ Successfully unsubscribed from" << topic;
      }
      qInfo().noquote() << "track subscription to" << topic;
    } catch (const Error&) {
      qWarning().noquote() << "❌ Failed to subscribe to" << topic + QStringLiteral(":")
                           << describe();
    }
  }
  // The next snapshot's task waits for this. The catch sits inside the loop, so a failed topic
  // call neither skips the remaining changes nor keeps this line from being reached.
  done.complete();
}

// Takes the client by value, so that the running coroutine shares its ownership across each wait.
// A failed room read ends the pass and reaches the caller's task tracker; a failed subscription
// skips one room.
QCoro::Task<> subscribeToRoomsOnce(std::shared_ptr<platform::PushClient> client,
                                   models::RoomQuery query) {
  auto read = query.get();
  const auto rooms = co_await std::move(read);
  qInfo().noquote() << "=== 开始订阅房间Topic ===";
  qInfo().noquote() << "Found" << rooms.size() << "rooms to subscribe to";
  for (const auto& room : rooms.docs()) {
    const QString topic = topicOf(room.id());
    try {
      auto call = client->subscribeToTopic(topic);
      co_await std::move(call);
      qInfo().noquote() << "✅ Successfully subscribed to" << topic;
    } catch (const Error&) {
      qWarning().noquote() << "❌ Failed to subscribe to" << topic + QStringLiteral(":")
                           << describe();
    }
  }
  qInfo().noquote() << "=== 房间Topic订阅完成 ===";
}

// Handles the client's own errors here, inside the time limit the caller puts around it.
QCoro::Task<> cancelShownQuietly(
    std::shared_ptr<platform::notifications::LocalNotifications> client) {
  try {
    auto all = client->cancelAll();
    co_await std::move(all);
  } catch (const Error&) {
    qWarning().noquote() << "⚠️ cancelAll local notifications:" << describe();
  }
}

}  // namespace

PushBindingService::PushBindingService(
    UserService& session, std::shared_ptr<platform::PushClient> push,
    std::shared_ptr<platform::notifications::LocalNotifications> notifications)
    : m_session(session), m_push(std::move(push)), m_notifications(std::move(notifications)) {
  // Both steps are added even without a push client: bind then returns at once, while a logout
  // still clears the stored tokens and the shown notifications.
  m_signedInStep =
      session.signedInSteps().add([this](const MemberSignedIn& event) { return bind(event); });
  m_signingOutStep = session.signingOutSteps().add(
      [this](const MemberSigningOut& event) { return unbind(event); });
}

PushBindingService::~PushBindingService() = default;

// Ends the two live sources of new work. Tasks already handed to the background tracker are not
// cancelled here.
void PushBindingService::onClose() {
  m_roomsSubscription.cancel();
  m_tokenRefreshSubscription.cancel();
}

QCoro::Task<> PushBindingService::bind(const MemberSignedIn& event) {
  if (!m_push) co_return;  // no push-messaging plug-in on this host
  // Copied before the first wait, so that the later steps do not depend on the event reference.
  const QString uid = event.uid;
  // A missing token or a caught failure ends in a log line, so the room topics are still bound
  // afterwards.
  co_await syncPushToken();
  // A repeated sign-in must not leave two listeners that both store each renewed token.
  m_tokenRefreshSubscription.cancel();
  // The callback holds this guard by value and tests it before it touches the service, which may
  // be gone when a renewal arrives.
  const AliveFlag::Guard alive = m_alive.guard();
  m_tokenRefreshSubscription = m_push->onTokenRefresh([this, alive](const QString& token) {
    if (!alive) return;
    qInfo().noquote() << "Push token refreshed, length" << token.size();
    m_background.track(savePushToken(token), QStringLiteral("push token refresh:"));
  });
  // Not awaited: the sign-in step does not wait for the room list or the topic calls.
  bindRoomTopics(uid);
}

QCoro::Task<> PushBindingService::unbind(const MemberSigningOut& event) {
  // An account deletion leaves the token renewal alone: the account service drops the member.
  if (event.kind != SignOutKind::AccountDeleted) m_tokenRefreshSubscription.cancel();
  // Comes before the clean-up, so that a room change arriving meanwhile cannot start a new
  // subscription while the topics are being dropped.
  m_roomsSubscription.cancel();
  // The member's own logout drops the device's bindings while the member is still signed in:
  // once signed out, the access rules refuse the room query and the token removal. Each step is
  // bounded, so a slow service delays the sign-out by at most those limits. A forced sign-out
  // leaves the bindings to the device that took over.
  if (event.kind == SignOutKind::Logout && !event.uid.isEmpty()) {
    auto cleanup = remoteLogoutCleanup(event.uid);
    co_await std::move(cleanup);
  }
}

// Needs a push client; bind checks for one before calling. With no token or an empty one nothing
// is written, and what the secrets document holds stays as it is.
QCoro::Task<> PushBindingService::syncPushToken() {
  try {
    auto request = m_push->token();
    const std::optional<QString> token = co_await std::move(request);
    if (!token || token->isEmpty()) {
      qWarning().noquote() << "❌ Failed to get the push token";
      co_return;
    }
    qInfo().noquote() << "=== 推送令牌获取成功 ===";
    // The log gets the token's length, not the token itself.
    qInfo().noquote() << "Token 长度:" << token->size();
    qInfo().noquote() << "平台:" << clientPlatform();
    auto save = savePushToken(*token);
    co_await std::move(save);
  } catch (const Error&) {
    qWarning().noquote() << "❌ 推送令牌获取失败:" << describe();
  }
}

QCoro::Task<> PushBindingService::savePushToken(QString token) {
  try {
    // Asks the session when the task starts instead of using the uid from bind, so a renewal that
    // arrives after sign-out writes nothing.
    const auto id = m_session.uid();
    if (!id) co_return;
    const auto document = models::secretsRef().doc(*id);
    auto read = document.get();
    const auto snapshot = co_await std::move(read);
    // An update needs an existing document, so a member without a secrets document gets a new one.
    // For an existing document just the token field is named, which leaves the other secrets
    // alone.
    if (!snapshot.exists()) {
      auto write = document.set(models::Secret{.androidNotificationToken = token});
      co_await std::move(write);
      qInfo().noquote() << "✅ 推送令牌已写入新的密钥文档";
    } else {
      auto write = document.update({.androidNotificationToken = token});
      co_await std::move(write);
      qInfo().noquote() << "✅ 推送令牌已更新到密钥文档";
    }
    qInfo().noquote() << "=== 推送令牌处理完成 ===";
  } catch (const Error&) {
    qWarning().noquote() << "❌ 推送令牌写入文档失败:" << describe();
  }
}

void PushBindingService::bindRoomTopics(const QString& uid) {
  const models::RoomQuery query = chatRoomsOf(uid);
  // The one-time pass and the live query below run side by side; neither waits for the other.
  m_background.track(subscribeToRoomsOnce(m_push, query), QStringLiteral("room topics:"));
  m_roomsSubscription.cancel();
  // Holds the completer of the latest snapshot. It is shared because the callback runs once per
  // snapshot and must find what the run before it left.
  auto previous = std::make_shared<std::optional<Completer<>>>();
  m_roomsSubscription = query.snapshots([this, previous](const models::RoomQuerySnapshot& rooms) {
    Completer<> done;
    // Chains the snapshots: the first takes nothing and leaves its completer, the second takes
    // that one to wait on and leaves its own for the third. This relies on copies of a completer
    // sharing one state.
    const std::optional<Completer<>> before = std::exchange(*previous, done);
    m_background.track(followRoomChanges(m_push, rooms.raw().docChanges(), before, done),
                       QStringLiteral("room topic tracking:"));
  });
}

// Each step has its own try block, so a failure or an expired limit moves on to the next step
// instead of ending the logout.
QCoro::Task<> PushBindingService::remoteLogoutCleanup(QString uid) {
  if (const auto client = m_push) {
    try {
      auto read = withTimeout(chatRoomsOf(uid).get(), kRoomsQueryLimit);
      const auto rooms = co_await std::move(read);
      for (const auto& room : rooms.docs()) {
        // A room that fails or times out must not keep the others subscribed.
        try {
          auto call =
              withTimeout(client->unsubscribeFromTopic(topicOf(room.id())), kTopicCallLimit);
          co_await std::move(call);
        } catch (const Error&) {
          qWarning().noquote() << "❌ Failed to unsubscribe from room_" + room.id() +
                                      QStringLiteral(":")
                               << describe();
        }
      }
    } catch (const Error&) {
      qWarning().noquote() << "⚠️ Failed to unsubscribe from rooms:" << describe();
    }
    try {
      auto call = withTimeout(client->deleteToken(), kTokenDeleteLimit);
      co_await std::move(call);
      qInfo().noquote() << "✅ Push token of this device invalidated";
    } catch (const Error&) {
      qWarning().noquote() << "⚠️ deleteToken on logout failed:" << describe();
    }
  }
  // Outside the client check, so the stored tokens are cleared even on a host without push
  // messaging.
  try {
    // Removes the fields instead of storing empty texts, and covers all three platforms, although
    // savePushToken fills just the Android one.
    auto write = withTimeout(models::secretsRef().doc(uid).update({
                                 .androidNotificationTokenFieldValue = FieldValue::deleteField(),
                                 .iosNotificationTokenFieldValue = FieldValue::deleteField(),
                                 .webNotificationTokenFieldValue = FieldValue::deleteField(),
                             }),
                             kSecretsClearLimit);
    co_await std::move(write);
    qInfo().noquote() << "✅ secrets push tokens cleared";
  } catch (const Error&) {
    qWarning().noquote() << "⚠️ Failed to clear secrets push tokens:" << describe();
  }
  // What the desktop still shows of the member who left must not be answered by the next one.
  if (const auto shown = m_notifications) {
    try {
      // The inner task logs its own errors, so what is mainly left to catch here is the expired
      // limit.
      auto cancel = withTimeout(cancelShownQuietly(shown), kNotificationsClearLimit);
      co_await std::move(cancel);
    } catch (const Error&) {
      qWarning().noquote() << "⚠️ cancel local notifications:" << describe();
    }
  }
}

}  // namespace mrv
