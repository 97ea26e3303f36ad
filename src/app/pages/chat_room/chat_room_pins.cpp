/*
 * Keeps the pins read from the room's document and runs pinning and unpinning as server calls.
 * Those calls never edit m_pins: onRoom alone replaces it, so the count, label and preview follow
 * the document rather than the member's taps. The public actions hand their coroutines to track(),
 * and what runs after a server call checks a QPointer before it touches the part again. A
 * successful pin, or an announced unpin, then posts a system message to the room.
 */
#include "chat_room_pins.h"

#include <QPointer>
#include <QtDebug>

#include "app/i18n/translator.h"
#include "chat_room_actions.h"
#include "chat_room_logic.h"
#include "chat_room_timeline.h"
#include "engine/error.h"
#include "message_list_model.h"
#include "platform/store/document_store.h"

namespace mrv {

using models::Message;
using models::MessageStatus;
using models::MessageType;
using platform::store::DateTime;
using platform::store::DocumentSnapshot;
using platform::store::Value;

namespace {
constexpr int kPinPreviewLength = 80;
}  // namespace

ChatRoomPins::ChatRoomPins(ChatRoomLogic& logic) : ChatRoomPart(logic) {}

void ChatRoomPins::onRoom(const DocumentSnapshot& room) {
  const Value raw = room.data().value(QLatin1String(models::PinnedChatMessage::kRoomKey));
  m_pins = models::PinnedChatMessage::listFrom(raw);
  // The list may have shrunk under the banner: at index 2 with two pins left it starts again at 0,
  // as it does when none are left.
  if (m_pinnedBannerIndex >= m_pins.size()) m_pinnedBannerIndex = 0;
  emit pinsChanged();
  emit logic().actions().selectionChanged();  // whether the selected message is pinned
  // Expired or unreadable entries are dropped by the server, by its own time.
  const qsizetype rawCount = raw.isArray() ? raw.toArray().size() : 0;
  // Fewer pins read than the raw array holds means that some entries were dropped in reading. The
  // flag keeps room updates that arrive during the call from starting another.
  if (m_pins.size() < rawCount && !m_pruneInFlight) {
    m_pruneInFlight = true;
    track(prunePins(), QStringLiteral("prune pins"));
  }
}

QCoro::Task<> ChatRoomPins::prunePins() {
  QPointer<ChatRoomPins> self(this);
  try {
    auto pruning =
        logic().call(QStringLiteral("chatPrunePins"), {{QStringLiteral("room_id"), roomId()}});
    co_await std::move(pruning);
  } catch (const Error& e) {
    qWarning() << "chat room: pruning pins failed:" << e.what();
  }
  // Reached after success and failure alike, so a failed prune is tried again when a later room
  // document still has dropped entries.
  if (self) m_pruneInFlight = false;
}

// The empty id stands for "nothing selected" and matches no pin.
bool ChatRoomPins::isMessagePinned(const QString& messageId) const {
  if (messageId.isEmpty()) return false;
  return std::any_of(m_pins.cbegin(), m_pins.cend(),
                     [&](const auto& pin) { return pin.messageId == messageId; });
}

// A message that is already pinned passes even with all three places taken, since pinning it again
// needs no new place. A refusal also drops the selection.
bool ChatRoomPins::mayOpenPinSheet() {
  if (isMessagePinned(logic().actions().selectedMessageId()) || m_pins.size() < kMaxPins)
    return true;
  chat::toast(mrv::tr(QStringLiteral("pinLimitReached")));
  logic().actions().clearMessageSelection();
  return false;
}

void ChatRoomPins::pinSelected(int durationIndex) {
  const auto m = logic().actions().selected();
  if (!m || !logic().actions().selectedCanPin()) return;
  track(pin(*m->id, durationIndex), QStringLiteral("pin"));
}

// The id is taken by value because the coroutine goes on after its caller has returned. The index
// picks from kPinSeconds, so 1 sends 604800 seconds; anything outside 0 to 2 ends here without a
// call.
QCoro::Task<> ChatRoomPins::pin(QString messageId, int durationIndex) {
  logic().actions().clearMessageSelection();
  if (me().isEmpty() || durationIndex < 0 || durationIndex >= int(std::size(kPinSeconds)))
    co_return;
  QPointer<ChatRoomPins> self(this);
  try {
    auto pinning = logic().call(QStringLiteral("chatPinMessage"),
                                {{QStringLiteral("room_id"), roomId()},
                                 {QStringLiteral("message_id"), messageId},
                                 {QStringLiteral("duration_seconds"), kPinSeconds[durationIndex]}});
    co_await std::move(pinning);
  } catch (const Error& e) {
    if (!self) co_return;
    // The server has the last word on the limit: another member may have taken the last place
    // after mayOpenPinSheet let this one through. Its "pin-limit" gets the same toast as the local
    // check, any other error the general one.
    chat::toast(mrv::tr(e.message() == QLatin1String("pin-limit")
                            ? QStringLiteral("pinLimitReached")
                            : QStringLiteral("unknownError")));
    co_return;
  }
  // The pin stands on the server by now; a room closed meanwhile gets neither the jump nor the
  // notice.
  if (!self || !isOpen()) co_return;
  // Only the position is reset here. The new pin itself shows once onRoom has read it from the
  // room's document.
  m_pinnedBannerIndex = 0;
  emit pinsChanged();
  logic().timeline().jumpToMessage(messageId, false, false);
  auto posting = postNotice(noticeText("pinnedAMessage"));
  co_await std::move(posting);
}

void ChatRoomPins::unpinSelected() {
  const QString selected = logic().actions().selectedMessageId();
  if (!selected.isEmpty()) unpinMessage(selected, true);
}

// Clears the selection at once and leaves the call to run in the background; with announce false
// the room gets no notice.
void ChatRoomPins::unpinMessage(const QString& messageId, bool announce) {
  logic().actions().clearMessageSelection();
  track(unpin(messageId, announce), QStringLiteral("unpin"));
}

QCoro::Task<> ChatRoomPins::unpin(QString messageId, bool announce) {
  QPointer<ChatRoomPins> self(this);
  try {
    auto unpinning = logic().call(
        QStringLiteral("chatUnpinMessage"),
        {{QStringLiteral("room_id"), roomId()}, {QStringLiteral("message_id"), messageId}});
    co_await std::move(unpinning);
  } catch (const Error& e) {
    if (self) chat::toast(mrv::tr(QStringLiteral("unknownError")));
    co_return;
  }
  if (!self || !announce) co_return;
  auto posting = postNotice(noticeText("unpinnedAMessage"));
  co_await std::move(posting);
}

// The key must be Latin-1. The member's name goes into the translation between the brackets 【 and
// 】.
QString ChatRoomPins::noticeText(const char* key) const {
  return mrv::tr(QString::fromLatin1(key),
                 {QStringLiteral("\u3010") + logic().memberName() + QStringLiteral("\u3011")});
}

// A notice in the room, in the member's own name (the store takes no message without its sender).
// A notice that fails is dropped: the pin it tells of stands.
QCoro::Task<> ChatRoomPins::postNotice(QString content) {
  const Message notice{.roomId = roomId(),
                       .senderId = me(),
                       .type = MessageType::system,
                       .content = content,
                       .createdAt = DateTime::now(true),
                       .status = MessageStatus::sent};
  auto adding = store()
                    .collection(QStringLiteral("rooms/%1/messages").arg(roomId()))
                    .add(models::toFirestore(notice));
  try {
    // Caught here so that a failed notice does not reach pin() or unpin() as an error, their
    // server call having already succeeded.
    co_await std::move(adding);
  } catch (const Error& e) {
    qWarning() << "chat room: notice dropped:" << e.what();
  }
}

// Steps first, then jumps to the pin stepped to: with three pins, index 2 goes to (2 + 1) % 3 = 0.
// A single pin keeps its index and needs no signal, but is still jumped to.
void ChatRoomPins::cyclePinnedBanner() {
  if (m_pins.isEmpty()) return;
  if (m_pins.size() > 1) {
    m_pinnedBannerIndex = (m_pinnedBannerIndex + 1) % static_cast<int>(m_pins.size());
    emit pinsChanged();
  }
  logic().actions().clearMessageSelection();
  logic().timeline().jumpToMessage(m_pins.at(m_pinnedBannerIndex).messageId, true, true);
}

QString ChatRoomPins::pinnedLabel() const {
  if (m_pins.isEmpty()) return {};
  return m_pins.size() == 1
             ? mrv::tr(QStringLiteral("pinnedMessage"))
             : mrv::tr(QStringLiteral("pinnedMessagesCount"), {QString::number(m_pins.size())});
}

QString ChatRoomPins::pinnedPreview() const {
  if (m_pins.isEmpty()) return {};
  // Clamped so that the index is valid for at() whatever it holds; the early return above ensures
  // that the upper bound is not below 0.
  const int i = std::clamp(m_pinnedBannerIndex, 0, static_cast<int>(m_pins.size()) - 1);
  return pinnedPreviewText(m_pins.at(i).messageId);
}

// Reads the message from the timeline's rows only. A pin whose row is not there gets the fallback
// text, and nothing is fetched for it.
QString ChatRoomPins::pinnedPreviewText(const QString& messageId) const {
  const QString fallback = mrv::tr(QStringLiteral("pinnedMessageFallback"));
  const auto row = logic().timeline().row(messageId);
  if (!row) return fallback;
  const Message& m = row->message;
  switch (m.type) {
    case MessageType::text:
    case MessageType::quote: {
      const QString text = m.content.value_or(QString()).trimmed();
      if (text.isEmpty()) return fallback;
      // Counted in UTF-16 units after trimming: 80 are shown whole, 81 become the first 80 and an
      // ellipsis.
      return text.size() > kPinPreviewLength ? text.left(kPinPreviewLength) + QChar(0x2026) : text;
    }
    case MessageType::image: {
      // A caption says more than the kind of message, so it wins over both the album's summary and
      // the plain image label.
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
  // Every case above returns, so this serves only a type value that none of them names.
  return fallback;
}

// The id is copied before the sheet opens, so the answer pins the message that was selected then,
// even if the selection has changed since.
void ChatRoomPins::openPinSheet() {
  const QString id = logic().actions().selectedMessageId();
  if (id.isEmpty() || !mayOpenPinSheet()) return;
  track(logic().showSheet(QStringLiteral("PinDurationSheet.qml"), {},
                          [this, id](const QVariant& chosen) {
                            track(pin(id, chosen.toInt()), QStringLiteral("pin"));
                          }),
        QStringLiteral("pin sheet"));
}

void ChatRoomPins::openUnpinSheet() {
  if (m_pins.isEmpty()) return;
  // Fixed when the sheet opens: a banner that moves on, or a pin list that changes while the sheet
  // is up, does not alter which message is unpinned.
  const QString id =
      m_pins.at(std::clamp(m_pinnedBannerIndex, 0, static_cast<int>(m_pins.size()) - 1)).messageId;
  // The sheet's answer carries no choice here, so its value is ignored and the unpinning is
  // announced.
  track(logic().showSheet(QStringLiteral("PinDurationSheet.qml"),
                          {{QStringLiteral("unpinOnly"), true}},
                          [this, id](const QVariant&) { unpinMessage(id, true); }),
        QStringLiteral("unpin sheet"));
}

}  // namespace mrv
