#include "chat_list_model.h"

#include <QDebug>

#include "app/models/activity.h"
#include "engine/clock.h"
#include "engine/error.h"
#include "platform/store/document_store.h"

namespace mrv {

using platform::store::DateTime;
using platform::store::DocumentSnapshot;
using platform::store::FilterOp;
using platform::store::MapValue;
using platform::store::QuerySnapshot;

namespace {

QString firstText(const MapValue& data, const char* key) {
  const auto list = data.value(QString::fromLatin1(key)).toArray();
  return list.isEmpty() ? QString() : list.front().toString().trimmed();
}

}  // namespace

struct ChatListModel::Entry {
  models::Room room;
  std::optional<models::ChatSetting> setting;
  std::optional<models::Message> last;
  bool lastMissing = false;
  bool subjectRead = false;
  bool subjectMissing = false;
  QString title;
  QString photoUrl;
  QString iconTag;
  bool ended = false;
  bool host = false;
  std::optional<DateTime> localPin;  // a pin or unpin of this device not yet stored
  bool pinChanged = false;
  std::optional<bool> localMarked;
  std::optional<DateTime> localReadAt;
  QString watchedMessageId;
  Subscription settingSub;
  Subscription lastSub;

  QString kind() const {
    if (room.isPresenceChat()) return QStringLiteral("venue");
    if (room.isActivityChat()) return QStringLiteral("activity");
    return QStringLiteral("direct");
  }
  std::optional<DateTime> pinnedAt() const {
    if (pinChanged) return localPin;
    return setting ? setting->pinnedAt : std::nullopt;
  }
  bool markedUnread() const {
    if (localMarked) return *localMarked;
    return setting && setting->markedUnread;
  }
  std::optional<DateTime> readAt() const {
    if (localReadAt) return localReadAt;
    return setting ? setting->readAt : std::nullopt;
  }
  bool unread(const QString& uid) const {
    return markedUnread() || (last && last->isIncomingUnreadFor(uid, readAt()));
  }
  qint64 activityMicros() const {
    if (room.updatedAt) return room.updatedAt->microsSinceEpoch();
    return room.createdAt.microsSinceEpoch();
  }
};

ChatListModel::ChatListModel(QObject* parent) : QAbstractListModel(parent) {}

ChatListModel::~ChatListModel() {
  *m_alive = false;
}

void ChatListModel::start(std::shared_ptr<platform::store::DocumentStore> store, QString uid) {
  stop();
  m_store = std::move(store);
  m_uid = std::move(uid);
  if (!m_store || m_uid.isEmpty()) {
    m_loaded = true;
    emit loadedChanged();
    return;
  }
  m_rooms = m_store->collection(QStringLiteral("rooms"))
                .where(QStringLiteral("participants"), FilterOp::ArrayContains, m_uid)
                .where(QStringLiteral("last_message_id"), {.isNull = false})
                .snapshots(
                    [this](const QuerySnapshot& snapshot) {
                      QList<models::Room> rooms;
                      rooms.reserve(snapshot.size());
                      for (const DocumentSnapshot& document : snapshot.docs()) {
                        try {
                          rooms.append(models::fromFirestore<models::Room>(document));
                        } catch (const Error& error) {
                          qDebug().noquote()
                              << "chats list: room" << document.id() << error.message();
                        }
                      }
                      applyRooms(rooms);
                      if (!std::exchange(m_loaded, true)) emit loadedChanged();
                    },
                    [this](const Error& error) {
                      m_errorText = error.message();
                      m_loaded = true;
                      emit loadedChanged();
                    });
}

void ChatListModel::stop() {
  m_rooms.cancel();
  if (!m_rows.isEmpty()) {
    beginRemoveRows({}, 0, int(m_rows.size()) - 1);
    m_rows.clear();
    endRemoveRows();
    emit countChanged();
  }
  m_entries.clear();
  m_loaded = false;
  m_errorText.clear();
}

void ChatListModel::applyRooms(const QList<models::Room>& rooms) {
  QSet<QString> present;
  for (const models::Room& room : rooms) {
    const QString id = room.id.value_or(QString());
    if (id.isEmpty()) continue;
    present.insert(id);
    auto& slot = m_entries[id];
    if (!slot) {
      slot = std::make_shared<Entry>();
      slot->room = room;
      watch(*slot);
      readSubject(id);
    } else {
      slot->room = room;
      if (slot->watchedMessageId != room.lastMessageId.value_or(QString())) watch(*slot);
    }
    place(id);
  }
  const QList<QString> known = m_entries.keys();
  for (const QString& id : known) {
    if (present.contains(id)) continue;
    m_entries.remove(id);
    place(id);
  }
  reportUnread();
}

void ChatListModel::watch(Entry& entry) {
  const QString roomId = entry.room.id.value_or(QString());
  const auto roomDoc = m_store->collection(QStringLiteral("rooms")).doc(roomId);
  if (!entry.settingSub.isActive()) {
    entry.settingSub =
        roomDoc.collection(QStringLiteral("settings"))
            .doc(m_uid)
            .snapshots(
                [this, roomId](const DocumentSnapshot& document) {
                  const auto it = m_entries.constFind(roomId);
                  if (it == m_entries.cend()) return;
                  Entry& e = **it;
                  e.setting =
                      document.exists()
                          ? std::optional(models::fromFirestore<models::ChatSetting>(document))
                          : std::nullopt;
                  // The store has this device's changes now.
                  e.pinChanged = false;
                  e.localMarked.reset();
                  e.localReadAt.reset();
                  place(roomId);
                  reportUnread();
                },
                [this, roomId](const Error&) {
                  // A setting that cannot be read counts as none.
                  const auto it = m_entries.constFind(roomId);
                  if (it != m_entries.cend()) (*it)->setting.reset();
                });
  }
  const QString messageId = entry.room.lastMessageId.value_or(QString());
  entry.watchedMessageId = messageId;
  entry.lastSub.cancel();
  if (messageId.isEmpty()) return;
  entry.lastSub =
      roomDoc.collection(QStringLiteral("messages"))
          .doc(messageId)
          .snapshots(
              [this, roomId](const DocumentSnapshot& document) {
                const auto it = m_entries.constFind(roomId);
                if (it == m_entries.cend()) return;
                Entry& e = **it;
                e.lastMissing = !document.exists();
                e.last = document.exists()
                             ? std::optional(models::fromFirestore<models::Message>(document))
                             : std::nullopt;
                place(roomId);
                reportUnread();
              },
              [this, roomId](const Error&) {
                const auto it = m_entries.constFind(roomId);
                if (it == m_entries.cend()) return;
                (*it)->lastMissing = true;
                place(roomId);
              });
}

void ChatListModel::readSubject(const QString& roomId) {
  const auto it = m_entries.constFind(roomId);
  if (it == m_entries.cend()) return;
  const Entry& entry = **it;
  QString path;
  if (entry.room.isPresenceChat()) {
    path = QStringLiteral("commercial_presences/") +
           entry.room.resolvedPresenceId().value_or(QString());
  } else if (entry.room.isActivityChat()) {
    path = QStringLiteral("activities/") + entry.room.activityId.value_or(QString());
  } else {
    QString peer;
    for (const QString& uid : entry.room.participants) {
      if (uid != m_uid) {
        peer = uid;
        break;
      }
    }
    if (peer.isEmpty()) {
      (*it)->subjectMissing = true;
      return;
    }
    path = QStringLiteral("users/") + peer;
  }
  const std::weak_ptr<bool> alive = m_alive;
  auto read = [](std::shared_ptr<platform::store::DocumentStore> store,
                 QString path) -> QCoro::Task<DocumentSnapshot> {
    auto getting = store->doc(path).get();
    co_return co_await std::move(getting);
  };
  auto reading = read(m_store, path);
  reading.then(
      [this, alive, roomId, path](const DocumentSnapshot& document) {
        if (!alive.lock()) return;
        const auto found = m_entries.constFind(roomId);
        if (found == m_entries.cend()) return;
        Entry& e = **found;
        e.subjectRead = true;
        e.subjectMissing = !document.exists();
        const MapValue& data = document.data();
        if (path.startsWith(QLatin1String("users/"))) {
          e.title = data.value(QStringLiteral("username")).toString();
          e.photoUrl = firstText(data, "photos");
        } else if (path.startsWith(QLatin1String("activities/"))) {
          e.title = data.value(QStringLiteral("name")).toString();
          e.iconTag = firstText(data, "icons");
          if (e.iconTag.isEmpty()) e.iconTag = QStringLiteral("Outdoor");
          e.host = data.value(QStringLiteral("uid")).toString() == m_uid;
          const auto* start = data.find(QStringLiteral("started_at"));
          const qint64 duration = data.value(QStringLiteral("duration")).toInt(0);
          e.ended = data.value(QStringLiteral("state")).toString() == QLatin1String("finished") ||
                    (start && start->isTimestamp() && duration > 0 &&
                     start->toTimestamp().toMicros() + duration * 1'000'000 < clock().nowMicros());
        } else {
          e.title = data.value(QStringLiteral("name")).toString();
          e.photoUrl = data.value(QStringLiteral("logo_url")).toString();
        }
        place(roomId);
      },
      [this, alive, roomId](const std::exception&) {
        if (!alive.lock()) return;
        const auto found = m_entries.constFind(roomId);
        if (found == m_entries.cend()) return;
        (*found)->subjectRead = true;
        (*found)->subjectMissing = true;
        place(roomId);
      });
}

bool ChatListModel::isVisible(const Entry& entry) const {
  const QString id = entry.room.id.value_or(QString());
  if (m_hidden.contains(id) || entry.room.intent == models::RoomIntent::makeFriends) return false;
  if (entry.lastMissing || entry.subjectMissing) return false;
  // A room the member blocked stays away, whatever is written in it later.
  if (entry.setting && entry.setting->blockedAt) return false;
  if (entry.setting && entry.setting->hiddenAt && entry.room.updatedAt &&
      entry.room.updatedAt->isBefore(*entry.setting->hiddenAt))
    return false;
  return true;
}

bool ChatListModel::before(const Entry& a, const Entry& b) const {
  const auto pa = a.pinnedAt();
  const auto pb = b.pinnedAt();
  if (pa && pb) {
    if (!pa->isSameInstant(*pb)) return pa->isAfter(*pb);
  } else if (pa || pb) {
    return bool(pa);
  }
  if (a.activityMicros() != b.activityMicros()) return a.activityMicros() > b.activityMicros();
  // Equal keys keep one stable order.
  return a.room.id.value_or(QString()) < b.room.id.value_or(QString());
}

void ChatListModel::place(const QString& roomId) {
  const qsizetype current = m_rows.indexOf(roomId);
  const auto it = m_entries.constFind(roomId);
  const bool visible = it != m_entries.cend() && isVisible(**it);
  if (!visible) {
    if (current >= 0) {
      beginRemoveRows({}, int(current), int(current));
      m_rows.removeAt(current);
      endRemoveRows();
      emit countChanged();
    }
    return;
  }
  const Entry& entry = **it;
  // Where the row belongs among the others (which stay in order).
  int target = 0;
  for (int row = 0; row < m_rows.size(); ++row) {
    if (row == current) continue;
    if (before(*m_entries.value(m_rows[row]), entry)) ++target;
  }
  if (current < 0) {
    beginInsertRows({}, target, target);
    m_rows.insert(target, roomId);
    endInsertRows();
    emit countChanged();
    return;
  }
  if (target != current) {
    const int destination = target > current ? target + 1 : target;
    beginMoveRows({}, int(current), int(current), {}, destination);
    m_rows.move(current, target);
    endMoveRows();
  }
  const QModelIndex changed = index(target);
  emit dataChanged(changed, changed);
}

int ChatListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ChatListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_rows.size()) return {};
  const QString& id = m_rows[index.row()];
  const Entry& e = *m_entries.value(id);
  switch (role) {
    case RoomIdRole:
      return id;
    case KindRole:
      return e.kind();
    case TitleRole:
      return e.title;
    case PhotoUrlRole:
      return e.photoUrl;
    case IconTagRole:
      return e.iconTag;
    case PreviewRole:
      return e.last ? e.last->inShort() : QString();
    case TimeMicrosRole:
      return e.last && e.last->createdAt ? QVariant(e.last->createdAt->microsSinceEpoch())
                                         : QVariant();
    case UnreadRole:
      return e.unread(m_uid);
    case PinnedRole:
      return e.pinnedAt().has_value();
    case MarkedUnreadRole:
      return e.markedUnread();
    case MentionCountRole:
      return m_mentions.value(id);
    case EndedRole:
      return e.ended;
    case HostRole:
      return e.host;
    default:
      return {};
  }
}

