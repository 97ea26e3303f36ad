/*
 * Tells other members something by adding documents to the store: a notice, an activity
 * invitation, a system line in an activity's rooms, and a queued notice about a new activity. The
 * functions are independent coroutines that share only the signed-in member's uid and the store.
 * Each awaits its writes inside a try block and logs the outcome, so a caller that awaits one
 * learns neither success nor a store failure.
 */
#include "app/services/notifications/messaging_service.h"

#include <QDebug>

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

using platform::store::ArrayValue;
using platform::store::FieldValue;
using namespace messaging;

// The parameters are taken by value because the coroutine outlives the call expression: references
// to a caller's temporaries could dangle once it suspends on the write.
QCoro::Task<> MessagingService::sendNotice(QString receiverUid, QString message,
                                           std::optional<QString> activityId) {
  try {
    const models::NotificationCollectionReference notifications(*m_deps.store);
    models::Notification notice = models::Notification::notice(memberUid(), receiverUid, message);
    // The factory takes only sender, receiver and text, so the activity is set afterwards; nullopt
    // leaves the notice without one.
    notice.activityId = std::move(activityId);
    auto adding = notifications.add(notice);
    co_await std::move(adding);
    log(QStringLiteral("✅ 通知发送成功"));
  } catch (...) {
    log(QStringLiteral("❌ 发送通知失败: ") + describeCurrent());
  }
}

// The invitation goes into the same collection as room messages but is addressed by receiverId and
// has no roomId, whereas sendActivitySystem writes roomId and no receiver.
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
    // The rooms of an activity carry its id under "activity_id"; the member must take part. An
    // activity may have more than one room, and each of the member's hears of the change.
    const QString uid = memberUid();
    auto finding =
        m_deps.store->collection(QStringLiteral("rooms"))
            .whereEqualTo(QStringLiteral("activity_id"), activityId)
            .where(QStringLiteral("participants"), platform::store::FilterOp::ArrayContains, uid)
            .get();
    const auto rooms = co_await std::move(finding);
    // Without a matching room there is nowhere to put the line, so this ends with a log entry and
    // no document.
    if (rooms.isEmpty()) {
      log(QStringLiteral("❌ 未找到活动聊天房间"));
      co_return;
    }
    // The documents are added one after another, not as one transaction. With three rooms and a
    // failure on the second, the first keeps its message and the third gets none, so calling again
    // would repeat the line in the first.
    for (const auto& room : rooms.docs()) {
      auto adding = m_deps.store->collection(QStringLiteral("messages"))
                        .add({{QStringLiteral("roomId"), room.id()},
                              {QStringLiteral("senderId"), uid},
                              {QStringLiteral("body"), message},
                              {QStringLiteral("type"), QStringLiteral("system")},
                              {QStringLiteral("createdAt"), FieldValue::serverTimestamp()}});
      co_await std::move(adding);
    }
    log(QStringLiteral("✅ 活动系统消息发送成功"));
  } catch (...) {
    log(QStringLiteral("❌ 发送活动系统消息失败: ") + describeCurrent());
  }
}

// Queues one document for the whole group of receivers, not one for each. A blank activity id, no
// signed-in member or an empty receiver list ends it quietly, with nothing stored or logged.
QCoro::Task<> MessagingService::scheduleActivityReleaseNotices(QString activityId,
                                                               QString publisherName,
                                                               QString contentFingerprint,
                                                               QStringList receiverUids) {
  const QString uid = memberUid();
  activityId = activityId.trimmed();
  if (uid.isEmpty() || activityId.isEmpty()) co_return;
  ArrayValue receivers;
  QSet<QString> seen;
  // Keeps the first appearance of each trimmed uid and leaves out blanks and the publisher. For
  // publisher "a", the input " b", "b", "a", "" gives just "b".
  for (const QString& raw : receiverUids) {
    const QString receiver = raw.trimmed();
    if (receiver.isEmpty() || receiver == uid || seen.contains(receiver)) continue;
    seen.insert(receiver);
    receivers.append(receiver);
  }
  if (receivers.isEmpty()) co_return;
  // 600,000,000 microseconds are 600 seconds, or ten minutes.
  constexpr qint64 kDeliverAfterMicros = 600'000'000;
  try {
    // created_at is left to the store to fill in, while deliver_after is counted from this app's
    // clock, so the two lie ten minutes apart only as far as the clocks agree. The keys are plain
    // strings the compiler can't check, and they use snake_case, unlike those written to
    // "messages".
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
