#include "chat_list_model.h"

#include <QDebug>

#include "app/models/activity.h"
#include "app/services/venue_cache.h"
#include "app/utils/mention_isolation.h"
#include "engine/clock.h"
#include "engine/error.h"
#include "platform/store/document_store.h"

namespace mrv {

using platform::store::DateTime;
using platform::store::DocumentChange;
using platform::store::DocumentSnapshot;
using platform::store::FilterOp;
using platform::store::MapValue;
using platform::store::QuerySnapshot;

namespace {

// What a row is ordered by: pinned rooms first (the latest pin on top), then the latest activity;
// equal keys keep one stable order by the room's id.
struct SortKey {
  std::optional<DateTime> pinnedAt;
  qint64 activityMicros = 0;
  QString id;
};

bool comesBefore(const SortKey& a, const SortKey& b) {
  if (a.pinnedAt && b.pinnedAt) {
    if (!a.pinnedAt->isSameInstant(*b.pinnedAt)) return a.pinnedAt->isAfter(*b.pinnedAt);
  } else if (a.pinnedAt || b.pinnedAt) {
    return bool(a.pinnedAt);
  }
  if (a.activityMicros != b.activityMicros) return a.activityMicros > b.activityMicros;
  return a.id < b.id;
}

enum class UnreadKind { none, direct, group };

}  // namespace

struct ChatListModel::Entry {
  QString id;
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
  Subscription subjectSub;
  // While shown: the key the row was placed by, which keeps the rows in order even after the
  // room's own key has changed, until it is placed again.
  bool shown = false;
  SortKey placed;
  UnreadKind countedUnread = UnreadKind::none;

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
  SortKey key() const { return {pinnedAt(), activityMicros(), id}; }
};

ChatListModel::ChatListModel(QObject* parent) : LiveListModel(parent) {}

ChatListModel::~ChatListModel() = default;

void ChatListModel::start(std::shared_ptr<platform::store::DocumentStore> store, QString uid) {
  stop();
  listenAs(std::move(store), std::move(uid));
  if (!this->store() || this->uid().isEmpty()) {
    markLoaded();
    return;
  }
  m_rooms = this->store()
                ->collection(QStringLiteral("rooms"))
                .where(QStringLiteral("participants"), FilterOp::ArrayContains, this->uid())
                .where(QStringLiteral("last_message_id"), {.isNull = false})
                .snapshots(
                    [this](const QuerySnapshot& snapshot) {
                      applyChanges(snapshot.docChanges());
                      reportUnread();
                      markLoaded();
                    },
                    [this](const Error& error) { fail(error); });
}

void ChatListModel::stop() {
  m_rooms.cancel();
  if (!m_rows.isEmpty()) dropRows(0, int(m_rows.size()) - 1, [this] { m_rows.clear(); });
  m_entries.clear();
  m_unreadDirect = 0;
  m_unreadGroup = 0;
  forgetLoaded();
}

void ChatListModel::applyChanges(const QList<DocumentChange>& changes) {
  QList<Entry*> fresh;
  for (const DocumentChange& change : changes) {
    const QString id = change.document.id();
    if (change.type == DocumentChange::Type::Removed) {
      leave(id);
      continue;
    }
    models::Room room;
    try {
      room = models::fromFirestore<models::Room>(change.document);
    } catch (const Error& error) {
      qDebug().noquote() << "chats list: room" << id << error.message();
      leave(id);
      continue;
    }
    auto& slot = m_entries[id];
    if (!slot) {
      slot = std::make_shared<Entry>();
      slot->id = id;
      slot->room = std::move(room);
      fresh.append(slot.get());
      continue;
    }
    slot->room = std::move(room);
    if (slot->watchedMessageId != slot->room.lastMessageId.value_or(QString())) watch(*slot);
    place(*slot);
  }
  for (Entry* entry : fresh) readSubject(*entry);
  if (m_rows.isEmpty()) {
    fillEmpty(fresh);
  } else {
    for (Entry* entry : fresh) place(*entry);
  }
  for (Entry* entry : fresh) watch(*entry);
}

void ChatListModel::fillEmpty(const QList<Entry*>& entries) {
  QList<Entry*> rows;
  rows.reserve(entries.size());
  for (Entry* entry : entries) {
    if (!isVisible(*entry)) continue;
    entry->placed = entry->key();
    rows.append(entry);
  }
  if (rows.isEmpty()) return;
  std::sort(rows.begin(), rows.end(),
            [](const Entry* a, const Entry* b) { return comesBefore(a->placed, b->placed); });
  addRows(0, int(rows.size()) - 1, [&] {
    m_rows = std::move(rows);
    for (Entry* entry : std::as_const(m_rows)) entry->shown = true;
  });
  for (Entry* entry : std::as_const(m_rows)) countUnread(*entry);
}

void ChatListModel::leave(const QString& roomId) {
  const std::shared_ptr<Entry> entry = m_entries.take(roomId);
  if (!entry) return;
  const qsizetype row = rowOf(*entry);
  if (row >= 0) dropRows(int(row), int(row), [&] { m_rows.removeAt(row); });
  entry->shown = false;
  countUnread(*entry);
}

void ChatListModel::watch(Entry& entry) {
  const QString roomId = entry.id;
  const auto roomDoc = store()->collection(QStringLiteral("rooms")).doc(roomId);
  if (!entry.settingSub.isActive()) {
    entry.settingSub =
        roomDoc.collection(QStringLiteral("settings"))
            .doc(uid())
            .snapshots(
                [this, roomId](const DocumentSnapshot& document) {
                  const auto it = m_entries.constFind(roomId);
                  if (it == m_entries.cend()) return;
                  Entry& e = **it;
                  // Most rooms have no settings: their first answer changes nothing, and the
                  // row is left as it is (a list of thousands of rooms opens without placing
                  // and redrawing each row once more for it).
                  if (!document.exists() && !e.setting && !e.pinChanged && !e.localMarked &&
                      !e.localReadAt)
                    return;
                  e.setting =
                      document.exists()
                          ? std::optional(models::fromFirestore<models::ChatSetting>(document))
                          : std::nullopt;
                  // The store has this device's changes now.
                  e.pinChanged = false;
                  e.localMarked.reset();
                  e.localReadAt.reset();
                  place(e);
                  reportUnread();
                },
                [this, roomId](const Error&) {
                  // A setting that cannot be read counts as none.
                  const auto it = m_entries.constFind(roomId);
                  if (it == m_entries.cend()) return;
                  (*it)->setting.reset();
                  countUnread(**it);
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
                place(e);
                reportUnread();
              },
              [this, roomId](const Error&) {
                const auto it = m_entries.constFind(roomId);
                if (it == m_entries.cend()) return;
                (*it)->lastMissing = true;
                place(**it);
              });
}

void ChatListModel::readSubject(Entry& entry) {
  const QString roomId = entry.id;
  QString path;
  std::optional<models::Venue> cachedVenue;
  if (entry.room.isPresenceChat()) {
    const QString venueId = entry.room.resolvedPresenceId().value_or(QString());
    if (venueId.isEmpty()) {
      entry.subjectMissing = true;
      return;
    }
    path = QStringLiteral("commercial_presences/") + venueId;
    // The venue as last seen anywhere in this run: shown at once, and kept when its document
    // goes or cannot be read.
    cachedVenue = VenueCache::get(venueId);
    if (cachedVenue) showVenue(entry, *cachedVenue);
  } else if (entry.room.isActivityChat()) {
    path = QStringLiteral("activities/") + entry.room.activityId.value_or(QString());
  } else {
    QString peer;
    for (const QString& member : entry.room.participants) {
      if (member != uid()) {
        peer = member;
        break;
      }
    }
    if (peer.isEmpty()) {
      entry.subjectMissing = true;
      return;
    }
    path = QStringLiteral("users/") + peer;
  }
  // The subject is followed while the room is listed: a rename, a new photo or an activity that
  // ends shows in its row.
  const auto fallBack = [this, roomId, cachedVenue] {
    const auto found = m_entries.constFind(roomId);
    if (found == m_entries.cend()) return;
    Entry& e = **found;
    e.subjectRead = true;
    e.subjectMissing = !cachedVenue;
    if (cachedVenue) showVenue(e, *cachedVenue);
    place(e);
  };
  entry.subjectSub = store()->doc(path).snapshots(
      [this, roomId, path, fallBack](const DocumentSnapshot& document) {
        const auto found = m_entries.constFind(roomId);
        if (found == m_entries.cend()) return;
        Entry& e = **found;
        if (!document.exists()) {
          fallBack();
          return;
        }
        e.subjectRead = true;
        e.subjectMissing = false;
        const MapValue& data = document.data();
        if (path.startsWith(QLatin1String("users/"))) {
          e.title = data.value(QStringLiteral("username")).toString();
          e.photoUrl = firstText(data, "photos");
        } else if (path.startsWith(QLatin1String("activities/"))) {
          e.title = data.value(QStringLiteral("name")).toString();
          e.iconTag = firstText(data, "icons");
          if (e.iconTag.isEmpty()) e.iconTag = QStringLiteral("Outdoor");
          e.host = data.value(QStringLiteral("uid")).toString() == uid();
          const auto* start = data.find(QStringLiteral("started_at"));
          const qint64 duration = data.value(QStringLiteral("duration")).toInt(0);
          e.ended = data.value(QStringLiteral("state")).toString() == QLatin1String("finished") ||
                    (start && start->isTimestamp() && duration > 0 &&
                     start->toTimestamp().toMicros() + duration * 1'000'000 < clock().nowMicros());
        } else {
          showVenue(e, VenueCache::putFromMap(document.id(), data));
        }
        place(e);
      },
      [fallBack](const Error&) { fallBack(); });
}

void ChatListModel::showVenue(Entry& entry, const models::Venue& venue) {
  entry.title = venue.displayName;
  entry.photoUrl = venue.displayLogoUrl();
}

bool ChatListModel::isVisible(const Entry& entry) const {
  if (m_hidden.contains(entry.id) || entry.room.intent == models::RoomIntent::makeFriends)
    return false;
  if (entry.lastMissing || entry.subjectMissing) return false;
  // A room the member blocked stays away, whatever is written in it later.
  if (entry.setting && entry.setting->blockedAt) return false;
  if (entry.setting && entry.setting->hiddenAt && entry.room.updatedAt &&
      entry.room.updatedAt->isBefore(*entry.setting->hiddenAt))
    return false;
  return true;
}

qsizetype ChatListModel::rowOf(const Entry& entry) const {
  if (!entry.shown) return -1;
  const auto at = std::lower_bound(
      m_rows.cbegin(), m_rows.cend(), entry.placed,
      [](const Entry* row, const SortKey& key) { return comesBefore(row->placed, key); });
  Q_ASSERT(at != m_rows.cend() && *at == &entry);
  return at - m_rows.cbegin();
}

void ChatListModel::place(const QString& roomId) {
  const auto it = m_entries.constFind(roomId);
  if (it != m_entries.cend()) place(**it);
}

void ChatListModel::place(Entry& entry) {
  const qsizetype current = rowOf(entry);
  if (!isVisible(entry)) {
    if (current >= 0) dropRows(int(current), int(current), [&] { m_rows.removeAt(current); });
    entry.shown = false;
    countUnread(entry);
    return;
  }
  SortKey key = entry.key();
  // Where the row belongs among the others, which are in order by the keys they were placed by.
  const qsizetype at = std::lower_bound(m_rows.cbegin(), m_rows.cend(), key,
                                        [](const Entry* row, const SortKey& k) {
                                          return comesBefore(row->placed, k);
                                        }) -
                       m_rows.cbegin();
  if (current < 0) {
    addRows(int(at), int(at), [&] {
      m_rows.insert(at, &entry);
      entry.placed = std::move(key);
      entry.shown = true;
    });
    countUnread(entry);
    return;
  }
  // The row itself is among those before `at` when its old key is before the new one.
  const qsizetype target = current < at ? at - 1 : at;
  shiftRow(int(current), int(target), [&] { m_rows.move(current, target); });
  entry.placed = std::move(key);
  rowChanged(int(target));
  countUnread(entry);
}

int ChatListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ChatListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_rows.size()) return {};
  const Entry& e = *m_rows[index.row()];
  const QString& id = e.id;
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
      return e.last ? withIsolatedMentions(e.last->inShort()) : QString();
    case TimeMicrosRole:
      return e.last && e.last->createdAt ? QVariant(e.last->createdAt->microsSinceEpoch())
                                         : QVariant();
    case UnreadRole:
      return e.unread(uid());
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
  return row >= 0 && row < m_rows.size() ? m_rows[row]->id : QString();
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
  allRowsChanged({MentionCountRole});
}

void ChatListModel::countUnread(Entry& entry) {
  UnreadKind now = UnreadKind::none;
  if (entry.shown && entry.unread(uid()))
    now = entry.kind() == QLatin1String("direct") ? UnreadKind::direct : UnreadKind::group;
  if (now == entry.countedUnread) return;
  const auto counter = [this](UnreadKind kind) -> int* {
    if (kind == UnreadKind::direct) return &m_unreadDirect;
    if (kind == UnreadKind::group) return &m_unreadGroup;
    return nullptr;
  };
  if (int* was = counter(entry.countedUnread)) --*was;
  if (int* is = counter(now)) ++*is;
  entry.countedUnread = now;
}

void ChatListModel::reportUnread() {
  emit unreadChanged(m_unreadDirect > 0, m_unreadGroup > 0);
}

}  // namespace mrv
