#include "chat_room_logic.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QUuid>
#include <QtDebug>

#include "app/i18n/translator.h"
#include "app/models/activity.h"
#include "app/models/record/global_references.h"
#include "app/navigation/routes.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/notifications/app_icon_badge_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/session_restore_service.h"
#include "app/services/share_entries.h"
#include "app/services/share_link_navigator.h"
#include "app/services/user_service.h"
#include "app/utils/module_url.h"
#include "app/utils/open_link.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "message_list_model.h"
#include "message_text.h"
#include "platform/functions/callable_functions.h"
#include "platform/store/document_store.h"

namespace mrv {

using models::Message;
using models::MessageStatus;
using models::MessageType;
using platform::store::DateTime;
using platform::store::DocumentChange;
using platform::store::DocumentReference;
using platform::store::DocumentSnapshot;
using platform::store::FieldPath;
using platform::store::FieldValue;
using platform::store::MapValue;
using platform::store::Query;
using platform::store::QuerySnapshot;
using platform::store::SetOptions;
using platform::store::Transaction;
using platform::store::Value;

namespace {

// The field that orders a room's messages.
FieldPath createdAtField() {
  return FieldPath(QStringList{QStringLiteral("created_at")});
}
constexpr auto kLocalPrefix = "local_";
constexpr int kPinPreviewLength = 80;
// The room's sheets take the height they need, up to most of the screen.
constexpr double kSheetMaxHeightRatio = 0.85;

void toast(const QString& text) {
  OverlayService::instance().showToast(text);
}

QHash<QString, QString> reactionsOf(const MapValue& data) {
  QHash<QString, QString> reactions;
  const Value value = data.value(QStringLiteral("reactions"));
  if (!value.isMap()) return reactions;
  for (const auto& [uid, emoji] : value.toMap()) {
    if (emoji.isString()) reactions.insert(uid, emoji.toString());
  }
  return reactions;
}

ChatRow rowOf(const DocumentSnapshot& document) {
  return ChatRow{models::fromFirestore<Message>(document), reactionsOf(document.data())};
}

qint64 createdMicros(const Message& m) {
  return m.createdAt ? m.createdAt->microsSinceEpoch() : std::numeric_limits<qint64>::max();
}

}  // namespace

ChatRoomLogic::ChatRoomLogic(models::Room room, std::optional<QString> targetMessageId,
                             Dependencies dependencies, QObject* parent)
    : QObject(parent),
      m_room(std::move(room)),
      m_targetMessageId(std::move(targetMessageId)),
      m_dependencies(std::move(dependencies)),
      m_model(new MessageListModel(this)) {
  if (const auto me = member()) {
    m_me = me->uid;
    m_enterSends = me->settings.pressEnterToSendMessage;
  }
  m_model->setMe(m_me);
  // The banner shows the pinned message's text, which may load after the pin.
  const auto rowsChanged = [this] {
    if (!m_pins.isEmpty()) emit pinsChanged();
  };
  connect(m_model, &QAbstractItemModel::rowsInserted, this, rowsChanged);
  connect(m_model, &QAbstractItemModel::rowsRemoved, this, rowsChanged);
  connect(m_model, &QAbstractItemModel::dataChanged, this, rowsChanged);
}

ChatRoomLogic::~ChatRoomLogic() = default;

ChatRoomLogic* ChatRoomLogic::forRoom(const QString& roomId) {
  return ServiceRegistry::instance().tryFind<ChatRoomLogic>(roomId);
}

QAbstractItemModel* ChatRoomLogic::messages() const {
  return m_model;
}

int ChatRoomLogic::roomKind() const {
  if (m_room.isPresenceChat()) return VenueRoom;
  if (m_room.isActivityChat()) return ActivityRoom;
  return DirectRoom;
}

std::optional<models::Person> ChatRoomLogic::member() const {
  if (m_dependencies.member) return m_dependencies.member();
  if (auto* users = ServiceRegistry::instance().tryFind<UserService>()) return users->current();
  return std::nullopt;
}

QString ChatRoomLogic::memberName() const {
  const auto me = member();
  const QString name = me ? me->username.trimmed() : QString();
  return name.isEmpty() ? mrv::tr(QStringLiteral("you")) : name;
}

platform::store::DocumentStore& ChatRoomLogic::store() const {
  return m_dependencies.store ? *m_dependencies.store : *models::globalDocumentStore();
}

QCoro::Task<QVariant> ChatRoomLogic::call(QString step, QVariantMap payload) const {
  if (m_dependencies.call) co_return co_await m_dependencies.call(step, payload);
  const auto functions = PluginRegistry::instance().get<platform::functions::CallableFunctions>();
  co_return co_await functions->call(step, payload);
}

void ChatRoomLogic::track(QCoro::Task<> task, const QString& what) {
  m_background.track(std::move(task), QStringLiteral("chat room: ") + what);
}

// ---- start and close ----

void ChatRoomLogic::onInit() {
  if (auto* restore = ServiceRegistry::instance().tryFind<SessionRestoreService>())
    restore->recordRoomOpened(roomId());
  if (roomId().isEmpty()) return;
  track(openPage(std::nullopt), QStringLiteral("first page"));
  m_roomLive = store()
                   .doc(QStringLiteral("rooms/") + roomId())
                   .snapshots([this](const DocumentSnapshot& room) { onPins(room); },
                              [](const Error& e) { qWarning() << "chat room: pins:" << e.what(); });
  if (!m_me.isEmpty()) {
    m_settingLive =
        store()
            .doc(QStringLiteral("rooms/%1/settings/%2").arg(roomId(), m_me))
            .snapshots(
                [this](const DocumentSnapshot& s) {
                  try {
                    m_setting = s.exists() ? models::fromFirestore<models::ChatSetting>(s)
                                           : models::ChatSetting{};
                  } catch (const std::exception& e) {
                    qWarning() << "chat room: unreadable settings:" << e.what();
                  }
                  emit settingChanged();
                },
                [](const Error& e) { qWarning() << "chat room: settings:" << e.what(); });
  }
  listenToTitle();
  track(loadNames(), QStringLiteral("names"));
}

void ChatRoomLogic::onClose() {
  m_closed = true;
  for (Page& page : m_pages) page.live.cancel();
  m_roomLive.cancel();
  m_settingLive.cancel();
  m_titleLive.cancel();
  m_flashTimer.cancel();
  m_jumpBackTimer.cancel();
  if (auto* restore = ServiceRegistry::instance().tryFind<SessionRestoreService>())
    restore->recordRoomClosed(roomId());
  // The room has been read: out of the unread counts at once (the dock's dot and the launcher's
  // count), then the read time that the chat list and the badge go by. Reading also ends a mark
  // of unread, which would otherwise keep the room unread whatever was read.
  if (!m_me.isEmpty() && !roomId().isEmpty()) {
    if (auto* badge = ServiceRegistry::instance().tryFind<AppIconBadgeService>())
      badge->markRoomRead(roomId());
    models::ChatSetting read;
    read.readAt = DateTime::now(true);
    read.markedUnread = false;
    const QStringList keys{QStringLiteral("read_at"), QStringLiteral("marked_unread")};
    spawn(store()
              .doc(QStringLiteral("rooms/%1/settings/%2").arg(roomId(), m_me))
              .set(read.fieldsOf(keys),
                   SetOptions::mergeOnly({FieldPath(keys[0]), FieldPath(keys[1])})),
          QStringLiteral("chat room: read time"));
  }
}

// ---- the message pages ----

void ChatRoomLogic::setPaging(bool loaded, bool hasOlder, bool loadingOlder) {
  if (loaded == m_loaded && hasOlder == m_hasOlder && loadingOlder == m_loadingOlder) return;
  m_loaded = loaded;
  m_hasOlder = hasOlder;
  m_loadingOlder = loadingOlder;
  emit pagingChanged();
}

// A page is the messages from its oldest one up to the start of the newer page, kept live as a
// range: a document that leaves the range was deleted, one that enters it was written there. The
// newest page has no upper end, so new messages land in it.
QCoro::Task<> ChatRoomLogic::openPage(std::optional<Value> until) {
  QPointer<ChatRoomLogic> self(this);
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

void ChatRoomLogic::loadOlder() {
  if (!m_loaded || !m_hasOlder || m_loadingOlder || m_pages.empty()) return;
  setPaging(true, true, true);
  track(openPage(m_pages.back().from), QStringLiteral("older page"));
}

void ChatRoomLogic::onPageSnapshot(const QuerySnapshot& snapshot, bool firstOfPage) {
  if (!isOpen()) return;
  bool newest = false;
  for (const DocumentChange& change : snapshot.docChanges()) {
    const QString id = change.document.id();
    try {
      if (change.type == DocumentChange::Type::Removed) {
        m_removedIds.insert(id);
        const qsizetype at = m_model->indexOf(id);
        if (at >= 0) {
          m_model->takeAt(at);
          if (m_selectedId == id) setSelection(std::nullopt);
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
          const bool reacted = m_model->at(at).reactions != row.reactions;
          m_model->replace(at, row);
          if (reacted) emit reactionsChanged(id);
        }
        continue;
      }
      if (adoptMatchingLocalOutgoing(row)) continue;
      row.message.status = MessageStatus::sent;
      placeRow(row);
      newest = newest || m_model->indexOf(id) == 0;
    } catch (const std::exception& e) {
      qWarning() << "chat room: skipped message" << id << e.what();
    }
  }
  if (newest && !firstOfPage) emit scrollToLatestRequested();
  if (firstOfPage && m_pages.size() == 1) {
    emit scrollToLatestRequested();
    if (m_targetMessageId && !m_targetMessageId->isEmpty()) {
      const QString target = *std::exchange(m_targetMessageId, std::nullopt);
      jumpToMessage(target, true, false);
    }
  }
}

// Rows stand newest first by creation time; a new message lands at the newest end at once.
void ChatRoomLogic::placeRow(const ChatRow& row) {
  const qint64 at = createdMicros(row.message);
  qsizetype i = 0;
  while (i < m_model->size() && createdMicros(m_model->at(i).message) > at) ++i;
  m_model->insert(i, row);
}

bool ChatRoomLogic::adoptMatchingLocalOutgoing(const ChatRow& arriving) {
  const Message& m = arriving.message;
  if (m_me.isEmpty() || !m.id || m.senderId != m_me) return false;
  for (qsizetype i = 0; i < m_model->size(); ++i) {
    const Message& local = m_model->at(i).message;
    if (!local.id || !local.id->startsWith(QLatin1String(kLocalPrefix))) continue;
    if (local.status != MessageStatus::sending || local.senderId != m.senderId ||
        local.type != m.type || local.content.value_or(QString()) != m.content.value_or(QString()))
      continue;
    if (local.createdAt && m.createdAt &&
        std::abs(local.createdAt->microsSinceEpoch() - m.createdAt->microsSinceEpoch()) >=
            kAdoptWindowMicros)
      continue;
    ChatRow adopted = arriving;
    adopted.message.status = MessageStatus::sent;
    m_model->replace(i, adopted);
    return true;
  }
  return false;
}

void ChatRoomLogic::adoptServerId(const QString& localId, const QString& storedId) {
  const qsizetype at = m_model->indexOf(localId);
  if (at < 0) return;  // the listener adopted it first
  if (m_model->indexOf(storedId) >= 0) {
    m_model->takeAt(at);
    return;
  }
  ChatRow row = m_model->at(at);
  row.message.id = storedId;
  row.message.status = MessageStatus::sent;
  m_model->replace(at, row);
}

// ---- sending ----

void ChatRoomLogic::setComposerText(const QString& text) {
  if (text == m_composerText) return;
  m_composerText = text;
  emit composerTextChanged();
}

void ChatRoomLogic::setSending(bool sending) {
  if (sending == m_sending) return;
  m_sending = sending;
  emit sendingChanged();
}

QString ChatRoomLogic::readOnlyText() const {
  return m_calledOff ? mrv::tr(QStringLiteral("activityCanceled")) : QString();
}

void ChatRoomLogic::setCalledOff() {
  if (std::exchange(m_calledOff, true)) return;
  emit readOnlyChanged();
}

void ChatRoomLogic::send() {
  const QString text = m_composerText.trimmed();
  if (text.isEmpty() || m_sending || m_me.isEmpty() || m_calledOff) return;
  track(sendText(text), QStringLiteral("send"));
}

bool ChatRoomLogic::submitFromEnter() {
  if (!m_enterSends) return false;
  send();
  return true;
}

QCoro::Task<> ChatRoomLogic::sendText(QString text) {
  Message message{.roomId = roomId(),
                  .senderId = m_me,
                  .type = m_quoting ? MessageType::quote : MessageType::text,
                  .content = text,
                  .createdAt = DateTime::now(true),
                  .status = MessageStatus::sending};
  if (m_quoting && m_quoting->id) {
    message.quoteId = m_quoting->id;
    message.replyToMessageId = m_quoting->id;
    if (m_quoting->senderId && !m_quoting->senderId->isEmpty() && *m_quoting->senderId != m_me)
      message.replyToUid = m_quoting->senderId;
  }
  const QString localId =
      QLatin1String(kLocalPrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces);
  message.id = localId;
  setComposerText(QString());
  cancelQuote();
  m_model->insert(0, ChatRow{message, {}});
  emit scrollToLatestRequested();
  co_await deliver(localId);
}

QCoro::Task<> ChatRoomLogic::deliver(QString localId) {
  const qsizetype at = m_model->indexOf(localId);
  if (at < 0 || m_sending) co_return;
  QPointer<ChatRoomLogic> self(this);
  ChatRow row = m_model->at(at);
  Message toStore = row.message;
  toStore.id.reset();
  toStore.status = MessageStatus::sending;
  if (row.message.status != MessageStatus::sending) {
    row.message.status = MessageStatus::sending;
    m_model->replace(at, row);
  }
  setSending(true);
  const QString room = roomId();
  auto adding = store()
                    .collection(QStringLiteral("rooms/%1/messages").arg(room))
                    .add(models::toFirestore(toStore));
  std::optional<DocumentReference> added;
  std::optional<Error> failed;
  try {
    added = co_await std::move(adding);
  } catch (const Error& e) {
    failed = e;
  }
  if (!self) co_return;
  setSending(false);
  if (failed) {
    qWarning() << "chat room: send failed:" << failed->what();
    const qsizetype now = m_model->indexOf(localId);
    if (now >= 0) {
      ChatRow kept = m_model->at(now);
      kept.message.status = MessageStatus::failed;
      m_model->replace(now, kept);
      if (m_composerText.isEmpty()) setComposerText(kept.message.content.value_or(QString()));
    }
    co_return;
  }
  // The room's last message for the chat lists; the message is sent whatever this write does.
  track(store()
            .doc(QStringLiteral("rooms/") + room)
            .update({
                {QStringLiteral("last_message_id"), added->id()},
                {QStringLiteral("updated_at"), FieldValue::serverTimestamp()},
            }),
        QStringLiteral("last message"));
  if (isOpen()) adoptServerId(localId, added->id());
}

void ChatRoomLogic::retry(const QString& messageId) {
  const qsizetype at = m_model->indexOf(messageId);
  if (at < 0 || m_model->at(at).message.status != MessageStatus::failed) return;
  track(deliver(messageId), QStringLiteral("retry"));
}

// ---- selection, quote, copy ----

std::optional<Message> ChatRoomLogic::selected() const {
  if (m_selectedId.isEmpty()) return std::nullopt;
  const qsizetype at = m_model->indexOf(m_selectedId);
  if (at < 0) return std::nullopt;
  return m_model->at(at).message;
}

void ChatRoomLogic::setSelection(std::optional<Message> message) {
  const QString id = message ? message->id.value_or(QString()) : QString();
  if (id == m_selectedId) return;
  m_selectedId = id;
  emit selectionChanged();
}

QString ChatRoomLogic::selectedMessageId() const {
  return m_selectedId;
}

bool ChatRoomLogic::selectedIsOwn() const {
  const auto m = selected();
  return m && m->senderId && *m->senderId == m_me &&
         !m->id->startsWith(QLatin1String(kLocalPrefix));
}

bool ChatRoomLogic::selectedCanCopy() const {
  const auto m = selected();
  return m && m->type == MessageType::text && !m->content.value_or(QString()).isEmpty();
}

bool ChatRoomLogic::selectedCanPin() const {
  const auto m = selected();
  return m && m->type != MessageType::system && !m->id->startsWith(QLatin1String(kLocalPrefix));
}

bool ChatRoomLogic::selectedIsPinned() const {
  return isMessagePinned(m_selectedId);
}

void ChatRoomLogic::selectMessage(const QString& messageId) {
  const qsizetype at = m_model->indexOf(messageId);
  if (at < 0 || m_model->at(at).message.type == MessageType::system) return;
  setSelection(messageId == m_selectedId ? std::nullopt
                                         : std::optional<Message>(m_model->at(at).message));
}

void ChatRoomLogic::clearMessageSelection() {
  setSelection(std::nullopt);
}

void ChatRoomLogic::beginQuoteSelected() {
  const auto m = selected();
  if (!m) return;
  m_quoting = m;
  emit quoteChanged();
  clearMessageSelection();
}

void ChatRoomLogic::cancelQuote() {
  if (!m_quoting) return;
  m_quoting.reset();
  emit quoteChanged();
}

QString ChatRoomLogic::quoteSenderName() const {
  return m_quoting && m_quoting->senderId ? m_names.value(*m_quoting->senderId) : QString();
}

QString ChatRoomLogic::quotePreview() const {
  return m_quoting ? MessageListModel::quotingContent(*m_quoting) : QString();
}

void ChatRoomLogic::copySelected() {
  const auto m = selected();
  if (!selectedCanCopy()) return;
  if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(*m->content);
  toast(mrv::tr(QStringLiteral("copiedText")));
  clearMessageSelection();
}

// ---- reactions ----

void ChatRoomLogic::toggleReaction(const QString& messageId, const QString& emoji) {
  clearMessageSelection();
  if (m_me.isEmpty() || messageId.isEmpty() || messageId.startsWith(QLatin1String(kLocalPrefix)))
    return;
  track(toggleReactionNow(messageId, emoji), QStringLiteral("reaction"));
}

// Only the member's own entry of the map is written, so that two members reacting at once never
// undo each other.
QCoro::Task<> ChatRoomLogic::toggleReactionNow(QString messageId, QString emoji) {
  const DocumentReference doc =
      store().doc(QStringLiteral("rooms/%1/messages/%2").arg(roomId(), messageId));
  const QString me = m_me;
  const FieldPath mineAt(QStringList{QStringLiteral("reactions"), me});
  auto reading = doc.get();
  const DocumentSnapshot current = co_await std::move(reading);
  const Value* mine = current.get(mineAt);
  const bool same = mine && mine->isString() && mine->toString() == emoji;
  const QList<platform::store::FieldUpdate> change{
      {mineAt, same ? Value(FieldValue::deleteField()) : Value(emoji)}};
  auto writing = doc.updatePaths(change);
  co_await std::move(writing);
}

QVariantMap ChatRoomLogic::reactionDetails(const QString& messageId) const {
  const qsizetype at = m_model->indexOf(messageId);
  if (at < 0) return {};
  const QHash<QString, QString>& reactions = m_model->at(at).reactions;
  QStringList uids = reactions.keys();
  std::sort(uids.begin(), uids.end(), [this](const QString& a, const QString& b) {
    return (a == m_me) != (b == m_me) ? a == m_me : a < b;
  });
  QVariantList people;
  QStringList emojis;
  for (const QString& uid : uids) {
    const QString emoji = reactions.value(uid);
    if (!emojis.contains(emoji)) emojis.append(emoji);
    people.append(QVariantMap{{QStringLiteral("name"), m_names.value(uid, uid)},
                              {QStringLiteral("emoji"), emoji},
                              {QStringLiteral("mine"), uid == m_me}});
  }
  emojis.sort();
  return {{QStringLiteral("people"), people}, {QStringLiteral("emojis"), emojis}};
}

void ChatRoomLogic::showReactionDetails(const QString& messageId) {
  const qsizetype at = m_model->indexOf(messageId);
  if (at < 0 || m_model->at(at).reactions.isEmpty()) return;
  // The sheet follows the message while it is open; its own row takes away the reaction the
  // member has when it is tapped, not the one it had when the sheet opened.
  track(showSheet(QStringLiteral("ReactionDetailsSheet.qml"),
                  {{QStringLiteral("logic"), QVariant::fromValue(this)},
                   {QStringLiteral("messageId"), messageId}},
                  [this, messageId](const QVariant&) {
                    const qsizetype row = m_model->indexOf(messageId);
                    const QString mine =
                        row < 0 ? QString() : m_model->at(row).reactions.value(m_me);
                    if (!mine.isEmpty()) toggleReaction(messageId, mine);
                  }),
        QStringLiteral("reaction details"));
}

// ---- pins ----

void ChatRoomLogic::onPins(const DocumentSnapshot& room) {
  if (!isOpen()) return;
  // Cancelling an activity takes its room away; what was said stays on screen to read.
  if (!room.exists() && m_room.isActivityChat()) setCalledOff();
  const Value raw = room.data().value(QLatin1String(models::PinnedChatMessage::kRoomKey));
  m_pins = models::PinnedChatMessage::listFrom(raw);
  if (m_pinnedBannerIndex >= m_pins.size()) m_pinnedBannerIndex = 0;
  emit pinsChanged();
  emit selectionChanged();  // whether the selected message is pinned
  // Expired or unreadable entries are dropped by the server, by its own time.
  const qsizetype rawCount = raw.isArray() ? raw.toArray().size() : 0;
  if (m_pins.size() < rawCount && !m_pruneInFlight) {
    m_pruneInFlight = true;
    track(prunePins(), QStringLiteral("prune pins"));
  }
}

QCoro::Task<> ChatRoomLogic::prunePins() {
  QPointer<ChatRoomLogic> self(this);
  try {
    auto pruning = call(QStringLiteral("chatPrunePins"), {{QStringLiteral("room_id"), roomId()}});
    co_await std::move(pruning);
  } catch (const Error& e) {
    qWarning() << "chat room: pruning pins failed:" << e.what();
  }
  if (self) m_pruneInFlight = false;
}

bool ChatRoomLogic::isMessagePinned(const QString& messageId) const {
  if (messageId.isEmpty()) return false;
  return std::any_of(m_pins.cbegin(), m_pins.cend(),
                     [&](const auto& pin) { return pin.messageId == messageId; });
}

bool ChatRoomLogic::mayOpenPinSheet() {
  if (isMessagePinned(m_selectedId) || m_pins.size() < kMaxPins) return true;
  toast(mrv::tr(QStringLiteral("pinLimitReached")));
  clearMessageSelection();
  return false;
}

void ChatRoomLogic::pinSelected(int durationIndex) {
  const auto m = selected();
  if (!m || !selectedCanPin()) return;
  track(pin(*m->id, durationIndex), QStringLiteral("pin"));
}

QCoro::Task<> ChatRoomLogic::pin(QString messageId, int durationIndex) {
  clearMessageSelection();
  if (m_me.isEmpty() || durationIndex < 0 || durationIndex >= int(std::size(kPinSeconds)))
    co_return;
  QPointer<ChatRoomLogic> self(this);
  try {
    auto pinning = call(QStringLiteral("chatPinMessage"),
                        {{QStringLiteral("room_id"), roomId()},
                         {QStringLiteral("message_id"), messageId},
                         {QStringLiteral("duration_seconds"), kPinSeconds[durationIndex]}});
    co_await std::move(pinning);
  } catch (const Error& e) {
    if (!self) co_return;
    toast(mrv::tr(e.message() == QLatin1String("pin-limit") ? QStringLiteral("pinLimitReached")
                                                            : QStringLiteral("unknownError")));
    co_return;
  }
  if (!self || !isOpen()) co_return;
  m_pinnedBannerIndex = 0;
  emit pinsChanged();
  jumpToMessage(messageId, false, false);
  auto posting = postNotice(noticeText("pinnedAMessage"));
  co_await std::move(posting);
}

void ChatRoomLogic::unpinSelected() {
  if (!m_selectedId.isEmpty()) unpinMessage(m_selectedId, true);
}

void ChatRoomLogic::unpinMessage(const QString& messageId, bool announce) {
  clearMessageSelection();
  track(unpin(messageId, announce), QStringLiteral("unpin"));
}

QCoro::Task<> ChatRoomLogic::unpin(QString messageId, bool announce) {
  QPointer<ChatRoomLogic> self(this);
  try {
    auto unpinning =
        call(QStringLiteral("chatUnpinMessage"),
             {{QStringLiteral("room_id"), roomId()}, {QStringLiteral("message_id"), messageId}});
    co_await std::move(unpinning);
  } catch (const Error& e) {
    if (self) toast(mrv::tr(QStringLiteral("unknownError")));
    co_return;
  }
  if (!self || !announce) co_return;
  auto posting = postNotice(noticeText("unpinnedAMessage"));
  co_await std::move(posting);
}

QString ChatRoomLogic::noticeText(const char* key) const {
  return mrv::tr(QString::fromLatin1(key),
                 {QStringLiteral("\u3010") + memberName() + QStringLiteral("\u3011")});
}

// A notice in the room, in the member's own name (the store takes no message without its sender).
// A notice that fails is dropped: the pin it tells of stands.
QCoro::Task<> ChatRoomLogic::postNotice(QString content) {
  const Message notice{.roomId = roomId(),
                       .senderId = m_me,
                       .type = MessageType::system,
                       .content = content,
                       .createdAt = DateTime::now(true),
                       .status = MessageStatus::sent};
  auto adding = store()
                    .collection(QStringLiteral("rooms/%1/messages").arg(roomId()))
                    .add(models::toFirestore(notice));
  try {
    co_await std::move(adding);
  } catch (const Error& e) {
    qWarning() << "chat room: notice dropped:" << e.what();
  }
}

void ChatRoomLogic::cyclePinnedBanner() {
  if (m_pins.isEmpty()) return;
  if (m_pins.size() > 1) {
    m_pinnedBannerIndex = (m_pinnedBannerIndex + 1) % static_cast<int>(m_pins.size());
    emit pinsChanged();
  }
  clearMessageSelection();
  jumpToMessage(m_pins.at(m_pinnedBannerIndex).messageId, true, true);
}

QString ChatRoomLogic::pinnedLabel() const {
  if (m_pins.isEmpty()) return {};
  return m_pins.size() == 1
             ? mrv::tr(QStringLiteral("pinnedMessage"))
             : mrv::tr(QStringLiteral("pinnedMessagesCount"), {QString::number(m_pins.size())});
}

QString ChatRoomLogic::pinnedPreview() const {
  if (m_pins.isEmpty()) return {};
  const int i = std::clamp(m_pinnedBannerIndex, 0, static_cast<int>(m_pins.size()) - 1);
  return pinnedPreviewText(m_pins.at(i).messageId);
}

QString ChatRoomLogic::pinnedPreviewText(const QString& messageId) const {
  const QString fallback = mrv::tr(QStringLiteral("pinnedMessageFallback"));
  const qsizetype at = m_model->indexOf(messageId);
  if (at < 0) return fallback;
  const Message& m = m_model->at(at).message;
  switch (m.type) {
    case MessageType::text:
    case MessageType::quote: {
      const QString text = m.content.value_or(QString()).trimmed();
      if (text.isEmpty()) return fallback;
      return text.size() > kPinPreviewLength ? text.left(kPinPreviewLength) + QChar(0x2026) : text;
    }
    case MessageType::image: {
      const QString caption = m.caption.value_or(QString()).trimmed();
      if (!caption.isEmpty()) return caption;
      return m.isImageAlbum() ? m.inShort() : mrv::tr(QStringLiteral("image"));
    }
    case MessageType::audio:
      return mrv::tr(QStringLiteral("audio"));
    case MessageType::video:
      return mrv::tr(QStringLiteral("video"));
    case MessageType::location:
      return mrv::tr(QStringLiteral("location"));
    case MessageType::activity:
      return mrv::tr(QStringLiteral("invitation"));
    case MessageType::transfer:
      return mrv::tr(QStringLiteral("transfer"));
    case MessageType::system:
      return fallback;
  }
  return fallback;
}

// ---- recall ----

void ChatRoomLogic::deleteSelectedMessage() {
  if (!selectedIsOwn()) return;
  const QString id = m_selectedId;
  clearMessageSelection();
  track(recall(id), QStringLiteral("recall"));
}

// The message, its notice and the room's last message change in one transaction, so no reader
// sees the room pointing at a deleted message.
QCoro::Task<> ChatRoomLogic::recall(QString messageId) {
  const qsizetype at = m_model->indexOf(messageId);
  if (at < 0) co_return;
  QPointer<ChatRoomLogic> self(this);
  const ChatRow removed = m_model->takeAt(at);
  m_removedIds.insert(messageId);
  if (isMessagePinned(messageId)) unpinMessage(messageId, false);
  const DocumentReference roomRef = store().doc(QStringLiteral("rooms/") + roomId());
  const auto messages = roomRef.collection(QStringLiteral("messages"));
  const DocumentReference messageRef = messages.doc(messageId);
  const DocumentReference noticeRef = messages.doc();
  const DateTime now = DateTime::now(true);
  MapValue notice =
      models::toFirestore(Message{.roomId = roomId(),
                                  .senderId = m_me,
                                  .type = MessageType::system,
                                  .content = models::buildMessageRecallContent(memberName()),
                                  .createdAt = now,
                                  .updatedAt = now,
                                  .status = MessageStatus::sent});
  const MapValue lastMoves{{QStringLiteral("last_message_id"), noticeRef.id()},
                           {QStringLiteral("lastMessageId"), noticeRef.id()},
                           {QStringLiteral("updated_at"), FieldValue::serverTimestamp()},
                           {QStringLiteral("updatedAt"), FieldValue::serverTimestamp()}};
  const QString lastKey = QStringLiteral("last_message_id");
  const QString oldLastKey = QStringLiteral("lastMessageId");
  std::optional<Error> failed;
  auto recalling = store().runTransaction([&](Transaction& tx) -> QCoro::Task<> {
    auto reading = tx.get(roomRef);
    const DocumentSnapshot room = co_await std::move(reading);
    Value last = room.data().value(lastKey);
    if (last.isNull()) last = room.data().value(oldLastKey);
    tx.remove(messageRef);
    tx.set(noticeRef, notice);
    if (last == Value(messageId)) tx.update(roomRef, lastMoves);
  });
  try {
    co_await std::move(recalling);
  } catch (const Error& e) {
    failed = e;
  }
  if (!self) co_return;
  if (failed) {
    qWarning() << "chat room: recall failed:" << failed->what();
    m_removedIds.remove(messageId);
    if (isOpen() && m_model->indexOf(messageId) < 0) m_model->insert(at, removed);
    toast(mrv::tr(QStringLiteral("unknownError")));
    co_return;
  }
  toast(mrv::tr(QStringLiteral("messageDeletedForEveryone")));
}

// ---- jumps ----

void ChatRoomLogic::jumpToMessage(const QString& messageId, bool flash, bool rememberOrigin) {
  if (messageId.isEmpty()) return;
  if (m_model->indexOf(messageId) >= 0) {
    jumpToLoaded(messageId, flash, rememberOrigin);
    return;
  }
  m_pendingJump = PendingJump{messageId, flash, rememberOrigin};
  continuePendingJump();
}

// A message older than what is loaded: the pages before it are read one after the other (so that
// the list stays one unbroken stretch of the room) until it is found, up to a bound.
void ChatRoomLogic::continuePendingJump() {
  if (!m_pendingJump || !m_loaded || m_loadingOlder) return;
  if (m_model->indexOf(m_pendingJump->messageId) >= 0) {
    const PendingJump jump = *std::exchange(m_pendingJump, std::nullopt);
    jumpToLoaded(jump.messageId, jump.flash, jump.rememberOrigin);
    return;
  }
  if (!m_hasOlder || m_pendingJump->pagesRead >= kMaxPagesForJump) {
    m_pendingJump.reset();
    toast(mrv::tr(QStringLiteral("chatMessageNotFound")));
    return;
  }
  ++m_pendingJump->pagesRead;
  loadOlder();
}

void ChatRoomLogic::jumpToLoaded(const QString& messageId, bool flash, bool rememberOrigin) {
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
  if (rememberOrigin) {
    m_jumpBackVisible = true;
    emit jumpBackVisibleChanged();
    m_jumpBackTimer = clock().singleShot(kJumpBack, [this] {
      if (isOpen()) dismissJumpBackChip();
    });
  }
}

void ChatRoomLogic::returnToJumpOrigin() {
  const bool wasShown = m_jumpBackVisible;
  dismissJumpBackChip();
  if (wasShown) emit returnToOriginRequested();
}

void ChatRoomLogic::dismissJumpBackChip() {
  m_jumpBackTimer.cancel();
  if (!m_jumpBackVisible) return;
  m_jumpBackVisible = false;
  emit jumpBackVisibleChanged();
}

bool ChatRoomLogic::openLink(const QString& url) {
  const QUrl link(url);
  if (!chat::isOpenableMessageLink(link)) return false;
  spawn([](QUrl l) -> QCoro::Task<> { co_await openExternalUri(std::move(l)); }(link),
        QStringLiteral("chat room: open link"));
  return true;
}

void ChatRoomLogic::showLinkActions(const QString& url) {
  track(showSheet(QStringLiteral("LinkActionsSheet.qml"), {{QStringLiteral("link"), url}},
                  [this, url](const QVariant& chosen) {
                    if (chosen.toString() == QLatin1String("open")) {
                      openLink(url);
                      return;
                    }
                    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(url);
                    toast(mrv::tr(QStringLiteral("copiedLink")));
                  }),
        QStringLiteral("link sheet"));
}

// A share card's ids are what its sender wrote: ones that name no document open nothing.
void ChatRoomLogic::openSharedActivity(const QString& activityId, const QString& hostUid) {
  if (activityId.trimmed().isEmpty() || hostUid.trimmed().isEmpty()) return;
  if (!platform::store::isValidDocumentId(activityId.trimmed()) ||
      !platform::store::isValidDocumentId(hostUid.trimmed())) {
    toast(mrv::tr(QString::fromLatin1(kShareLinkInvalidKey)));
    return;
  }
  ActivityShareEntry::mark(activityId.trimmed());
  if (auto* router = ServiceRegistry::instance().tryFind<MarovineRouter>())
    router->push(UserInfoRoute(hostUid.trimmed(), activityId.trimmed()));
}

void ChatRoomLogic::openSharedVenue(const QString& venueId) {
  if (venueId.trimmed().isEmpty()) return;
  if (!platform::store::isValidDocumentId(venueId.trimmed())) {
    toast(mrv::tr(QString::fromLatin1(kShareLinkInvalidKey)));
    return;
  }
  if (auto* router = ServiceRegistry::instance().tryFind<MarovineRouter>())
    router->push(CommercialPresenceProfileRoute(venueId.trimmed()));
}

// ---- the member's settings of the room ----

void ChatRoomLogic::writeSetting(const MapValue& fields) {
  if (m_me.isEmpty()) return;
  track(store()
            .doc(QStringLiteral("rooms/%1/settings/%2").arg(roomId(), m_me))
            .set(fields, SetOptions{.merge = true}),
        QStringLiteral("settings"));
}

QString ChatRoomLogic::muteMenuText() const {
  const auto until = m_setting.formattedMuted();
  return until ? mrv::tr(QStringLiteral("muteTemplate"), {*until})
               : mrv::tr(QStringLiteral("mute"));
}

void ChatRoomLogic::muteFor(int candidate) {
  const auto& all = models::allChatMuteCandidates();
  if (candidate < 0 || candidate >= all.size()) return;
  const MapValue json =
      models::ChatSetting{.muted = models::toDateTime(all.at(candidate))}.toJson();
  writeSetting({{QStringLiteral("muted"), json.value(QStringLiteral("muted"))}});
}

void ChatRoomLogic::clearChatHistory() {
  const MapValue json = models::ChatSetting{.clearedAt = DateTime::now(true)}.toJson();
  writeSetting({{QStringLiteral("cleared_at"), json.value(QStringLiteral("cleared_at"))}});
}

void ChatRoomLogic::unmute() {
  if (m_me.isEmpty()) return;
  track(store()
            .doc(QStringLiteral("rooms/%1/settings/%2").arg(roomId(), m_me))
            .set({{QStringLiteral("muted"), FieldValue::deleteField()}}, SetOptions{.merge = true}),
        QStringLiteral("unmute"));
}

void ChatRoomLogic::setMentionPushEnabled(bool enabled) {
  writeSetting({{QStringLiteral("mention_push_enabled"), enabled}});
}

void ChatRoomLogic::setReplyPushEnabled(bool enabled) {
  writeSetting({{QStringLiteral("reply_push_enabled"), enabled}});
}

void ChatRoomLogic::setBroadcastPushEnabled(bool enabled) {
  writeSetting({{QStringLiteral("broadcast_push_enabled"), enabled}});
}

QCoro::Task<> ChatRoomLogic::showSheet(QString file, QVariantMap properties,
                                       std::function<void(const QVariant&)> onChosen) {
  QPointer<ChatRoomLogic> self(this);
  SheetRequest request;
  request.source = appModuleUrl(QStringLiteral("pages/chat_room/ui/") + file);
  request.properties = std::move(properties);
  request.maxHeightRatio = kSheetMaxHeightRatio;
  const QVariant chosen = co_await OverlayService::instance().showSheet(std::move(request));
  if (self && isOpen() && chosen.isValid()) onChosen(chosen);
}

void ChatRoomLogic::openMuteSheet() {
  QStringList choices;
  for (const auto candidate : models::allChatMuteCandidates())
    choices.append(models::toString(candidate));
  track(showSheet(QStringLiteral("MuteSheet.qml"),
                  {{QStringLiteral("logic"), QVariant::fromValue(this)},
                   {QStringLiteral("choices"), choices}},
                  [this](const QVariant& chosen) { muteFor(chosen.toInt()); }),
        QStringLiteral("mute sheet"));
}

void ChatRoomLogic::openPinSheet() {
  const QString id = m_selectedId;
  if (id.isEmpty() || !mayOpenPinSheet()) return;
  track(showSheet(QStringLiteral("PinDurationSheet.qml"), {},
                  [this, id](const QVariant& chosen) {
                    track(pin(id, chosen.toInt()), QStringLiteral("pin"));
                  }),
        QStringLiteral("pin sheet"));
}

void ChatRoomLogic::openUnpinSheet() {
  if (m_pins.isEmpty()) return;
  const QString id =
      m_pins.at(std::clamp(m_pinnedBannerIndex, 0, static_cast<int>(m_pins.size()) - 1)).messageId;
  track(showSheet(QStringLiteral("PinDurationSheet.qml"), {{QStringLiteral("unpinOnly"), true}},
                  [this, id](const QVariant&) { unpinMessage(id, true); }),
        QStringLiteral("unpin sheet"));
}

void ChatRoomLogic::blockRoom() {
  track(block(), QStringLiteral("block"));
}

// The room is shared: blocking it keeps a record in the member's own settings of the room, which
// hides it from this member's chat list (also after new messages), and never deletes it for the
// others.
QCoro::Task<> ChatRoomLogic::block() {
  QPointer<ChatRoomLogic> self(this);
  auto asking = OverlayService::instance().confirm(
      mrv::tr(QStringLiteral("blockFriendAlertHeading")),
      mrv::tr(QStringLiteral("blockFriendAlertBody")), mrv::tr(QStringLiteral("cancel")),
      mrv::tr(QStringLiteral("confirm")));
  const bool yes = co_await std::move(asking);
  if (!self || !yes || m_me.isEmpty()) co_return;
  const DateTime now = DateTime::now(true);
  const MapValue json = models::ChatSetting{.hiddenAt = now, .blockedAt = now}.toJson();
  const MapValue blocked{{QStringLiteral("blocked_at"), json.value(QStringLiteral("blocked_at"))},
                         {QStringLiteral("hidden_at"), json.value(QStringLiteral("hidden_at"))}};
  auto writing = store()
                     .doc(QStringLiteral("rooms/%1/settings/%2").arg(roomId(), m_me))
                     .set(blocked, SetOptions{.merge = true});
  co_await std::move(writing);
  if (!self || !isOpen()) co_return;
  toast(mrv::tr(QStringLiteral("blockSuccess")));
  emit closeRequested();
}

// ---- title ----

std::optional<QString> ChatRoomLogic::peerUid() const {
  for (const QString& uid : m_room.participants) {
    if (uid != m_me) return uid;
  }
  return std::nullopt;
}

void ChatRoomLogic::setTitle(const QString& title, const QString& subtitle) {
  if (title == m_title && subtitle == m_subtitle) return;
  m_title = title;
  m_subtitle = subtitle;
  emit titleChanged();
}

void ChatRoomLogic::listenToTitle() {
  const auto failed = [](const Error& e) { qWarning() << "chat room: title:" << e.what(); };
  if (m_room.isPresenceChat()) {
    const QString venue = m_room.resolvedPresenceId().value_or(QString());
    const QString members = mrv::tr(QStringLiteral("storeGroupInfoMemberCount"),
                                    {QString::number(m_room.participants.size())});
    setTitle(QString(), members);
    if (venue.isEmpty()) return;
    m_titleLive =
        store()
            .doc(QStringLiteral("commercial_presences/") + venue)
            .snapshots(
                [this, members](const DocumentSnapshot& s) {
                  if (s.exists()) {
                    setTitle(s.data().value(QStringLiteral("display_name")).toString().trimmed(),
                             members);
                  }
                },
                failed);
    return;
  }
  if (m_room.isActivityChat()) {
    if (m_room.activityId.value_or(QString()).isEmpty()) return;
    m_titleLive = store()
                      .doc(QStringLiteral("activities/") + *m_room.activityId)
                      .snapshots(
                          [this](const DocumentSnapshot& s) {
                            if (!s.exists()) return;
                            models::Activity a;
                            try {
                              a = models::fromFirestore<models::Activity>(s);
                            } catch (const std::exception& e) {
                              qWarning() << "chat room: unreadable activity:" << e.what();
                              return;
                            }
                            // Back to a draft: the host called it off.
                            if (a.isCalledOff()) setCalledOff();
                            const QString when =
                                (a.formatedStartedAtStart().value_or(QString()) + QLatin1Char(' ') +
                                 a.formatedStartedAtEnd().value_or(QString()))
                                    .trimmed();
                            setTitle(a.name, when);
                          },
                          failed);
    return;
  }
  const auto peer = peerUid();
  if (!peer) return;
  track(checkPeerLastOnline(*peer), QStringLiteral("peer presence"));
  m_titleLive = store()
                    .doc(QStringLiteral("users/") + *peer)
                    .snapshots(
                        [this](const DocumentSnapshot& s) {
                          if (!s.exists()) {
                            setTitle(mrv::tr(QStringLiteral("userNotExists")), QString());
                            return;
                          }
                          models::Person p;
                          try {
                            p = models::fromFirestore<models::Person>(s);
                          } catch (const std::exception& e) {
                            qWarning() << "chat room: unreadable member:" << e.what();
                            return;
                          }
                          m_peerOnlinedAt = p.onlinedAt;
                          QString seen;
                          if (m_showPeerLastOnline) {
                            seen = p.onlinedAt ? QLocale().toString(p.onlinedAt->toQDateTime(),
                                                                    QLocale::ShortFormat)
                                               : mrv::tr(QStringLiteral("neverOnline"));
                          }
                          setTitle(p.username, seen);
                        },
                        failed);
}

// Whether the peer's last-online time may be shown: not while the peer has bought hiding it, and
// not when that cannot be told (a failed check hides it).
QCoro::Task<> ChatRoomLogic::checkPeerLastOnline(QString peer) {
  QPointer<ChatRoomLogic> self(this);
  bool show = false;
  auto reading = store()
                     .collection(QStringLiteral("users/%1/store_list").arg(peer))
                     .whereEqualTo(QStringLiteral("type"), QStringLiteral("hideOnlineTime"))
                     .get();
  try {
    const QuerySnapshot exchanges = co_await std::move(reading);
    qint64 latest = std::numeric_limits<qint64>::min();
    for (const DocumentSnapshot& d : exchanges.docs()) {
      const Value end = d.data().value(QStringLiteral("end_at"));
      DateTime at;
      if (end.isTimestamp())
        at = DateTime::fromTimestamp(end.toTimestamp(), true);
      else if (end.isString())
        at = DateTime::parseIso(end.toString());
      else
        continue;
      if (at.isValid()) latest = std::max(latest, at.microsSinceEpoch());
    }
    show = latest <= DateTime::now(true).microsSinceEpoch();
  } catch (const Error& e) {
    qWarning() << "chat room: the peer's presence check failed:" << e.what();
  }
  if (!self || !isOpen() || show == m_showPeerLastOnline) co_return;
  m_showPeerLastOnline = show;
  const QString seen = show ? (m_peerOnlinedAt ? QLocale().toString(m_peerOnlinedAt->toQDateTime(),
                                                                    QLocale::ShortFormat)
                                               : mrv::tr(QStringLiteral("neverOnline")))
                            : QString();
  setTitle(m_title, seen);
}

// The names of the room's members, for the rows and the quotes.
QCoro::Task<> ChatRoomLogic::loadNames() {
  QPointer<ChatRoomLogic> self(this);
  const QStringList uids = m_room.participants;
  QHash<QString, QString> names;
  constexpr qsizetype kChunk = 30;  // the store's limit for "in"
  for (qsizetype i = 0; i < uids.size(); i += kChunk) {
    auto reading =
        store().collection(QStringLiteral("users")).whereDocumentIdIn(uids.mid(i, kChunk)).get();
    const QuerySnapshot found = co_await std::move(reading);
    if (!self) co_return;
    for (const DocumentSnapshot& d : found.docs())
      names.insert(d.id(), d.data().value(QStringLiteral("username")).toString());
  }
  if (!self || !isOpen()) co_return;
  m_names = names;
  m_model->setNames(names);
  emit quoteChanged();
}

}  // namespace mrv
