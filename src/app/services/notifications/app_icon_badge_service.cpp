#include "app/services/notifications/app_icon_badge_service.h"

#include <QDebug>

#include "app/models/chat_setting.h"
#include "app/models/message.h"
#include "app/models/room.h"
#include "engine/async.h"
#include "engine/error.h"
#include "platform/prefs/preferences.h"
#include "platform/store/document_store.h"

namespace mrv {

using platform::store::DocumentSnapshot;
using platform::store::FilterOp;
using platform::store::MapValue;
using platform::store::Query;
using platform::store::QuerySnapshot;
using platform::store::SetOptions;
using platform::store::Value;

namespace {

void logBadge(const QString& line) {
  qDebug().noquote() << line;
}

// The rooms of a snapshot; one that is no room record is left out.
QList<models::Room> roomsOf(const QuerySnapshot& snapshot) {
  QList<models::Room> rooms;
  for (const DocumentSnapshot& document : snapshot.docs()) {
    try {
      rooms.append(models::fromFirestore<models::Room>(document));
    } catch (const Error& error) {
      logBadge(
          QStringLiteral("AppIconBadgeService room %1: %2").arg(document.id(), error.message()));
    }
  }
  return rooms;
}

QSet<QString> idsOf(const QuerySnapshot& snapshot) {
  QSet<QString> ids;
  for (const DocumentSnapshot& document : snapshot.docs()) ids.insert(document.id());
  return ids;
}

// Informational items wait until the member has seen them; requests until they are answered.
bool isDisplayableInformational(const MapValue& data) {
  const Value* reacted = data.find(QStringLiteral("reacted_at"));
  if (reacted && !reacted->isNull()) return false;
  const QString type = data.value(QStringLiteral("type")).toString();
  return type == QLatin1String("notice") || type == QLatin1String("connectAccepted") ||
         type == QLatin1String("webGuestJoin") || type == QLatin1String("follow");
}

}  // namespace

AppIconBadgeService::RoomState AppIconBadgeService::roomState(
    const models::Room& room, const std::optional<models::ChatSetting>& setting,
    const std::optional<models::Message>& lastMessage, const QString& uid) {
  if (!room.id || room.id->isEmpty() || room.lastMessageId.value_or(QString()).isEmpty())
    return RoomState::NotCounted;
  if (setting && setting->isMuted()) return RoomState::NotCounted;
  if (setting && setting->markedUnread) return RoomState::Unread;
  const std::optional<platform::store::DateTime> readAt = setting ? setting->readAt : std::nullopt;
  if (!lastMessage || !lastMessage->isIncomingUnreadFor(uid, readAt)) return RoomState::Read;
  return RoomState::Unread;
}

AppIconBadgeService::AppIconBadgeService(AppIconBadgeDependencies dependencies)
    : m_deps(std::move(dependencies)) {}

AppIconBadgeService::~AppIconBadgeService() {
  *m_alive = false;
}

void AppIconBadgeService::onInit() {
  if (m_deps.watchLifecycle)
    m_lifecycle = m_deps.watchLifecycle([this](bool active) { lifecycleChanged(active); });
  if (!m_deps.watchSignIn) return;
  m_signIn = m_deps.watchSignIn([this](std::optional<QString> uid) {
    if (uid && !uid->isEmpty())
      spawn(start(*uid), QStringLiteral("badge start"));
    else
      spawn(stop(), QStringLiteral("badge stop"));
  });
}

void AppIconBadgeService::onClose() {
  m_lifecycle.cancel();
  m_signIn.cancel();
  m_rooms.cancel();
  m_connects.cancel();
  m_joins.cancel();
  m_informationalSub.cancel();
  m_publishTimer.cancel();
}

int AppIconBadgeService::totalUnread() const {
  return int(m_unreadDirect.size() + m_unreadGroup.size() + m_inboxPending.size());
}

QCoro::Task<> AppIconBadgeService::start(QString uid) {
  if (uid.isEmpty() || !m_deps.store) co_return;
  if (uid == m_activeUid && m_rooms.isActive()) {
    auto refreshing = refresh();
    co_await std::move(refreshing);
    co_return;
  }
  const std::weak_ptr<bool> alive = m_alive;
  auto stopping = stop(false);
  co_await std::move(stopping);
  if (!alive.lock()) co_return;
  m_activeUid = uid;
  m_seenInformational.clear();
  if (m_deps.preferences) {
    const QStringList seen = m_deps.preferences->getStringList(QLatin1String(kSeenKeyPrefix) + uid)
                                 .value_or(QStringList());
    m_seenInformational = QSet<QString>(seen.begin(), seen.end());
  }
  const Query rooms = m_deps.store->collection(QStringLiteral("rooms"))
                          .where(QStringLiteral("participants"), FilterOp::ArrayContains, uid)
                          .where(QStringLiteral("last_message_id"), {.isNull = false});
  m_rooms = rooms.snapshots(
      [this](const QuerySnapshot& snapshot) {
        spawn(evaluate(roomsOf(snapshot), false), QStringLiteral("badge rooms"));
      },
      [](const Error& error) {
        logBadge(QStringLiteral("AppIconBadgeService rooms listen error: ") + error.message());
      });
  bindInbox(uid);
  auto refreshing = refresh(true);
  co_await std::move(refreshing);
}

QCoro::Task<> AppIconBadgeService::stop(bool clearBadge) {
  m_rooms.cancel();
  m_connects.cancel();
  m_joins.cancel();
  m_informationalSub.cancel();
  m_publishTimer.cancel();
  const QString uid = std::exchange(m_activeUid, {});
  ++m_generation;
  for (QSet<QString>* set :
       {&m_pendingConnect, &m_pendingJoin, &m_informational, &m_seenInformational, &m_unreadDirect,
        &m_unreadGroup, &m_inboxPending})
    set->clear();
  m_optimisticRead.clear();
  m_lastMessageIds.clear();
  if (m_deps.publishFlags) m_deps.publishFlags(false, false);
  emit totalChanged();
  if (!clearBadge) co_return;
  if (m_deps.setLauncherCount) m_deps.setLauncherCount(0);
  if (!uid.isEmpty()) {
    auto storing = persist(uid, 0);
    co_await std::move(storing);
  }
}

QCoro::Task<> AppIconBadgeService::refresh(bool forceBadge) {
  if (m_activeUid.isEmpty() || !m_deps.store) co_return;
  const std::weak_ptr<bool> alive = m_alive;
  try {
    auto reading = m_deps.store->collection(QStringLiteral("rooms"))
                       .where(QStringLiteral("participants"), FilterOp::ArrayContains, m_activeUid)
                       .where(QStringLiteral("last_message_id"), {.isNull = false})
                       .get();
    const QuerySnapshot snapshot = co_await std::move(reading);
    if (!alive.lock()) co_return;  // the service went while the rooms were read
    auto evaluating = evaluate(roomsOf(snapshot), forceBadge);
    co_await std::move(evaluating);
  } catch (...) {
    if (!alive.lock()) co_return;
    logBadge(QStringLiteral("AppIconBadgeService refresh rooms failed: ") +
             describeException(std::current_exception()));
    sync(forceBadge);
  }
}

QCoro::Task<AppIconBadgeService::RoomVerdict> AppIconBadgeService::evaluateRoom(
    std::shared_ptr<platform::store::DocumentStore> store, models::Room room, QString uid) {
  const QString id = room.id.value_or(QString());
  const auto roomDoc = store->collection(QStringLiteral("rooms")).doc(id);
  auto readingSetting = roomDoc.collection(QStringLiteral("settings")).doc(uid).get();
  const DocumentSnapshot settingDoc = co_await std::move(readingSetting);
  std::optional<models::ChatSetting> setting;
  if (settingDoc.exists()) setting = models::fromFirestore<models::ChatSetting>(settingDoc);
  std::optional<models::Message> last;
  if (!(setting && (setting->markedUnread || setting->isMuted()))) {
    auto readingLast =
        roomDoc.collection(QStringLiteral("messages")).doc(*room.lastMessageId).get();
    const DocumentSnapshot lastDoc = co_await std::move(readingLast);
    if (lastDoc.exists()) last = models::fromFirestore<models::Message>(lastDoc);
  }
  co_return RoomVerdict{roomState(room, setting, last, uid), setting && setting->markedUnread};
}

QCoro::Task<> AppIconBadgeService::evaluate(QList<models::Room> rooms, bool force) {
  const QString uid = m_activeUid;
  if (uid.isEmpty()) co_return;
  const quint64 generation = ++m_generation;
  const std::weak_ptr<bool> alive = m_alive;
  const auto store = m_deps.store;
  QSet<QString> direct;
  QSet<QString> group;
  QSet<QString> readNow;
  QSet<QString> markedNow;
  QHash<QString, QString> lastMessageIds;
  // Every room's reads start at once; their answers are then taken in order.
  QList<models::Room> evaluated;
  std::vector<QCoro::Task<RoomVerdict>> verdicts;
  for (const models::Room& room : rooms) {
    const QString id = room.id.value_or(QString());
    if (id.isEmpty() || room.lastMessageId.value_or(QString()).isEmpty()) continue;
    lastMessageIds.insert(id, *room.lastMessageId);
    evaluated.append(room);
  }
  for (const models::Room& room : std::as_const(evaluated))
    verdicts.push_back(evaluateRoom(store, room, uid));
  for (qsizetype i = 0; i < evaluated.size(); ++i) {
    const models::Room& room = evaluated[i];
    const QString id = *room.id;
    try {
      const RoomVerdict verdict = co_await std::move(verdicts[size_t(i)]);
      if (verdict.state == RoomState::Read) readNow.insert(id);
      if (verdict.state != RoomState::Unread) continue;
      if (verdict.marked) markedNow.insert(id);
      (room.isActivityChat() || room.isPresenceChat() ? group : direct).insert(id);
    } catch (...) {
      logBadge(QStringLiteral("AppIconBadgeService room %1: %2")
                   .arg(id, describeException(std::current_exception())));
    }
  }
  if (!alive.lock()) co_return;
  if (generation != m_generation || uid != m_activeUid) co_return;
  // An optimistic read holds until the room's own data shows it read (or marked unread again),
  // and only for the message that was last when the member read: the room's read time may not be
  // stored yet, and no room snapshot follows its storing, so a newer message must count anyway.
  for (auto it = m_optimisticRead.begin(); it != m_optimisticRead.end();) {
    const QString& id = it.key();
    const auto last = lastMessageIds.constFind(id);
    if (it->isEmpty() && last != lastMessageIds.constEnd()) *it = *last;
    const bool newerMessage = last != lastMessageIds.constEnd() && *last != *it;
    if (readNow.contains(id) || markedNow.contains(id) || newerMessage) {
      it = m_optimisticRead.erase(it);
      continue;
    }
    direct.remove(id);
    group.remove(id);
    ++it;
  }
  m_lastMessageIds = lastMessageIds;
  m_unreadDirect = direct;
  m_unreadGroup = group;
  sync(force);
}

void AppIconBadgeService::bindInbox(const QString& uid) {
  const auto notifications = m_deps.store->collection(QStringLiteral("notifications"));
  const auto pending = [&](const char* type, QSet<QString>* target, const char* name) {
    return notifications.whereEqualTo(QStringLiteral("receiver_uid"), uid)
        .whereEqualTo(QStringLiteral("type"), QString::fromLatin1(type))
        .where(QStringLiteral("reacted_at"), {.isNull = true})
        .snapshots(
            [this, target](const QuerySnapshot& snapshot) {
              *target = idsOf(snapshot);
              schedulePublish();
            },
            [name](const Error& error) {
              logBadge(QStringLiteral("AppIconBadgeService inbox pending %1 error: %2")
                           .arg(QString::fromLatin1(name), error.message()));
            });
  };
  m_connects = pending("connect", &m_pendingConnect, "connect");
  m_joins = pending("joinRequest", &m_pendingJoin, "join");
  m_informationalSub =
      notifications.whereEqualTo(QStringLiteral("receiver_uid"), uid)
          .orderBy(QStringLiteral("created_at"), true)
          .limit(kInformationalLimit)
          .snapshots(
              [this](const QuerySnapshot& snapshot) {
                m_informational.clear();
                for (const DocumentSnapshot& document : snapshot.docs()) {
                  if (isDisplayableInformational(document.data()))
                    m_informational.insert(document.id());
                }
                schedulePublish();
              },
              [](const Error& error) {
                logBadge(QStringLiteral("AppIconBadgeService inbox info listen error: ") +
                         error.message());
              });
}

void AppIconBadgeService::schedulePublish() {
  m_publishTimer.cancel();
  m_publishTimer = clock().singleShot(kPublishDelay, [this] { publishInboxCountNow(); });
}

void AppIconBadgeService::publishInboxCountNow() {
  m_publishTimer.cancel();
  QSet<QString> pending = m_pendingConnect | m_pendingJoin;
  for (const QString& id : std::as_const(m_informational)) {
    if (!m_seenInformational.contains(id)) pending.insert(id);
  }
  m_inboxPending = pending;
  sync(true);
}

void AppIconBadgeService::lifecycleChanged(bool active) {
  if (active) {
    spawn(refresh(true), QStringLiteral("badge resume"));
    return;
  }
  if (!m_activeUid.isEmpty()) sync(true);
}

void AppIconBadgeService::markInboxSeen() {
  if (m_activeUid.isEmpty()) return;
  // Only the items that can still count are kept, so the list stays as small as the inbox query.
  m_seenInformational = m_informational;
  saveSeen();
  publishInboxCountNow();
}

void AppIconBadgeService::saveSeen() {
  if (!m_deps.preferences || m_activeUid.isEmpty()) return;
  QStringList seen(m_seenInformational.begin(), m_seenInformational.end());
  seen.sort();
  if (!m_deps.preferences->setStringList(QLatin1String(kSeenKeyPrefix) + m_activeUid, seen))
    logBadge(QStringLiteral("AppIconBadgeService save seen notices failed"));
}

void AppIconBadgeService::markRoomRead(const QString& roomId) {
  const QString id = roomId.trimmed();
  if (id.isEmpty()) return;
  m_optimisticRead.insert(id, m_lastMessageIds.value(id));
  m_unreadDirect.remove(id);
  m_unreadGroup.remove(id);
  sync(true);
}

void AppIconBadgeService::markRoomUnread(const QString& roomId, bool activityOrVenue) {
  const QString id = roomId.trimmed();
  if (id.isEmpty()) return;
  m_optimisticRead.remove(id);
  (activityOrVenue ? m_unreadGroup : m_unreadDirect).insert(id);
  sync(true);
}

void AppIconBadgeService::sync(bool force) {
  if (m_deps.publishFlags)
    m_deps.publishFlags(!m_unreadDirect.isEmpty() || !m_unreadGroup.isEmpty(),
                        !m_inboxPending.isEmpty());
  emit totalChanged();
  const int total = totalUnread();
  if (!force && m_lastApplied == total) return;
  m_lastApplied = total;
  if (m_deps.setLauncherCount) m_deps.setLauncherCount(total);
  spawn(persist(m_activeUid, total), QStringLiteral("badge count"));
}

QCoro::Task<> AppIconBadgeService::persist(QString uid, int count) {
  if (uid.isEmpty() || !m_deps.store) co_return;
  try {
    auto writing =
        m_deps.store->collection(QStringLiteral("secrets"))
            .doc(uid)
            .set({{QStringLiteral("app_icon_badge_count"), qint64(count)}}, SetOptions::merged());
    co_await std::move(writing);
  } catch (...) {
    logBadge(QStringLiteral("AppIconBadgeService persist badge failed: ") +
             describeException(std::current_exception()));
  }
}

}  // namespace mrv
