/*
 * Keeps the draft of a chat room and turns it, a shared activity or a picked place into stored
 * messages. A change of the text starts a pause, after which the draft's first link is resolved
 * into a preview card; a generation number lets a newer change overrule a resolution still
 * waiting. A sent text empties the draft first, shows as a local row in the timeline, and is then
 * delivered to the store, where it either gets its document id or is marked failed and can be
 * retried. Activities and places skip the local row and are written straight to the room. Work
 * resumed after a wait checks that the composer still exists before touching it, and often that
 * the room is still open.
 */
#include "chat_room_composer.h"

#include <QPointer>
#include <QUuid>
#include <QtDebug>
#include <algorithm>

#include "app/components/venue_map/map_embed_diagnostics.h"
#include "app/components/venue_map/map_picker_logic.h"
#include "app/i18n/translator.h"
#include "app/models/activity.h"
#include "app/services/chat_link_preview_service.h"
#include "app/services/location_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/theme/theme.h"
#include "app/utils/crash_reports.h"
#include "app/utils/mention_isolation.h"
#include "app/utils/module_url.h"
#include "chat_room_logic.h"
#include "chat_room_mentions.h"
#include "chat_room_timeline.h"
#include "engine/async.h"
#include "engine/error.h"
#include "message_list_model.h"
#include "message_text.h"
#include "platform/store/document_store.h"

