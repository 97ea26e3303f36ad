#include "chat_room_timeline.h"

#include <QPointer>
#include <QtDebug>
#include <algorithm>
#include <cmath>

#include "app/i18n/translator.h"
#include "app/models/chat_setting.h"
#include "app/models/person.h"
#include "app/services/notifications/app_icon_badge_service.h"
#include "app/services/person_photo_cache.h"
#include "chat_room_composer.h"
#include "chat_room_logic.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/service_registry.h"
#include "message_list_model.h"
#include "platform/store/document_store.h"
#include "platform/store/query_shape.h"

namespace mrv {

using models::Message;
using models::MessageStatus;
using models::MessageType;
using platform::store::DateTime;
using platform::store::DocumentChange;
using platform::store::DocumentSnapshot;
using platform::store::FieldPath;
using platform::store::MapValue;
using platform::store::Query;
using platform::store::QuerySnapshot;
using platform::store::SetOptions;
using platform::store::Value;

namespace {

// The field that orders a room's messages.
FieldPath createdAtField() {
  return FieldPath(QStringList{QStringLiteral("created_at")});
}

ChatRow rowOf(const DocumentSnapshot& document) {
  ChatRow row{models::fromFirestore<Message>(document), {}, {}};
  const Value value = document.data().value(QStringLiteral("reactions"));
  if (!value.isMap()) return row;
  for (const auto& [uid, emoji] : value.toMap()) {
    if (!emoji.isString()) continue;
    row.reactions.insert(uid, emoji.toString());
    if (!row.reactionOrder.contains(emoji.toString())) row.reactionOrder.append(emoji.toString());
  }
  return row;
}

qint64 createdMicros(const Message& m) {
  return m.createdAt ? m.createdAt->microsSinceEpoch() : std::numeric_limits<qint64>::max();
}

}  // namespace

ChatRoomTimeline::ChatRoomTimeline(ChatRoomLogic& logic, std::optional<QString> targetMessageId)
    : ChatRoomPart(logic),
      m_targetMessageId(std::move(targetMessageId)),
      m_model(new MessageListModel(this)) {
  m_model->setMe(logic.myUid());
}

ChatRoomTimeline::~ChatRoomTimeline() = default;

QAbstractItemModel* ChatRoomTimeline::messages() const {
  return m_model;
}

std::optional<ChatRow> ChatRoomTimeline::row(const QString& messageId) const {
  const qsizetype at = m_model->indexOf(messageId);
  if (at < 0) return std::nullopt;
  return m_model->at(at);
}

void ChatRoomTimeline::start() {
  track(openPage(std::nullopt), QStringLiteral("first page"));
}

void ChatRoomTimeline::readNames() {
  track(loadNames(), QStringLiteral("names"));
}

void ChatRoomTimeline::close() {
  for (Page& page : m_pages) page.live.cancel();
  m_flashTimer.cancel();
  m_jumpBackTimer.cancel();
}

// The room has been read: out of the unread counts at once (the dock's dot and the launcher's
// count), then the read time that the chat list and the badge go by. Reading also ends a mark of
// unread, which would otherwise keep the room unread whatever was read.
void ChatRoomTimeline::markRead() {
  if (me().isEmpty() || roomId().isEmpty()) return;
  if (auto* badge = ServiceRegistry::instance().tryFind<AppIconBadgeService>())
    badge->markRoomRead(roomId());
  models::ChatSetting read;
  read.readAt = DateTime::now(true);
  read.markedUnread = false;
  const QStringList keys{QStringLiteral("read_at"), QStringLiteral("marked_unread")};
  spawn(store()
            .doc(QStringLiteral("rooms/%1/settings/%2").arg(roomId(), me()))
            .set(read.fieldsOf(keys),
                 SetOptions::mergeOnly({FieldPath(keys[0]), FieldPath(keys[1])})),
        QStringLiteral("chat room: read time"));
}

// ---- the message pages ----

void ChatRoomTimeline::setPaging(bool loaded, bool hasOlder, bool loadingOlder) {
  if (loaded == m_loaded && hasOlder == m_hasOlder && loadingOlder == m_loadingOlder) return;
  m_loaded = loaded;
  m_hasOlder = hasOlder;
  m_loadingOlder = loadingOlder;
  emit pagingChanged();
}

// A page is the messages from its oldest one up to the start of the newer page, kept live as a
// range: a document that leaves the range was deleted, one that enters it was written there. The
// newest page has no upper end, so new messages land in it.
QCoro::Task<> ChatRoomTimeline::openPage(std::optional<Value> until) {
  QPointer<ChatRoomTimeline> self(this);
  const auto messages = store().collection(QStringLiteral("rooms/%1/messages").arg(roomId()));
  Query older = messages.orderBy(createdAtField());
  if (until) older = older.whereLessThan(createdAtField(), *until);
  auto reading = older.limitToLast(kPageSize).get();
  QuerySnapshot found;
  try {
    found = co_await std::move(reading);
  } catch (const Error& e) {
    if (self) setPaging(true, m_hasOlder, false);
    throw;
  }
  if (!self || !isOpen()) co_return;
  Page page;
  page.until = until;
  if (found.size() == kPageSize) {
    if (const Value* first = found.docs().first().get(createdAtField())) page.from = *first;
  }
  Query range = messages.orderBy(createdAtField());
  if (page.from) range = range.whereGreaterThanOrEqualTo(createdAtField(), *page.from);
  if (until) range = range.whereLessThan(createdAtField(), *until);
  const bool hasOlder = page.from.has_value();
  auto first = std::make_shared<bool>(true);
  page.live = range.snapshots(
      [this, first, hasOlder](const QuerySnapshot& snapshot) {
        const bool firstOfPage = std::exchange(*first, false);
        onPageSnapshot(snapshot, firstOfPage);
        if (firstOfPage) {
          setPaging(true, hasOlder, false);
          continuePendingJump();
        }
      },
      [](const Error& e) { qWarning() << "chat room: messages:" << e.what(); });
  m_pages.push_back(std::move(page));
}

void ChatRoomTimeline::loadOlder() {
  if (!m_loaded || !m_hasOlder || m_loadingOlder || m_pages.empty()) return;
  setPaging(true, true, true);
  track(openPage(m_pages.back().from), QStringLiteral("older page"));
}

void ChatRoomTimeline::onPageSnapshot(const QuerySnapshot& snapshot, bool firstOfPage) {
  if (!isOpen()) return;
  QList<ChatRow> arrived;
  for (const DocumentChange& change : snapshot.docChanges()) {
    const QString id = change.document.id();
    try {
      if (change.type == DocumentChange::Type::Removed) {
        m_removedIds.insert(id);
        const qsizetype at = m_model->indexOf(id);
        if (at >= 0) {
          m_model->takeAt(at);
          m_messageExtents.remove(id);
          emit messageLeft(id);
          emit reactionsChanged(id);
        }
        continue;
      }
      if (m_removedIds.contains(id)) continue;
      ChatRow row = rowOf(change.document);
      const qsizetype at = m_model->indexOf(id);
      if (at >= 0) {
        // A change of a loaded message (a reaction, a read mark) replaces its row in place with
        // the stored status.
        if (change.type == DocumentChange::Type::Modified) {
          const bool reacted = m_model->at(at).reactions != row.reactions ||
                               m_model->at(at).reactionOrder != row.reactionOrder;
          m_model->replace(at, row);
          if (reacted) emit reactionsChanged(id);
        }
        continue;
      }
      if (adoptMatchingLocalOutgoing(row)) continue;
      // A voice message says "sending" until its file is uploaded and its address written.
      if (row.message.type != MessageType::audio) row.message.status = MessageStatus::sent;
      arrived.append(std::move(row));
    } catch (const std::exception& e) {
      qWarning() << "chat room: skipped message" << id << e.what();
    }
  }
  const bool newest = place(std::move(arrived));
  if (newest && !firstOfPage) emit scrollToLatestRequested();
  if (firstOfPage && m_pages.size() == 1) {
    emit scrollToLatestRequested();
    if (m_targetMessageId && !m_targetMessageId->isEmpty()) {
      const QString target = *std::exchange(m_targetMessageId, std::nullopt);
      if (m_model->indexOf(target) >= 0) {
        jumpToLoaded(target, true, false);
      } else {
        m_pendingJump = PendingJump{target, true, false, /*quiet=*/true};
        continuePendingJump();
      }
    }
  }
  emit snapshotApplied();
}

// Rows stand newest first by creation time, a row before the loaded ones of its own time; a new
// message lands at the newest end at once. A page that comes whole before or after what is loaded
// (an older page, the first page) goes in as one block, so that the list takes it in one step.
bool ChatRoomTimeline::place(QList<ChatRow> rows) {
  if (rows.isEmpty()) return false;
  // The order placing them one by one (in the query's order) would give.
  std::reverse(rows.begin(), rows.end());
  std::stable_sort(rows.begin(), rows.end(), [](const ChatRow& a, const ChatRow& b) {
    return createdMicros(a.message) > createdMicros(b.message);
  });
  const qint64 newestArrived = createdMicros(rows.first().message);
  const qint64 oldestArrived = createdMicros(rows.last().message);
  const qsizetype size = m_model->size();
  if (size == 0 || newestArrived < createdMicros(m_model->at(size - 1).message)) {
    m_model->insertBlock(size, rows);
    return size == 0;
  }
  if (oldestArrived >= createdMicros(m_model->at(0).message)) {
    m_model->insertBlock(0, rows);
    return true;
  }
  // Rows among the loaded ones (a message written with an earlier time): one by one, oldest first.
  bool newest = false;
  for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
    const qint64 at = createdMicros(it->message);
    qsizetype i = 0;
    while (i < m_model->size() && createdMicros(m_model->at(i).message) > at) ++i;
    m_model->insert(i, *it);
    newest = newest || i == 0;
  }
  return newest;
}

