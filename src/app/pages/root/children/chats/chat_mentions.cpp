#include "chat_mentions.h"

#include <QDateTime>
#include <QDebug>
#include <QVariantMap>

#include "app/i18n/translator.h"
#include "app/models/room.h"
#include "app/utils/relative_time.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "engine/error.h"
#include "platform/store/document_store.h"

namespace mrv {

using platform::store::DocumentSnapshot;
using platform::store::MapValue;
using platform::store::QuerySnapshot;
using platform::store::Value;

namespace {

// A stored value in its plain text form; none when absent or null.
std::optional<QString> textOf(const MapValue& data, const char* key) {
  const Value* value = data.find(QString::fromLatin1(key));
  if (!value || value->isNull()) return std::nullopt;
  if (value->isString()) return value->toString();
  if (value->isInteger()) return QString::number(value->toInt());
  if (value->isDouble()) return QString::number(value->toDouble());
  if (value->isBool()) return value->toBool() ? QStringLiteral("true") : QStringLiteral("false");
  return std::nullopt;
}

// A database timestamp, or an ISO-8601 text; anything else has no time.
std::optional<qint64> createdAtOf(const MapValue& data) {
  const Value* value = data.find(QStringLiteral("created_at"));
  if (!value) return std::nullopt;
  if (value->isTimestamp()) return value->toTimestamp().toMicros();
  if (value->isString()) {
    const QDateTime at = QDateTime::fromString(value->toString(), Qt::ISODateWithMs);
    if (at.isValid()) return at.toMSecsSinceEpoch() * 1000;
  }
  return std::nullopt;
}

bool hasLegacyPrefix(const QString& text) {
  for (const char* prefix : {"回复了你：", "提到了你：", "@所有人："}) {
    if (text.contains(QString::fromUtf8(prefix))) return true;
  }
  return false;
}

// Where a room and a venue keep their names, in order of preference.
constexpr const char* kRoomNameKeys[] = {"title", "name", "activity_name", "presence_name"};
constexpr const char* kVenueNameKeys[] = {"display_name", "displayName"};

template <std::size_t N>
QString firstNonEmpty(const MapValue& data, const char* const (&keys)[N]) {
  for (const char* key : keys) {
    const auto text = textOf(data, key);
    if (text && !text->isEmpty()) return *text;
  }
  return {};
}

}  // namespace

MentionEntry MentionEntry::fromDocument(const DocumentSnapshot& document) {
  const MapValue& data = document.data();
  MentionEntry entry;
  entry.itemId = document.id();
  entry.messageId = textOf(data, "message_id").value_or(document.id());
  entry.roomId = textOf(data, "room_id").value_or(QString());
  entry.kind = textOf(data, "kind").value_or(QStringLiteral("mention"));
  entry.senderUsername = textOf(data, "sender_username").value_or(QString());
  entry.body = textOf(data, "body").value_or(QString());
  entry.bodyText = textOf(data, "body_text");
  entry.createdAtMicros = createdAtOf(data);
  const Value* read = data.find(QStringLiteral("read"));
  entry.read = read && read->isBool() && read->toBool();
  return entry;
}

bool MentionEntry::isReply() const {
  return kind == QLatin1String("reply") || kind == QLatin1String("reply_to") ||
         kind == QLatin1String("replied");
}

bool MentionEntry::isBroadcast() const {
  return kind == QLatin1String("all") || kind == QLatin1String("mention_all") ||
         kind == QLatin1String("broadcast") || kind == QLatin1String("at_all");
}

QString MentionEntry::kindLabel() const {
  if (isReply()) return mrv::tr(QStringLiteral("chatMentionKindReply"));
  if (isBroadcast()) return mrv::tr(QStringLiteral("chatMentionKindAll"));
  return mrv::tr(QStringLiteral("chatMentionKindMention"));
}

QString MentionEntry::localizedBody() const {
  QString text = bodyText.value_or(QString()).trimmed();
  if (text.isEmpty()) {
    if (hasLegacyPrefix(body)) return body;
    text = body;
  }
  QString sender = senderUsername.trimmed();
  if (sender.isEmpty()) sender = mrv::tr(QStringLiteral("chatMentionSomeoneFallback"));
  const QString key = isReply()       ? QStringLiteral("chatPushReplyTemplate")
                      : isBroadcast() ? QStringLiteral("chatPushBroadcastTemplate")
                                      : QStringLiteral("chatPushMentionTemplate");
  return mrv::tr(key, {sender, text});
}

ChatMentions::ChatMentions(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)) {}

ChatMentions::~ChatMentions() {
  *m_alive = false;
}