namespace mrv {

using models::Message;
using models::MessageStatus;
using models::MessageType;
using platform::store::DateTime;
using platform::store::DocumentReference;
using platform::store::DocumentSnapshot;
using platform::store::FieldPath;
using platform::store::FieldValue;
using platform::store::QuerySnapshot;

ChatRoomComposer::ChatRoomComposer(ChatRoomLogic& logic, bool enterSends)
    : ChatRoomPart(logic), m_enterSends(enterSends) {}

// Defined here, where ChatLinkPreview is a complete type, because the unique_ptr in m_preview
// needs that to delete it.
ChatRoomComposer::~ChatRoomComposer() = default;

// Cancelling the timer stops a resolution that has not begun; raising the generation makes one
// that is already waiting give up at its next check instead of changing the card of a closed room.
void ChatRoomComposer::close() {
  m_previewTimer.cancel();
  ++m_previewGeneration;
}

// Setting the same text again returns early, so it neither signals nor restarts the pause before
// the link is looked up.
void ChatRoomComposer::setText(const QString& text) {
  if (text == m_text) return;
  m_text = text;
  emit textChanged();
  // Each change starts the pause again.
  m_previewTimer = clock().singleShot(kPreviewDebounce, [this] {
    // The timer may fire after the room was closed by another path, so the state is asked at that
    // moment and not when the timer was set.
    if (isOpen()) track(resolveComposerPreview(), QStringLiteral("draft preview"));
  });
}

// ---- the draft's link ----

QCoro::Task<> ChatRoomComposer::resolveComposerPreview() {
  // The coroutine can outlive the composer while it waits, so each resumption tests this pointer
  // before reading a member.
  QPointer<ChatRoomComposer> self(this);
  // Each run takes a new number. Of two overlapping runs, say 4 and 5, the run holding 4 finds 5
  // in the member after its wait and leaves the card to the later one.
  const int generation = ++m_previewGeneration;
  const QStringList links = ChatLinkPreviewService::extractPreviewableUrls(m_text);
  if (links.isEmpty()) {
    // With no link left the dismissal is forgotten as well, so typing the same link again later
    // may show its card.
    m_previewUrl.clear();
    m_previewDismissed = false;
    setComposerPreview(std::nullopt);
    co_return;
  }
  const QString url = links.first();
  // A dismissal belongs to one link. Typing more words after a dismissed link keeps it dismissed,
  // while putting another link in front of it makes that one the first and lets its card show.
  if (url != m_previewUrl) {
    m_previewUrl = url;
    m_previewDismissed = false;
  }
  ChatLinkPreviewService& service = ChatLinkPreviewService::instance();
  auto reading = service.previewsEnabled();
  const bool enabled = co_await std::move(reading);
  // The pointer is tested first, since the generation is itself a member of the object that may be
  // gone.
  if (!self || generation != m_previewGeneration) co_return;
  if (m_previewDismissed || !enabled) {
    setComposerPreview(std::nullopt);
    co_return;
  }
  // A cached preview is taken without a further wait; a page is only asked for when the cache has
  // nothing.
  std::optional<ChatLinkPreview> preview = service.cachedPreviewForUrl(url);
  if (!preview) {
    try {
      auto resolving = service.previewForUrl(url);
      preview = co_await std::move(resolving);
    } catch (const Error& e) {
      // A failed lookup leaves the preview empty, so the call at the end takes down the card of an
      // earlier link.
      qDebug() << "chat room: the draft's link preview failed:" << e.what();
    }
    // Dismissing the card does not raise the generation, so the flag has to be tested again here;
    // otherwise a preview arriving late would replace the state the member had just dismissed.
    if (!self || generation != m_previewGeneration || m_previewDismissed || m_previewUrl != url)
      co_return;
  }
  setComposerPreview(preview);
}

// Signals only when the card really changes: nothing to nothing and a preview equal to the present
// one both return early, so ordinary typing around a link does not redraw the card.
void ChatRoomComposer::setComposerPreview(std::optional<ChatLinkPreview> preview) {
  if (!preview && !m_preview) return;
  if (preview && m_preview && *preview == *m_preview) return;
  m_preview = preview ? std::make_unique<ChatLinkPreview>(*preview) : nullptr;
  emit composerPreviewChanged();
}

// The link stays in m_previewUrl, which is how the next resolution recognises it as the same one
// and keeps the dismissal.
void ChatRoomComposer::dismissComposerLinkPreview() {
  m_previewDismissed = true;
  setComposerPreview(std::nullopt);
}

QVariantMap ChatRoomComposer::composerPreview() const {
  return m_preview && !m_previewDismissed ? chat::previewCard(*m_preview) : QVariantMap();
}

// What a message may carry of the card: nothing once it is dismissed, and nothing when the preview
// has no visual part.
std::optional<models::MessageLinkPreview> ChatRoomComposer::attachedPreview() const {
  if (!m_preview || m_previewDismissed || !m_preview->hasVisual()) return std::nullopt;
  return m_preview->toMessage();
}

void ChatRoomComposer::setSending(bool sending) {
  if (sending == m_sending) return;
  m_sending = sending;
  emit sendingChanged();
}

// The pill's rectangle and nearNewest serve only the flight animation. A draft of nothing but
// spaces, a delivery under way, a missing member or a called-off room ends the call here and
// leaves the draft as it was.
void ChatRoomComposer::send(QRectF pill, bool nearNewest) {
  const QString text = m_text.trimmed();
  if (text.isEmpty() || m_sending || me().isEmpty() || logic().calledOff()) return;
  track(sendText(text, pill, nearNewest), QStringLiteral("send"));
}

// The result says whether Enter counts as sending, not whether a message went out: with the
// setting on it is true even for an empty draft.
bool ChatRoomComposer::submitFromEnter(QRectF pill, bool nearNewest) {
  if (!m_enterSends) return false;
  send(pill, nearNewest);
  return true;
}

// ---- the flight of a sent text ----

QVariantMap ChatRoomComposer::sendFlight() const {
  if (!m_sendFlight) return {};
  return {{QStringLiteral("messageId"), m_sendFlight->messageId},
          {QStringLiteral("text"), m_sendFlight->text},
          {QStringLiteral("fromRect"), m_sendFlight->fromRect},
          {QStringLiteral("serial"), m_sendFlight->serial}};
}

void ChatRoomComposer::clearSendFlight() {
  if (!m_sendFlight) return;
  m_sendFlight.reset();
  emit sendFlightChanged();
}

// Does nothing when the flight already belongs to another message, so a late id change of an
// earlier send cannot redirect a newer flight.
void ChatRoomComposer::repointSendFlight(const QString& from, const QString& to) {
  if (!m_sendFlight || m_sendFlight->messageId != from) return;
  m_sendFlight = m_sendFlight->copyWith(to);
  emit sendFlightChanged();
}

// Takes all it needs from the draft and empties the composer before its first wait, so the member
// can type the next message while this one is on its way.
QCoro::Task<> ChatRoomComposer::sendText(QString text, QRectF pill, bool nearNewest) {
  QPointer<ChatRoomComposer> self(this);
  m_previewTimer.cancel();
  // What the draft showed of its link goes with the text; the member's switch decides whether
  // the link may be previewed at all.
  const QStringList links = ChatLinkPreviewService::extractPreviewableUrls(text);
  // Card, dismissal and quote are copied before the clearing below, which resets all three; read
  // later, they would be empty.
  const std::optional<models::MessageLinkPreview> shown = attachedPreview();
  const bool dismissed = m_previewDismissed;
  std::optional<Message> quoted = m_quoting;
  setText(QString());
  // Emptying the text has just started the pause again. It is cancelled because the preview state
  // is reset by hand in the next lines.
  m_previewTimer.cancel();
  // Ends a resolution still waiting for the old text, which could otherwise put the sent link's
  // card onto the empty draft.
  ++m_previewGeneration;
  m_previewUrl.clear();
  m_previewDismissed = false;
  setComposerPreview(std::nullopt);
  cancelQuote();
  bool enabled = true;
  if (!links.isEmpty()) {
    try {
      // The switch is read only for a text with a link, and for a limited time, so a plain text
      // goes on without any wait here.
      auto reading =
          withTimeout(ChatLinkPreviewService::instance().previewsEnabled(), kSwitchReadLimit);
      enabled = co_await std::move(reading);
    } catch (const TimeoutError&) {
      enabled = true;  // a slow read counts as on
    }
    if (!self || !isOpen()) co_return;
  }
  // Without a link this is false. With one, it is true when the switch is off, and when the switch
  // is on but the member dismissed the card; a link with the switch on and its card kept gives
  // false.
  const bool hide = !links.isEmpty() && (enabled ? dismissed : true);
  std::optional<models::MessageLinkPreview> attached;
  if (!hide && !links.isEmpty()) {
    attached = shown;
    if (!attached) {
      // Only what is known already: a send never waits for a page to be fetched.
      const auto cached = ChatLinkPreviewService::instance().cachedPreviewForUrl(links.first());
      if (cached && cached->hasVisual()) attached = cached->toMessage();
    }
  }
  Message message{.roomId = roomId(),
                  .senderId = me(),
                  .type = quoted ? MessageType::quote : MessageType::text,
                  .content = text,
                  .createdAt = DateTime::now(true),
                  .status = MessageStatus::sending};
  message.linkPreview = attached;
  message.hideLinkPreview = hide;
  // The picks go even when the member edited the inserted names away.
  ChatRoomMentions& mentions = logic().mentions();
  // No picks: no list at all on the message.
  if (!mentions.mentionUids().isEmpty()) message.mentionUids = mentions.mentionUids();
  message.mentionAll = mentions.mentionAll();
  // A quoted message without an id gives nothing to point at, so these reply fields stay unset.
  // Quoting one's own message sets both ids but leaves replyToUid empty.
  if (quoted && quoted->id) {
    message.quoteId = quoted->id;
    message.replyToMessageId = quoted->id;
    if (quoted->senderId && !quoted->senderId->isEmpty() && *quoted->senderId != me())
      message.replyToUid = quoted->senderId;
  }
  // Stands in as the row's id until the store has given one; deliver() finds the row by it, and
  // the prefix marks it as local.
  const QString localId =
      QLatin1String(chat::kLocalPrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces);
  message.id = localId;
  // The text flies to its row only where the member sees the row come: at the newest end.
  if (nearNewest && !Theme::instance().reduceMotion() && pill.width() > kMinimumPillSide &&
      pill.height() > kMinimumPillSide) {
    // Set before the row is inserted, so the flight already names the row when it appears. The
    // growing serial tells two flights apart even when their texts are the same.
    m_sendFlight = SendFlightSpec{localId, text, pill, ++m_flightSerial};
    emit sendFlightChanged();
  }
  logic().timeline().insertOutgoing(ChatRow{message, {}});
  auto delivering = deliver(localId);
  const bool delivered = co_await std::move(delivering);
  // A failed send keeps the picks for the member's next try.
  if (delivered && self && isOpen()) logic().mentions().clearMentions();
}

// The common path of a first send and a retry. It needs the row to be in the list and no other
// delivery running, and answers false without writing otherwise. True means the store has the
// message, whatever becomes of the row.
QCoro::Task<bool> ChatRoomComposer::deliver(QString localId) {
  MessageListModel& model = logic().timeline().messageList();
  const qsizetype at = model.indexOf(localId);
  if (at < 0 || m_sending) co_return false;
  QPointer<ChatRoomComposer> self(this);
  ChatRow row = model.at(at);
  Message toStore = row.message;
  // The row's id is only the local one; add() lets the store choose the document's id.
  toStore.id.reset();
  toStore.status = MessageStatus::sending;
  // Only a retry comes with another status. A new row is already marked as sending and needs no
  // replacement.
  if (row.message.status != MessageStatus::sending) {
    row.message.status = MessageStatus::sending;
    model.replace(at, row);
  }
  // Raised before the write starts and lowered once it has ended either way, which keeps send()
  // and a second delivery out in between.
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
  if (!self) co_return false;
  setSending(false);
  if (failed) {
    // The store's reason goes to the log; the member sees the failed row and, where the field is
    // free, the text again.
    qWarning() << "chat room: send failed:" << failed->what();
    // The failed bubble shows at once, with its retry.
    if (m_sendFlight && m_sendFlight->messageId == localId) clearSendFlight();
    // Looked up again because rows may have been added or removed during the wait, so the earlier
    // position may now be another message's.
    const qsizetype now = model.indexOf(localId);
    if (now >= 0) {
      ChatRow kept = model.at(now);
      kept.message.status = MessageStatus::failed;
      model.replace(now, kept);
      // The text returns to the field only when that is empty; a new draft begun during the wait
      // is not overwritten.
      if (m_text.isEmpty()) setText(kept.message.content.value_or(QString()));
    }
    co_return false;
  }
  // The room's last message for the chat lists; the message is sent whatever this write does.
  track(store()
            .doc(QStringLiteral("rooms/") + room)
            .update({
                {QStringLiteral("last_message_id"), added->id()},
                {QStringLiteral("updated_at"), FieldValue::serverTimestamp()},
            }),
        QStringLiteral("last message"));
  // A closed room's timeline is left alone, yet the result stays true because the message has been
  // stored.
  if (isOpen()) logic().timeline().adoptServerId(localId, added->id());
  co_return true;
}

// Only a failed row is sent again. Delivery marks it as sending before its first wait, so a second
// tap finds another status and stops here.
void ChatRoomComposer::retry(const QString& messageId) {
  const auto row = logic().timeline().row(messageId);
  if (!row || row->message.status != MessageStatus::failed) return;
  // The pointer and the id are parameters, not captures: a coroutine keeps copies of its
  // parameters, while the captures would go with the temporary lambda at the end of this
  // statement.
  track(
      [](QPointer<ChatRoomComposer> self, QString id) -> QCoro::Task<> {
        auto delivering = self->deliver(id);
        co_await std::move(delivering);
      }(this, messageId),
      QStringLiteral("retry"));
}

void ChatRoomComposer::setMenuIndex(int index) {
  if (index == m_menuIndex) return;
  m_menuIndex = index;
  emit menuIndexChanged();
}

// Index 0 is no panel, and asking for the open one closes it: 1 while 1 is open gives 0, 2 while 1
// is open gives 2. Anything outside 0 to 2 is ignored. For 1 and 2 the field is asked to give up
// the focus first, also when the panel closes.
void ChatRoomComposer::toggleMenu(int index) {
  if (index < 0 || index > 2) return;
  if (index > 0) emit unfocusRequested();
  setMenuIndex(index == m_menuIndex ? 0 : index);
}

// Goes one way: once armed, further calls change and signal nothing.
void ChatRoomComposer::armComposerKeyboard() {
  if (m_keyboardArmed) return;
  m_keyboardArmed = true;
  emit keyboardArmedChanged();
}

// Arms before asking for the focus, so a handler of focusRequested already finds the keyboard
// armed.
void ChatRoomComposer::focusComposer() {
  armComposerKeyboard();
  emit focusRequested();
}

// Takes the tallest of the latest insets as the keyboard's height. Insets of 0, 180 and 300 during
// an opening give 300, and a closing back to 0 still gives 300 while that value is among those
// kept.
void ChatRoomComposer::didChangeMetrics(double keyboardInset) {
  m_keyboardInsets.append(std::max(0.0, keyboardInset));
  while (m_keyboardInsets.size() > kKeyboardInsetsKept) m_keyboardInsets.removeFirst();
  // The result is dereferenced, so the list must not be empty: kKeyboardInsetsKept has to be at
  // least 1.
  const double tallest = *std::max_element(m_keyboardInsets.cbegin(), m_keyboardInsets.cend());
  if (tallest == m_keyboardHeight) return;
  m_keyboardHeight = tallest;
  emit keyboardHeightChanged();
}

// Closes an open panel and tells whether the keyboard was armed before this tap: false for the tap
// that arms it, true afterwards. The old value must therefore be read before arming.
bool ChatRoomComposer::tapComposerField() {
  toggleMenu(0);
  const bool wasArmed = m_keyboardArmed;
  armComposerKeyboard();
  return wasArmed;
}

void ChatRoomComposer::announceTransfer() {
  chat::toast(mrv::tr(QStringLiteral("transferComingSoon")));
}

// ---- sharing an activity ----

bool ChatRoomComposer::invitationsOffered() const {
  // A room that belongs to an activity offers no invitations; an id of only spaces counts as none.
  return logic().room().activityId.value_or(QString()).trimmed().isEmpty();
}

void ChatRoomComposer::openInvitationSheet() {
  closePanels();
  if (me().isEmpty() || !invitationsOffered()) return;
  // Rows and status are reset before listening, so the sheet opens as loading and not with the
  // list of an earlier opening.
  m_invitationRows.clear();
  m_invitationsStatus = QStringLiteral("loading");
  emit invitationsChanged();
  const QStringList participants = logic().room().participants;
  // The first participant other than the member. It stays empty when there is none, which the test
  // for the joined state below rules out.
  QString peer;
  for (const QString& uid : participants) {
    if (uid != me()) {
      peer = uid;
      break;
    }
  }
  m_invitationsLive =
      store()
          .collection(QStringLiteral("activities"))
          .whereEqualTo(FieldPath(QStringList{QStringLiteral("uid")}), me())
          .whereEqualTo(FieldPath(QStringList{QStringLiteral("state")}),
                        QStringLiteral("scheduled"))
          .orderByDescending(FieldPath(QStringList{QStringLiteral("created_at")}))
          .snapshots(
              [this, peer](const QuerySnapshot& found) {
                // Each snapshot brings the whole result, so the rows are built anew and then
                // replaced in one step.
                QVariantList rows;
                for (const DocumentSnapshot& d : found.docs()) {
                  models::Activity a;
                  try {
                    // A document that cannot be read is logged and skipped, so the remaining
                    // activities still show.
                    a = models::fromFirestore<models::Activity>(d);
                  } catch (const std::exception& e) {
                    qWarning() << "chat room: unreadable activity" << d.id() << e.what();
                    continue;
                  }
                  // An activity without a limit shows a dash: three participants give "Hike(3/—)",
                  // and with a limit of eight "Hike(3/8)".
                  const QString most =
                      a.maxParticipants ? QString::number(*a.maxParticipants) : QStringLiteral("—");
                  // The order matters: an activity without open slots shows as full even when the
                  // peer is among its participants.
                  const QString state = !a.hasOpenJoinSlots() ? QStringLiteral("full")
                                        : a.participants.contains(peer) && !peer.isEmpty()
                                            ? QStringLiteral("joined")
                                            : QStringLiteral("invite");
                  // One arg() for all three: a name holding "%1" stays as it is.
                  const QString title =
                      QStringLiteral("%1(%2/%3)")
                          .arg(a.name, QString::number(a.participants.size()), most);
                  rows.append(
                      QVariantMap{{QStringLiteral("id"), d.id()},
                                  {QStringLiteral("title"), title},
                                  {QStringLiteral("icon"),
                                   a.icons.isEmpty() ? QStringLiteral("Outdoor") : a.icons.first()},
                                  {QStringLiteral("state"), state}});
                }
                m_invitationRows = rows;
                m_invitationsStatus = QStringLiteral("ready");
                emit invitationsChanged();
              },
              [this](const Error& e) {
                // On failure the status holds the error's text in place of a fixed word, so
                // whoever reads it must take anything but loading and ready as an error.
                m_invitationsStatus = e.what();
                emit invitationsChanged();
              });
  track(
      [](QPointer<ChatRoomComposer> self) -> QCoro::Task<> {
        auto showing = self->logic().showSheet(
            QStringLiteral("InvitationSheet.qml"),
            {{QStringLiteral("composer"), QVariant::fromValue<QObject*>(self.get())}},
            [](const QVariant&) {});
        co_await std::move(showing);
        // The list lives only while its sheet shows.
        if (self) self->m_invitationsLive.cancel();
      }(this),
      QStringLiteral("invitation sheet"));
}

void ChatRoomComposer::sendInvitation(const QString& activityId) {
  track(sendInvitationNow(activityId), QStringLiteral("share activity"));
}

QCoro::Task<> ChatRoomComposer::sendInvitationNow(QString activityId) {
  const QString room = roomId();
  try {
    // Failed preconditions are thrown, so they take the same way as a store error: recorded, then
    // shown to the member.
    if (me().isEmpty())
      throw Error(errc::kUnauthenticated, QStringLiteral("no member is signed in"));
    if (activityId.trimmed().isEmpty())
      throw Error(errc::kInvalidArgument, QStringLiteral("no activity to share"));
    // The content is the activity's trimmed id, not its title, so the card has to look the
    // activity up.
    Message message{.roomId = room,
                    .senderId = me(),
                    .type = MessageType::activity,
                    .content = activityId.trimmed(),
                    .createdAt = DateTime::now(true),
                    .status = MessageStatus::sending,
                    .hideLinkPreview = false,
                    .mentionUids = QStringList(),
                    .mentionAll = false};
    co_await shareIntoRoom(message);
  } catch (...) {
    const QString why = describeException(std::current_exception());
    recordNonFatalError(QStringLiteral("chat share activity: ") + why, QString());
    chat::toast(why);
  }
}

// ---- sharing a place ----

void ChatRoomComposer::openMapSheet() {
  closePanels();
  if (me().isEmpty()) return;
  // Waits on the member, so it is no work the room waits for: spawned, not tracked.
  spawn(openMapSheetNow(), QStringLiteral("map sheet"));
}

// Runs from the permission question through the sheet to the member's pick. The send itself is
// handed over as separate work, so this coroutine ends with the sheet.
QCoro::Task<> ChatRoomComposer::openMapSheetNow() {
  QPointer<ChatRoomComposer> self(this);
  const QString context = QLatin1String(kMapContext);
  // The sheet's map and its result; it lives until the sheet has answered.
  const auto picker = std::make_unique<MapPickerLogic>();
  picker->setContext(context);
  std::exception_ptr failed;
  try {
    MapEmbedDiagnostics::logPhase(QStringLiteral("open_start"), context);
    std::optional<LocationService::Position> position;
    // The location service may not be registered; the picker then starts without a position, as it
    // does when none could be read.
    if (auto* location = ServiceRegistry::instance().tryFind<LocationService>()) {
      // A denial is asked about once more; without a position the map starts at its own place.
      auto asking = location->requestPermission();
      if (co_await std::move(asking) == platform::location::LocationPermission::Denied) {
        auto again = location->requestPermission();
        co_await std::move(again);
      }
      auto locating = location->maybeGetPosition();
      position = co_await std::move(locating);
    }
    MapEmbedDiagnostics::logPhase(QStringLiteral("after_maybe_location"), context);
    // The permission question can stay open for long; a room closed meanwhile gets no sheet.
    if (!self || !isOpen()) co_return;
    QVariant start;
    if (position) {
      start = QVariantMap{{QStringLiteral("latitude"), position->latitude},
                          {QStringLiteral("longitude"), position->longitude}};
    }
    picker->start(start);
    SheetRequest request{
        .source = appModuleUrl(QStringLiteral("pages/chat_room/ui/ChatMapSheet.qml")),
        .properties = {{QStringLiteral("picker"), QVariant::fromValue<QObject*>(picker.get())}},
        .maxHeightRatio = kMapSheetHeightRatio,
        .dragHandle = false};
    auto showing = OverlayService::instance().showSheet(std::move(request));
    const QVariantMap result = (co_await std::move(showing)).toMap();
    // A sheet that answers with nothing, such as one closed without a pick, sends nothing and is
    // no error.
    if (!self || !isOpen() || result.isEmpty()) co_return;
    // The result nests the point as geometry, then location, then lat and lng, with place_id
    // beside geometry.
    const QVariantMap at =
        result.value(QStringLiteral("geometry")).toMap().value(QStringLiteral("location")).toMap();
    // From here nothing waits on the member any more, so unlike the sheet this is tracked as the
    // room's work.
    track(sendLocationNow(at.value(QStringLiteral("lat")).toDouble(),
                          at.value(QStringLiteral("lng")).toDouble(),
                          result.value(QStringLiteral("place_id")).toString()),
          QStringLiteral("share place"));
  } catch (...) {
    failed = std::current_exception();
  }
  if (!failed) co_return;
  const QString why = describeException(failed);
  recordNonFatalError(QStringLiteral("openMapBottomSheet: ") + why, QString());
  // The failure is recorded in any case, but the toast appears only while the room is still open.
  if (self && isOpen()) chat::toast(why);
}

// The point comes from the pick, the name from the places lookup. The name becomes the message's
// content, so a place without one is refused before anything is stored.
QCoro::Task<> ChatRoomComposer::sendLocationNow(double latitude, double longitude,
                                                QString placeId) {
  QPointer<ChatRoomComposer> self(this);
  const QString room = roomId();
  try {
    if (placeId.trimmed().isEmpty())
      throw Error(errc::kInvalidArgument, QStringLiteral("the picked place has no id"));
    auto asking = logic().call(QStringLiteral("placeDetails"),
                               {{QStringLiteral("place_id"), placeId.trimmed()}});
    const QVariantMap details = (co_await std::move(asking)).toMap();
    // Leaving the room during the lookup drops the share quietly, before a message is written.
    if (!self || !isOpen()) co_return;
    const QString name = details.value(QStringLiteral("name")).toString().trimmed();
    if (name.isEmpty())
      throw Error(errc::kNotFound, QStringLiteral("the places service knows no such place"));
    if (me().isEmpty())
      throw Error(errc::kUnauthenticated, QStringLiteral("no member is signed in"));
    Message message{.roomId = room,
                    .senderId = me(),
                    .type = MessageType::location,
                    .content = name,
                    .createdAt = DateTime::now(true),
                    .status = MessageStatus::sending,
                    .hideLinkPreview = false,
                    .mentionUids = QStringList(),
                    .mentionAll = false};
    message.location = platform::store::GeoPoint{latitude, longitude};
    co_await shareIntoRoom(message);
  } catch (...) {
    const QString why = describeException(std::current_exception());
    recordNonFatalError(QStringLiteral("chat share place: ") + why, QString());
    chat::toast(why);
  }
}

// The shared message, then the room's last message: a message that was added stays when the
// room's update fails.
QCoro::Task<> ChatRoomComposer::shareIntoRoom(Message message) {
  const QString room = roomId();
  auto adding = store()
                    .collection(QStringLiteral("rooms/%1/messages").arg(room))
                    .add(models::toFirestore(message));
  const DocumentReference added = co_await std::move(adding);
  auto pointing = store()
                      .doc(QStringLiteral("rooms/") + room)
                      .update({{QStringLiteral("last_message_id"), added.id()},
                               {QStringLiteral("updated_at"), FieldValue::serverTimestamp()}});
  // Awaited here, unlike the same update after a text: a failure reaches the caller, which records
  // and shows it although the message is already in the room.
  co_await std::move(pointing);
}

void ChatRoomComposer::beginQuote(const Message& message) {
  // Quoting the same message again is still a change for whoever watches the quote.
  cancelQuote();
  // Set before followQuotedSender(), which reads the sender from it without testing for a quote.
  m_quoting = message;
  followQuotedSender();
  emit quoteChanged();
  toggleMenu(0);
  focusComposer();
}

// Stores the ends in order, so a selection drawn backwards from 8 to 3 is kept as 3 to 8.
void ChatRoomComposer::setCursor(int start, int end) {
  m_selectionStart = std::min(start, end);
  m_selectionEnd = std::max(start, end);
}

// Replaces the selection, or inserts at the caret, and leaves the caret behind the new text: "X"
// over positions 1 to 3 of "hello" gives "hXlo" with the caret at 2. Positions count UTF-16 units
// and are cut to the text's present length, since it may have become shorter.
void ChatRoomComposer::insertAtCursor(const QString& text) {
  const int size = static_cast<int>(m_text.size());
  // No caret known (the field never had the focus): at the end.
  int from = m_selectionStart < 0 ? size : std::min(m_selectionStart, size);
  int to = m_selectionEnd < 0 ? size : std::clamp(m_selectionEnd, from, size);
  // Never between the two halves of a character outside the basic plane.
  const bool atCaret = from == to;
  // With a letter, an emoji of two units and a letter, a caret at 2 lies inside the emoji and
  // moves back to 1. A selection end at 2 moves on to 3 instead, so the whole emoji is replaced. A
  // caret takes the corrected start for both ends; otherwise it would become a selection and
  // delete half the emoji.
  if (from > 0 && from < size && m_text.at(from).isLowSurrogate()) --from;
  if (atCaret)
    to = from;
  else if (to > 0 && to < size && m_text.at(to).isLowSurrogate())
    ++to;
  QString next = m_text;
  next.replace(from, to - from, text);
  const int caret = from + static_cast<int>(text.size());
  setText(next);
  // Written after setText(), so the caret behind the insertion holds even if a handler of
  // textChanged has reported another position.
  m_selectionStart = m_selectionEnd = caret;
  emit cursorRequested(caret);
}

// Drops the listener on the sender together with the quote, so no later name arrives for a quote
// that is gone. Without a quote it signals nothing.
void ChatRoomComposer::cancelQuote() {
  if (!m_quoting) return;
  m_quoting.reset();
  m_quotedSenderLive = {};
  m_quoteSenderName.clear();
  emit quoteChanged();
}

// Needs m_quoting to be set. The old name and listener go first, so the strip cannot show the
// previous sender's name beside the new quote.
void ChatRoomComposer::followQuotedSender() {
  m_quoteSenderName.clear();
  m_quotedSenderLive = {};
  const QString sender = m_quoting->senderId.value_or(QString());
  if (sender.isEmpty()) return;
  // The member's present name, not the one the room read when it opened: a renamed or deleted
  // member shows as they are now (nothing while the document is read or once it is gone).
  const QPointer<ChatRoomComposer> self(this);
  m_quotedSenderLive =
      store()
          .doc(QStringLiteral("users/") + sender)
          .snapshots(
              [self](const DocumentSnapshot& member) {
                if (!self) return;
                const QString name =
                    member.exists()
                        ? member.data().value(QStringLiteral("username")).toString().trimmed()
                        : QString();
                // An unchanged name is not signalled, so other edits of the member's document do
                // not refresh the quote.
                if (name == self->m_quoteSenderName) return;
                self->m_quoteSenderName = name;
                emit self->quoteChanged();
              },
              [](const Error& error) {
                qWarning() << "chat room: quoted sender unreadable" << error.message();
              });
}

QString ChatRoomComposer::getQuotingContent(const Message& message) {
  const auto bracketed = [](const char* key) {
    return QLatin1Char('[') + mrv::tr(QString::fromLatin1(key)) + QLatin1Char(']');
  };
  // There is no default case, which lets the compiler warn when a message type is added; the empty
  // result below covers a value outside the enum.
  switch (message.type) {
    case MessageType::text:
    case MessageType::quote:
      return message.content.value_or(QString());
    case MessageType::image:
      // A single picture gives the bracketed word, while an album gives its own short text.
      return message.isImageAlbum() ? message.inShort() : bracketed("image");
    case MessageType::audio:
      return bracketed("audio");
    case MessageType::video:
      return bracketed("video");
    case MessageType::location:
      return bracketed("location");
    case MessageType::activity:
    case MessageType::system:
      return bracketed("invitation");
    case MessageType::transfer:
      return bracketed("transfer");
  }
  return {};
}

QString ChatRoomComposer::quotePreview() const {
  if (!m_quoting) return {};
  // A voice message or a picture says what it is in the strip's own words; the rest as their
  // one-line quoting text (an activity by what it is, not by its present name).
  return withIsolatedMentions(m_quoting->type == MessageType::audio ||
                                      m_quoting->type == MessageType::image
                                  ? MessageListModel::quoteSummary(*m_quoting)
                                  : getQuotingContent(*m_quoting));
}

QVariantMap ChatRoomComposer::quoteLook() const {
  if (!m_quoting) return {};
  const MessageType type = m_quoting->type;
  const QString content = m_quoting->content.value_or(QString());
  // A picture's thumbnail is the address it was stored under, a web address only: a sender's
  // stored text is never read as a local file.
  const bool webPicture = type == MessageType::image && content.startsWith(QLatin1String("http"));
  // Types other than audio and image look like text here. A picture whose content starts with
  // "file:" keeps the image kind but gets an empty thumb.
  return {{QStringLiteral("kind"), type == MessageType::audio   ? QStringLiteral("audio")
                                   : type == MessageType::image ? QStringLiteral("image")
                                                                : QStringLiteral("text")},
          {QStringLiteral("thumb"), webPicture ? content : QString()},
          // The member's own message is quoted in another accent than someone else's.
          {QStringLiteral("own"), m_quoting->senderId && *m_quoting->senderId == me()}};
}

}  // namespace mrv
