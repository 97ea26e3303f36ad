/*
 * Carries out what a member does with messages in a room: selecting, quoting, copying, reacting,
 * recalling, and opening links, shared cards, places and transactions. The selection is kept as a
 * message id with an optional translated text, and the message is looked up in the timeline
 * whenever it is needed. The selected... checks tell which actions apply, and copying and
 * recalling repeat their check before acting. Work that waits for the store, a sheet or another
 * app runs in coroutines, which must check that this object still exists before they touch it
 * after a wait.
 */
#include "chat_room_actions.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include <QtDebug>
#include <cmath>

#include "app/components/maps_search.h"
#include "app/i18n/translator.h"
#include "app/navigation/routes.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/chat_link_preview_service.h"
#include "app/services/share_entries.h"
#include "app/services/share_link_navigator.h"
#include "app/utils/open_link.h"
#include "chat_room_composer.h"
#include "chat_room_logic.h"
#include "chat_room_pins.h"
#include "chat_room_search.h"
#include "chat_room_timeline.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "message_list_model.h"
#include "message_text.h"
#include "platform/config/maps_key_setting.h"
#include "platform/config/remote_config.h"
#include "platform/store/document_store.h"
#include "platform/store/query_shape.h"

namespace mrv {

using models::Message;
using models::MessageStatus;
using models::MessageType;
using platform::store::DateTime;
using platform::store::DocumentReference;
using platform::store::DocumentSnapshot;
using platform::store::FieldPath;
using platform::store::FieldValue;
using platform::store::MapValue;
using platform::store::Transaction;
using platform::store::Value;

namespace {
// The block explorer is a setting of the remote configuration; this host serves until one is set.
constexpr auto kBlockExplorerHostKey = "block_explorer_host";
constexpr auto kDefaultBlockExplorerHost = "etherscan.io";
}  // namespace

ChatRoomActions::ChatRoomActions(ChatRoomLogic& logic) : ChatRoomPart(logic) {}

// ---- selection, quote, copy ----

bool ChatRoomActions::selectedCanSaveImage() const {
  const auto message = selected();
  if (!message || message->type != MessageType::image) return false;
  const QStringList items = message->imageItems();
  // One item with a web address is enough; the prefix matches both http and https.
  return std::any_of(items.cbegin(), items.cend(),
                     [](const QString& item) { return item.startsWith(QLatin1String("http")); });
}

// Returns a copy of the message as the timeline has it now. A row that has left the timeline gives
// nullopt, so the checks built on this turn false even while m_selectedId is still set.
std::optional<Message> ChatRoomActions::selected() const {
  if (m_selectedId.isEmpty()) return std::nullopt;
  const auto row = logic().timeline().row(m_selectedId);
  if (!row) return std::nullopt;
  return row->message;
}

void ChatRoomActions::setSelection(const QString& messageId, bool translation, QString text) {
  // Clearing also resets the translation part, so there is one empty state and clearing twice
  // emits no second signal.
  if (messageId.isEmpty()) {
    translation = false;
    text.clear();
  }
  if (messageId == m_selectedId && translation == m_translationSelected &&
      text == m_selectedTranslationText)
    return;
  m_selectedId = messageId;
  m_translationSelected = translation;
  m_selectedTranslationText = text;
  emit selectionChanged();
}

bool ChatRoomActions::selectedIsOwn() const {
  const auto m = selected();
  // A local id is refused because recall addresses the message's document by this id.
  return m && m->senderId && *m->senderId == me() && !chat::isLocalId(*m->id);
}

bool ChatRoomActions::selectedCanCopy() const {
  const auto m = selected();
  // With a translation bubble selected only its text counts, so a message that is not of type text
  // can still be copied through its translation.
  if (m && m_translationSelected) return !selectedTranslationCopyText().isEmpty();
  return m && m->type == MessageType::text && !m->content.value_or(QString()).isEmpty();
}

QString ChatRoomActions::selectedTranslationCopyText() const {
  const auto m = selected();
  if (!m || !m_translationSelected) return {};
  // The first text that isn't blank wins: the one shown when the bubble was selected, then the
  // message's translation, then its transcription. With a blank first and "Hola " second, the
  // result is "Hola".
  for (const QString& text : {m_selectedTranslationText, m->translatedText.value_or(QString()),
                              m->transcribedText.value_or(QString())}) {
    if (!text.trimmed().isEmpty()) return text.trimmed();
  }
  return {};
}

bool ChatRoomActions::selectedCanPin() const {
  const auto m = selected();
  return m && m->type != MessageType::system && !chat::isLocalId(*m->id);
}

bool ChatRoomActions::selectedIsPinned() const {
  return logic().pins().isMessagePinned(m_selectedId);
}

void ChatRoomActions::selectMessage(const QString& messageId) {
  if (logic().search().isSearching()) return;
  const auto row = logic().timeline().row(messageId);
  if (!row || row->message.type == MessageType::system) return;
  // Tapping the selected message again clears the selection. If its translation bubble was
  // selected instead, the tap moves the selection to the message itself.
  const bool again = messageId == m_selectedId && !m_translationSelected;
  setSelection(again ? QString() : row->message.id.value_or(QString()));
}

void ChatRoomActions::selectTranslationBubble(const QString& messageId, const QString& text) {
  if (logic().search().isSearching()) return;
  const auto row = logic().timeline().row(messageId);
  if (!row) return;
  // Only the id is compared, so a second tap on the bubble clears the selection even if the
  // translated text has changed in between.
  if (messageId == m_selectedId && m_translationSelected) {
    setSelection(QString());
    return;
  }
  setSelection(messageId, true, text.trimmed());
}

void ChatRoomActions::clearMessageSelection() {
  setSelection(QString());
}

void ChatRoomActions::beginQuoteSelected() {
  const auto m = selected();
  if (!m) return;
  logic().composer().beginQuote(*m);
  clearMessageSelection();
}

void ChatRoomActions::copySelected() {
  const auto m = selected();
  // Passing this check also means that m holds a message and, outside a translation, that its
  // content is set, which the dereference below relies on.
  if (!selectedCanCopy()) return;
  const QString text = m_translationSelected ? selectedTranslationCopyText() : *m->content;
  if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
  chat::toast(mrv::tr(QStringLiteral("copiedText")));
  clearMessageSelection();
}

// ---- reactions ----

void ChatRoomActions::toggleReaction(const QString& messageId, const QString& emoji) {
  clearMessageSelection();
  // The write goes to the entry under the member's uid in the message's document, so both a uid
  // and a stored message are needed.
  if (me().isEmpty() || messageId.isEmpty() || chat::isLocalId(messageId)) return;
  track(toggleReactionNow(messageId, emoji), QStringLiteral("reaction"));
}

// Only the member's own entry of the map is written, so that two members reacting at once never
// undo each other.
QCoro::Task<> ChatRoomActions::toggleReactionNow(QString messageId, QString emoji) {
  const DocumentReference doc =
      store().doc(QStringLiteral("rooms/%1/messages/%2").arg(roomId(), messageId));
  // Given as separate segments, so the uid is taken whole as one map key.
  const FieldPath mineAt(QStringList{QStringLiteral("reactions"), me()});
  auto reading = doc.get();
  const DocumentSnapshot current = co_await std::move(reading);
  const Value* mine = current.get(mineAt);
  // Decided from the document read just now, not from the row on screen. A member has one reaction
  // per message: choosing the stored emoji again deletes the entry, choosing another overwrites
  // it.
  const bool same = mine && mine->isString() && mine->toString() == emoji;
  const QList<platform::store::FieldUpdate> change{
      {mineAt, same ? Value(FieldValue::deleteField()) : Value(emoji)}};
  auto writing = doc.updatePaths(change);
  co_await std::move(writing);
}

QVariantMap ChatRoomActions::reactionDetails(const QString& messageId) {
  const auto row = logic().timeline().row(messageId);
  if (!row) return {};
  const QHash<QString, QString>& reactions = row->reactions;
  const QString mine = me();
  QStringList uids = reactions.keys();
  // A hash has no fixed order, so the list is sorted to keep people from jumping about: the member
  // first, then the others by uid. For member m, the keys c, m, a become m, a, c.
  std::sort(uids.begin(), uids.end(), [&mine](const QString& a, const QString& b) {
    return (a == mine) != (b == mine) ? a == mine : a < b;
  });
  QVariantList people;
  for (const QString& uid : uids) {
    if (!m_reactors.contains(uid)) {
      // The blank entry marks the uid as asked for. When a finished read makes the sheet ask
      // again, no second read starts; until a name arrives, a dot stands in for it.
      m_reactors.insert(uid, {});
      track(readReactor(uid, messageId), QStringLiteral("reaction member"));
    }
    // Taken after the insert above, because inserting into the hash can move its entries and leave
    // an earlier reference dangling.
    const Reactor& who = m_reactors[uid];
    people.append(
        QVariantMap{{QStringLiteral("uid"), uid},
                    {QStringLiteral("name"), who.name.isEmpty() ? QStringLiteral("·") : who.name},
                    {QStringLiteral("photo"), who.photo},
                    {QStringLiteral("emoji"), reactions.value(uid)},
                    {QStringLiteral("mine"), uid == mine}});
  }
  return {{QStringLiteral("people"), people}, {QStringLiteral("emojis"), row->reactionOrder}};
}

QCoro::Task<> ChatRoomActions::readReactor(QString uid, QString messageId) {
  // The uid is a key of a member-written map: only a plain document id is read.
  if (!platform::store::isValidDocumentId(uid)) co_return;
  QPointer<ChatRoomActions> self(this);
  try {
    auto reading = store().doc(QStringLiteral("users/") + uid).get();
    const DocumentSnapshot member = co_await std::move(reading);
    // The room may have closed during the read. A missing member keeps the blank entry.
    if (!self || !isOpen() || !member.exists()) co_return;
    Reactor who{member.data().value(QStringLiteral("username")).toString().trimmed(), {}};
    // The first web address wins: a list of a number, a bare file name and an https address gives
    // the third.
    for (const Value& photo : member.data().value(QStringLiteral("photos")).toArray()) {
      if (photo.isString() && photo.toString().startsWith(QLatin1String("http"))) {
        who.photo = photo.toString();
        break;
      }
    }
    m_reactors.insert(uid, who);
    emit reactionPeopleChanged(messageId);
  } catch (const std::exception& e) {
    qDebug() << "chat room: a member who reacted is unreadable:" << e.what();
  }
}

void ChatRoomActions::showReactionDetails(const QString& messageId) {
  const auto row = logic().timeline().row(messageId);
  if (!row || row->reactions.isEmpty()) return;
  // The sheet follows the message while it is open; its own row takes away the member's
  // reaction there and then, and the sheet stays while others have reacted.
  track(logic().showSheet(
            QStringLiteral("ReactionDetailsSheet.qml"),
            {{QStringLiteral("actions"), QVariant::fromValue(this)},
             {QStringLiteral("messageId"), messageId},
             {QStringLiteral("heightRatio"), kReactionSheetHeightRatio}},
            [](const QVariant&) {}, kReactionSheetHeightRatio),
        QStringLiteral("reaction details"));
}

// ---- recall ----

void ChatRoomActions::deleteSelectedMessage() {
  if (!selectedIsOwn()) return;
  // Copied first, because clearing the selection empties m_selectedId.
  const QString id = m_selectedId;
  clearMessageSelection();
  track(recall(id), QStringLiteral("recall"));
}

// The message, its notice and the room's last message change in one transaction, so no reader
// sees the room pointing at a deleted message.
QCoro::Task<> ChatRoomActions::recall(QString messageId) {
  // The row leaves the screen before the store has answered. Its place is kept in at, so that a
  // failed recall can put it back; if the row is already gone, there is nothing to recall.
  qsizetype at = -1;
  const auto removed = logic().timeline().takeAway(messageId, &at);
  if (!removed) co_return;
  QPointer<ChatRoomActions> self(this);
  if (logic().pins().isMessagePinned(messageId)) logic().pins().unpinMessage(messageId, false);
  const DocumentReference roomRef = store().doc(QStringLiteral("rooms/") + roomId());
  const auto messages = roomRef.collection(QStringLiteral("messages"));
  const DocumentReference messageRef = messages.doc(messageId);
  // The notice's id must be known before the transaction, because the room's new last message
  // points to it.
  const DocumentReference noticeRef = messages.doc();
  const DateTime now = DateTime::now(true);
  MapValue notice = models::toFirestore(
      Message{.roomId = roomId(),
              .senderId = me(),
              .type = MessageType::system,
              .content = models::buildMessageRecallContent(logic().memberName()),
              .createdAt = now,
              .updatedAt = now,
              .status = MessageStatus::sent});
  // Each field is written under both spellings, matching the read below, which tries one key and
  // then the other.
  const MapValue lastMoves{{QStringLiteral("last_message_id"), noticeRef.id()},
                           {QStringLiteral("lastMessageId"), noticeRef.id()},
                           {QStringLiteral("updated_at"), FieldValue::serverTimestamp()},
                           {QStringLiteral("updatedAt"), FieldValue::serverTimestamp()}};
  const QString lastKey = QStringLiteral("last_message_id");
  const QString oldLastKey = QStringLiteral("lastMessageId");
  std::optional<Error> failed;
  // Capturing by reference works because this coroutine stays suspended, with its locals in place,
  // until the transaction ends. The room is read before anything is written, as Firestore
  // transactions require.
  auto recalling = store().runTransaction([&](Transaction& tx) -> QCoro::Task<> {
    auto reading = tx.get(roomRef);
    const DocumentSnapshot room = co_await std::move(reading);
    Value last = room.data().value(lastKey);
    if (last.isNull()) last = room.data().value(oldLastKey);
    tx.remove(messageRef);
    tx.set(noticeRef, notice);
    // The room moves to the notice only if it pointed at the recalled message. Recalling m5 while
    // the last message is m9 leaves the room on m9, though the notice is still written.
    if (last == Value(messageId)) tx.update(roomRef, lastMoves);
  });
  try {
    co_await std::move(recalling);
  } catch (const Error& e) {
    failed = e;
  }
  // The error is handled only after this check, because restoring the row goes through this
  // object, which may have gone during the transaction.
  if (!self) co_return;
  if (failed) {
    qWarning() << "chat room: recall failed:" << failed->what();
    logic().timeline().putBack(at, *removed);
    chat::toast(mrv::tr(QStringLiteral("unknownError")));
    co_return;
  }
  chat::toast(mrv::tr(QStringLiteral("messageDeletedForEveryone")));
}

// ---- links and shared cards ----

bool ChatRoomActions::openLink(const QString& url) {
  const QUrl link(url);
  if (!chat::isOpenableMessageLink(link)) return false;
  // The link is a parameter, not a capture: parameters are copied into the coroutine's frame,
  // while captures live in the lambda object, which is gone after this statement.
  spawn([](QUrl l) -> QCoro::Task<> { co_await openExternalUri(std::move(l)); }(link),
        QStringLiteral("chat room: open link"));
  return true;
}

void ChatRoomActions::openChatLinkPreview(const QString& url) {
  // Only what is known already: opening never waits for a page to be fetched.
  const auto cached = ChatLinkPreviewService::instance().cachedPreviewForUrl(url);
  const QString activity = cached ? cached->activityId.value_or(QString()).trimmed() : QString();
  const QString host = cached ? cached->hostUid.value_or(QString()).trimmed() : QString();
  // The activity's page needs both ids; with only one of them known, the link is opened like any
  // other.
  if (!activity.isEmpty() && !host.isEmpty()) {
    openSharedActivity(activity, host);
    return;
  }
  // The app's link opener sends own share links to their page in the app.
  openLink(url);
}

void ChatRoomActions::showLinkActions(const QString& url) {
  track(logic().showSheet(QStringLiteral("LinkActionsSheet.qml"), {{QStringLiteral("link"), url}},
                          [this, url](const QVariant& chosen) {
                            // Only the answer "open" follows the link; any other answer that
                            // arrives here copies it.
                            if (chosen.toString() == QLatin1String("open")) {
                              openChatLinkPreview(url);
                              return;
                            }
                            if (auto* clipboard = QGuiApplication::clipboard())
                              clipboard->setText(url);
                            chat::toast(mrv::tr(QStringLiteral("copiedLink")));
                          }),
        QStringLiteral("link sheet"));
}

// A share card's ids are what its sender wrote: ones that name no document open nothing.
void ChatRoomActions::openSharedActivity(const QString& activityId, const QString& hostUid) {
  if (activityId.trimmed().isEmpty() || hostUid.trimmed().isEmpty()) return;
  if (!platform::store::isValidDocumentId(activityId.trimmed()) ||
      !platform::store::isValidDocumentId(hostUid.trimmed())) {
    chat::toast(mrv::tr(QString::fromLatin1(kShareLinkInvalidKey)));
    return;
  }
  // Marked before the push, so the mark is already set when the profile page opens.
  ActivityShareEntry::mark(activityId.trimmed());
  if (auto* router = ServiceRegistry::instance().tryFind<MarovineRouter>())
    router->push(UserInfoRoute(hostUid.trimmed(), activityId.trimmed()));
}

void ChatRoomActions::openMemberProfile(const QString& uid) {
  const QString who = uid.trimmed();
  // The member's own uid opens nothing, and neither does one that could not name a document.
  if (who.isEmpty() || who == me() || !platform::store::isValidDocumentId(who)) return;
  if (auto* router = ServiceRegistry::instance().tryFind<MarovineRouter>())
    router->push(UserInfoRoute(who));
}

void ChatRoomActions::openLocationInMaps(double latitude, double longitude) {
  // A NaN or infinite coordinate would end up as a word in the search text.
  if (!std::isfinite(latitude) || !std::isfinite(longitude)) return;
  // Ten significant digits are kept and trailing zeros dropped, so 12.3456789012 is written as
  // 12.3456789.
  track(openMapsSearch(
            mapsSearchUri(
                QStringLiteral("%1,%2").arg(latitude, 0, 'g', 10).arg(longitude, 0, 'g', 10)),
            QPointer<QObject>(this)),
        QStringLiteral("map search"));
}

QUrl ChatRoomActions::locationMapUrl(double latitude, double longitude) const {
  if (!std::isfinite(latitude) || !std::isfinite(longitude)) return {};
  // The outer optional says whether the setting has been read, the inner one whether it holds a
  // key. The setting is therefore read once per object, and a missing key is remembered too,
  // giving an empty address each time.
  if (!m_mapsKey)
    m_mapsKey = platform::MapsKeySetting::readFrom(platform::MapsKeySetting::defaultPath());
  if (!*m_mapsKey) return {};
  constexpr int kLocationMapZoom = 16;
  return mapsEmbedViewUri(**m_mapsKey, latitude, longitude, kLocationMapZoom);
}

void ChatRoomActions::openTransaction(const QString& hash) {
  const QString tx = hash.trimmed();
  // A transaction hash is hexadecimal: nothing else goes into the explorer's address.
  static const QRegularExpression hex(QStringLiteral("^0x[0-9a-fA-F]{1,128}$"));
  // The 0x prefix is required: 0x1aF passes, while 1aF, 0x alone and 0xZZ open nothing.
  if (!hex.match(tx).hasMatch()) return;
  QString host;
  if (const auto config = PluginRegistry::instance().tryGet<platform::config::RemoteConfig>())
    host = config->getString(QString::fromLatin1(kBlockExplorerHostKey)).trimmed();
  // Reached with an empty host both when there is no remote configuration and when its value is
  // blank.
  if (host.isEmpty()) host = QString::fromLatin1(kDefaultBlockExplorerHost);
  QUrl page;
  page.setScheme(QStringLiteral("https"));
  page.setHost(host);
  page.setPath(QStringLiteral("/tx/") + tx);
  // setHost refuses text that isn't a bare host name, such as one with a path, and leaves the host
  // empty; such a setting opens nothing.
  if (!page.isValid() || page.host().isEmpty()) return;
  track(
      [](QUrl target) -> QCoro::Task<> {
        auto opening = openExternalUri(target);
        co_await std::move(opening);
      }(page),
      QStringLiteral("block explorer"));
}

void ChatRoomActions::openSharedVenue(const QString& venueId) {
  if (venueId.trimmed().isEmpty()) return;
  // A blank id is ignored silently, while a malformed one tells the member that the share link is
  // invalid.
  if (!platform::store::isValidDocumentId(venueId.trimmed())) {
    chat::toast(mrv::tr(QString::fromLatin1(kShareLinkInvalidKey)));
    return;
  }
  if (auto* router = ServiceRegistry::instance().tryFind<MarovineRouter>())
    router->push(CommercialPresenceProfileRoute(venueId.trimmed()));
}

}  // namespace mrv