bool ChatRoomTimeline::adoptMatchingLocalOutgoing(const ChatRow& arriving) {
  const Message& m = arriving.message;
  if (me().isEmpty() || !m.id || m.senderId != me() || m_outgoing.isEmpty()) return false;
  // The member's own bubbles waiting for the store, newest first.
  QList<qsizetype> waiting;
  for (auto it = m_outgoing.cbegin(); it != m_outgoing.cend();) {
    const qsizetype at = m_model->indexOf(*it);
    if (at < 0) {
      it = m_outgoing.erase(it);
      continue;
    }
    waiting.append(at);
    ++it;
  }
  std::sort(waiting.begin(), waiting.end());
  for (const qsizetype i : waiting) {
    const Message& local = m_model->at(i).message;
    if (local.status != MessageStatus::sending || local.senderId != m.senderId ||
        local.type != m.type || local.content.value_or(QString()) != m.content.value_or(QString()))
      continue;
    if (local.createdAt && m.createdAt &&
        std::abs(local.createdAt->microsSinceEpoch() - m.createdAt->microsSinceEpoch()) >=
            kAdoptWindowMicros)
      continue;
    m_outgoing.remove(*local.id);
    logic().composer().repointSendFlight(*local.id, *m.id);
    ChatRow adopted = arriving;
    adopted.message.status = MessageStatus::sent;
    m_model->replace(i, adopted);
    return true;
  }
  return false;
}