void ChatMentions::start() {
  if (!m_deps.store || !m_deps.uid || m_deps.uid->isEmpty()) return;
  try {
    const auto items = m_deps.store->collection(QStringLiteral("user_mentions"))
                           .doc(*m_deps.uid)
                           .collection(QStringLiteral("items"));
    m_newest = items.orderBy(QStringLiteral("created_at"), true)
                   .limit(kNewestShown)
                   .snapshots(
                       [this](const QuerySnapshot& snapshot) {
                         QList<MentionEntry> entries;
                         for (const DocumentSnapshot& document : snapshot.docs()) {
                           try {
                             entries.append(MentionEntry::fromDocument(document));
                           } catch (const Error&) {
                             // An item that cannot be read is left out.
                           }
                         }
                         m_entries = std::move(entries);
                         m_loaded = true;
                         m_errorText.clear();
                         emit entriesChanged();
                       },
                       [this](const Error& error) {
                         qDebug().noquote() << "mentions stream:" << error.message();
                         m_loaded = true;
                         m_errorText = error.message();
                         emit entriesChanged();
                       });
    m_unread = items.whereEqualTo(QStringLiteral("read"), false)
                   .snapshots(
                       [this](const QuerySnapshot& snapshot) {
                         QHash<QString, int> byRoom;
                         int total = 0;
                         for (const DocumentSnapshot& document : snapshot.docs()) {
                           const QString room =
                               textOf(document.data(), "room_id").value_or(QString());
                           if (room.isEmpty()) continue;
                           ++byRoom[room];
                           ++total;
                         }
                         m_unreadByRoom = std::move(byRoom);
                         m_unreadCount = total;
                         emit unreadChanged();
                       },
                       [](const Error& error) {
                         qDebug().noquote() << "mention unread stream:" << error.message();
                       });
  } catch (const Error& error) {
    qDebug().noquote() << "listen mentions:" << error.message();
  }
}

void ChatMentions::stop() {
  m_newest.cancel();
  m_unread.cancel();
}

QVariantList ChatMentions::entries() const {
  QVariantList out;
  const QString locale = Translator::instance().locale().get().name();
  const qint64 now = clock().nowMicros();
  for (const MentionEntry& entry : m_entries) {
    const QString body = entry.localizedBody();
    QString sender = entry.senderUsername;
    if (sender.isEmpty()) sender = mrv::tr(QStringLiteral("chatMentionSomeoneFallback"));
    out.append(QVariantMap{
        {QStringLiteral("itemId"), entry.itemId},
        {QStringLiteral("sender"), sender},
        {QStringLiteral("kindLabel"), entry.kindLabel()},
        {QStringLiteral("place"), roomNameFor(entry).value_or(body)},
        {QStringLiteral("body"), body},
        {QStringLiteral("time"),
         entry.createdAtMicros ? relativeTimeText(*entry.createdAtMicros, now, locale) : QString()},
        {QStringLiteral("read"), entry.read},
    });
  }
  return out;
}

std::optional<QString> ChatMentions::roomNameFor(const MentionEntry& entry) const {
  const QString name = m_roomNames.value(entry.roomId);
  if (name.isEmpty()) return std::nullopt;
  return name;
}

void ChatMentions::resolveRoomNames() {
  spawn(resolveRoomNamesTask(m_entries), QStringLiteral("mention room names"));
}

QCoro::Task<> ChatMentions::resolveRoomNamesTask(QList<MentionEntry> entries) {
  const std::weak_ptr<bool> alive = m_alive;
  for (const MentionEntry& entry : entries) {
    if (entry.roomId.isEmpty() || m_roomNames.contains(entry.roomId)) continue;
    auto naming = roomName(entry.roomId);
    const QString name = co_await std::move(naming);
    if (alive.expired()) co_return;
    m_roomNames.insert(entry.roomId, name);
    emit entriesChanged();
  }
}

QCoro::Task<QString> ChatMentions::roomName(QString roomId) {
  if (!m_deps.store) co_return QString();
  const auto store = m_deps.store;
  try {
    auto reading = store->collection(QStringLiteral("rooms")).doc(roomId).get();
    const DocumentSnapshot room = co_await std::move(reading);
    if (!room.exists()) co_return QString();
    QString name = firstNonEmpty(room.data(), kRoomNameKeys);
    const QString activityId = textOf(room.data(), "activity_id").value_or(QString());
    if (name.isEmpty() && !activityId.isEmpty()) {
      auto activity = store->collection(QStringLiteral("activities")).doc(activityId).get();
      name = textOf((co_await std::move(activity)).data(), "name").value_or(QString());
    }
    const QString venueId = textOf(room.data(), "presence_id").value_or(QString());
    if (name.isEmpty() && !venueId.isEmpty()) {
      auto venue = store->collection(QStringLiteral("commercial_presences")).doc(venueId).get();
      name = firstNonEmpty((co_await std::move(venue)).data(), kVenueNameKeys);
    }
    co_return name;
  } catch (const Error&) {
    co_return QString();
  }
}

void ChatMentions::open(int index) {
  if (index < 0 || index >= m_entries.size()) return;
  spawn(openEntry(m_entries[index]), QStringLiteral("open mention entry"));
}

QCoro::Task<> ChatMentions::openEntry(MentionEntry entry) {
  if (!m_deps.store || !m_deps.uid || m_deps.uid->isEmpty()) co_return;
  const auto store = m_deps.store;
  const auto openRoom = m_deps.openRoom;
  const auto items = store->collection(QStringLiteral("user_mentions"))
                         .doc(*m_deps.uid)
                         .collection(QStringLiteral("items"));
  try {
    auto marking = items.doc(entry.messageId).update({{QStringLiteral("read"), true}});
    co_await std::move(marking);
  } catch (const Error&) {
    // The room opens all the same.
  }
  if (entry.roomId.isEmpty()) co_return;
  try {
    auto reading = store->collection(QStringLiteral("rooms")).doc(entry.roomId).get();
    const DocumentSnapshot room = co_await std::move(reading);
    if (!room.exists()) co_return;
    auto record = models::fromFirestore<models::Room>(room);
    record.id = entry.roomId;
    if (openRoom) {
      auto opening = openRoom(std::move(record), entry.messageId);
      co_await std::move(opening);
    }
  } catch (const Error& error) {
    qDebug().noquote() << "open mention entry:" << error.message();
  }
}

}  // namespace mrv