QHash<int, QByteArray> ChatListModel::roleNames() const {
  return {{RoomIdRole, "roomId"},
          {KindRole, "kind"},
          {TitleRole, "title"},
          {PhotoUrlRole, "photoUrl"},
          {IconTagRole, "iconTag"},
          {PreviewRole, "preview"},
          {TimeMicrosRole, "timeMicros"},
          {UnreadRole, "unread"},
          {PinnedRole, "pinned"},
          {MarkedUnreadRole, "markedUnread"},
          {MentionCountRole, "mentionCount"},
          {EndedRole, "ended"},
          {HostRole, "host"}};
}

QString ChatListModel::roomIdAt(int row) const {
  return row >= 0 && row < m_rows.size() ? m_rows[row] : QString();
}

std::optional<models::Room> ChatListModel::room(const QString& roomId) const {
  const auto it = m_entries.constFind(roomId);
  if (it == m_entries.cend()) return std::nullopt;
  return (*it)->room;
}

std::optional<models::ChatSetting> ChatListModel::setting(const QString& roomId) const {
  const auto it = m_entries.constFind(roomId);
  if (it == m_entries.cend()) return std::nullopt;
  return (*it)->setting;
}

void ChatListModel::setPinnedLocally(const QString& roomId,
                                     std::optional<platform::store::DateTime> pinnedAt) {
  const auto it = m_entries.constFind(roomId);
  if (it == m_entries.cend()) return;
  (*it)->localPin = pinnedAt;
  (*it)->pinChanged = true;
  place(roomId);
}

void ChatListModel::setMarkedUnreadLocally(const QString& roomId, bool marked) {
  const auto it = m_entries.constFind(roomId);
  if (it == m_entries.cend()) return;
  (*it)->localMarked = marked;
  if (!marked) (*it)->localReadAt = DateTime::now(true);
  place(roomId);
  reportUnread();
}

void ChatListModel::setHidden(const QString& roomId, bool hidden) {
  if (hidden)
    m_hidden.insert(roomId);
  else
    m_hidden.remove(roomId);
  place(roomId);
}

void ChatListModel::setMentionCounts(const QHash<QString, int>& counts) {
  m_mentions = counts;
  if (!m_rows.isEmpty())
    emit dataChanged(index(0), index(int(m_rows.size()) - 1), {MentionCountRole});
}

void ChatListModel::reportUnread() {
  bool direct = false;
  bool group = false;
  for (int row = 0; row < m_rows.size(); ++row) {
    const Entry& entry = *m_entries.value(m_rows[row]);
    if (entry.unread(m_uid)) (entry.kind() == QLatin1String("direct") ? direct : group) = true;
  }
  emit unreadChanged(direct, group);
}

}  // namespace mrv