void ChatRoomTimeline::insertOutgoing(const ChatRow& row) {
  m_outgoing.insert(row.id());
  m_model->insert(0, row);
  emit scrollToLatestRequested();
}

void ChatRoomTimeline::adoptServerId(const QString& localId, const QString& storedId) {
  m_outgoing.remove(localId);
  const qsizetype at = m_model->indexOf(localId);
  if (at < 0) return;  // the listener adopted it first
  logic().composer().repointSendFlight(localId, storedId);
  // The row reports again under its stored id.
  m_messageExtents.remove(localId);
  if (m_model->indexOf(storedId) >= 0) {
    m_model->takeAt(at);
    return;
  }
  ChatRow row = m_model->at(at);
  row.message.id = storedId;
  row.message.status = MessageStatus::sent;
  m_model->replace(at, row);
}

std::optional<ChatRow> ChatRoomTimeline::takeAway(const QString& messageId, qsizetype* at) {
  const qsizetype found = m_model->indexOf(messageId);
  if (found < 0) return std::nullopt;
  if (at) *at = found;
  m_removedIds.insert(messageId);
  m_messageExtents.remove(messageId);
  return m_model->takeAt(found);
}

void ChatRoomTimeline::putBack(qsizetype at, const ChatRow& row) {
  m_removedIds.remove(row.id());
  if (isOpen() && m_model->indexOf(row.id()) < 0) m_model->insert(at, row);
}

// ---- jumps ----

void ChatRoomTimeline::jumpToMessage(const QString& messageId, bool flash, bool rememberOrigin) {
  if (messageId.isEmpty()) return;
  if (m_model->indexOf(messageId) >= 0) {
    jumpToLoaded(messageId, flash, rememberOrigin);
    return;
  }
  m_pendingJump = PendingJump{messageId, flash, rememberOrigin};
  continuePendingJump();
}

// A message that is not loaded is read by its id and put among the loaded rows by its time, so
// that a jump far back costs one read, not the pages in between.
void ChatRoomTimeline::continuePendingJump() {
  if (!m_pendingJump || !m_loaded) return;
  const PendingJump jump = *std::exchange(m_pendingJump, std::nullopt);
  if (m_model->indexOf(jump.messageId) >= 0) {
    jumpToLoaded(jump.messageId, jump.flash, jump.rememberOrigin);
    return;
  }
  track(jumpToUnloaded(jump), QStringLiteral("jump"));
}

QCoro::Task<> ChatRoomTimeline::jumpToUnloaded(PendingJump jump) {
  QPointer<ChatRoomTimeline> self(this);
  std::optional<ChatRow> found;
  // The id came from a link, a push or a quote: one that names no document is not read.
  if (platform::store::isValidDocumentId(jump.messageId)) {
    try {
      auto reading =
          store().doc(QStringLiteral("rooms/%1/messages/%2").arg(roomId(), jump.messageId)).get();
      const DocumentSnapshot document = co_await std::move(reading);
      if (document.exists()) found = rowOf(document);
    } catch (const std::exception& e) {
      qWarning() << "chat room: reading the message to jump to failed:" << e.what();
    }
  }
  if (!self || !isOpen()) co_return;
  if (m_model->indexOf(jump.messageId) < 0) {
    if (!found || m_removedIds.contains(jump.messageId)) {
      if (!jump.quiet) chat::toast(mrv::tr(QStringLiteral("chatMessageNotFound")));
      co_return;
    }
    found->message.status = MessageStatus::sent;
    place({*found});
  }
  jumpToLoaded(jump.messageId, jump.flash, jump.rememberOrigin);
}

void ChatRoomTimeline::jumpToLoaded(const QString& messageId, bool flash, bool rememberOrigin) {
  emit scrollToIndexRequested(static_cast<int>(m_model->indexOf(messageId)), rememberOrigin);
  if (flash) {
    const int seq = ++m_flashSeq;
    m_highlightedMessageId = messageId;
    emit highlightChanged();
    m_flashTimer = clock().singleShot(kFlash, [this, seq] {
      if (!isOpen() || seq != m_flashSeq) return;
      m_highlightedMessageId.clear();
      emit highlightChanged();
    });
  }
}

void ChatRoomTimeline::armJumpBack() {
  if (!isOpen()) return;
  if (!m_jumpBackVisible) {
    m_jumpBackVisible = true;
    emit jumpBackVisibleChanged();
  }
  // Armed again: the new origin gets its full five seconds.
  m_jumpBackTimer = clock().singleShot(kJumpBack, [this] {
    if (isOpen()) dismissJumpBackChip();
  });
}

void ChatRoomTimeline::returnToJumpOrigin() {
  const bool wasShown = m_jumpBackVisible;
  dismissJumpBackChip();
  if (wasShown) emit returnToOriginRequested();
}

void ChatRoomTimeline::dismissJumpBackChip() {
  m_jumpBackTimer.cancel();
  if (!m_jumpBackVisible) return;
  m_jumpBackVisible = false;
  emit jumpBackVisibleChanged();
}

// ---- row extents ----

void ChatRoomTimeline::reportMessageExtent(const QString& messageId, double height) {
  // Not above zero also refuses NaN.
  if (messageId.isEmpty() || !(height > 0)) return;
  const double extent = height + kRowGap;
  const auto kept = m_messageExtents.constFind(messageId);
  // Rounding of a layout that did not change is no change.
  if (kept != m_messageExtents.cend() && std::abs(*kept - extent) < 0.5) return;
  m_messageExtents.insert(messageId, extent);
}

std::optional<double> ChatRoomTimeline::messageExtent(const QString& messageId) const {
  const auto kept = m_messageExtents.constFind(messageId);
  if (kept == m_messageExtents.cend()) return std::nullopt;
  return *kept;
}

double ChatRoomTimeline::estimatedOffsetForIndex(int index) const {
  const qsizetype end = std::clamp<qsizetype>(index, 0, m_model->size());
  double offset = 0;
  for (qsizetype i = 0; i < end; ++i)
    offset += m_messageExtents.value(m_model->at(i).id(), kUnmeasuredExtent);
  return offset;
}

// ---- names ----

// The names of the room's members, for the rows and the quotes.
QCoro::Task<> ChatRoomTimeline::loadNames() {
  QPointer<ChatRoomTimeline> self(this);
  const QStringList uids = logic().room().participants;
  QHash<QString, QString> names;
  QHash<QString, QString> photos;
  constexpr qsizetype kChunk = 30;  // the store's limit for "in"
  for (qsizetype i = 0; i < uids.size(); i += kChunk) {
    auto reading =
        store().collection(QStringLiteral("users")).whereDocumentIdIn(uids.mid(i, kChunk)).get();
    const QuerySnapshot found = co_await std::move(reading);
    if (!self) co_return;
    for (const DocumentSnapshot& d : found.docs()) {
      names.insert(d.id(), d.data().value(QStringLiteral("username")).toString());
      try {
        const auto person = models::fromFirestore<models::Person>(d);
        PersonPhotoCache::putPerson(person);
        photos.insert(d.id(), person.photoUrl());
      } catch (const std::exception& e) {
        qWarning() << "chat room: unreadable member" << d.id() << e.what();
      }
    }
  }
  if (!self || !isOpen()) co_return;
  m_names = names;
  m_model->setNames(names);
  m_model->setPhotos(photos);
  emit namesChanged();
}

}  // namespace mrv
