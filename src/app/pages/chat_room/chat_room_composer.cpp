#include "chat_room_composer.h"

#include <QPointer>
#include <QUuid>
#include <QtDebug>

#include "app/i18n/translator.h"
#include "app/models/activity.h"
#include "app/utils/crash_reports.h"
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
using platform::store::DocumentReference;
using platform::store::DocumentSnapshot;
using platform::store::FieldPath;
using platform::store::FieldValue;
using platform::store::QuerySnapshot;

ChatRoomComposer::ChatRoomComposer(ChatRoomLogic& logic, bool enterSends)
    : ChatRoomPart(logic), m_enterSends(enterSends) {}

void ChatRoomComposer::setText(const QString& text) {
  if (text == m_text) return;
  m_text = text;
  emit textChanged();
}

void ChatRoomComposer::setSending(bool sending) {
  if (sending == m_sending) return;
  m_sending = sending;
  emit sendingChanged();
}

void ChatRoomComposer::send() {
  const QString text = m_text.trimmed();
  if (text.isEmpty() || m_sending || me().isEmpty() || logic().calledOff()) return;
  track(sendText(text), QStringLiteral("send"));
}

bool ChatRoomComposer::submitFromEnter() {
  if (!m_enterSends) return false;
  send();
  return true;
}

QCoro::Task<> ChatRoomComposer::sendText(QString text) {
  Message message{.roomId = roomId(),
                  .senderId = me(),
                  .type = m_quoting ? MessageType::quote : MessageType::text,
                  .content = text,
                  .createdAt = DateTime::now(true),
                  .status = MessageStatus::sending};
  if (m_quoting && m_quoting->id) {
    message.quoteId = m_quoting->id;
    message.replyToMessageId = m_quoting->id;
    if (m_quoting->senderId && !m_quoting->senderId->isEmpty() && *m_quoting->senderId != me())
      message.replyToUid = m_quoting->senderId;
  }
  const QString localId =
      QLatin1String(chat::kLocalPrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces);
  message.id = localId;
  setText(QString());
  cancelQuote();
  logic().timeline().insertOutgoing(ChatRow{message, {}});
  co_await deliver(localId);
}

QCoro::Task<> ChatRoomComposer::deliver(QString localId) {
  MessageListModel& model = logic().timeline().messageList();
  const qsizetype at = model.indexOf(localId);
  if (at < 0 || m_sending) co_return;
  QPointer<ChatRoomComposer> self(this);
  ChatRow row = model.at(at);
  Message toStore = row.message;
  toStore.id.reset();
  toStore.status = MessageStatus::sending;
  if (row.message.status != MessageStatus::sending) {
    row.message.status = MessageStatus::sending;
    model.replace(at, row);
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
    const qsizetype now = model.indexOf(localId);
    if (now >= 0) {
      ChatRow kept = model.at(now);
      kept.message.status = MessageStatus::failed;
      model.replace(now, kept);
      if (m_text.isEmpty()) setText(kept.message.content.value_or(QString()));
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
  if (isOpen()) logic().timeline().adoptServerId(localId, added->id());
}

void ChatRoomComposer::retry(const QString& messageId) {
  const auto row = logic().timeline().row(messageId);
  if (!row || row->message.status != MessageStatus::failed) return;
  track(deliver(messageId), QStringLiteral("retry"));
}

void ChatRoomComposer::setMenuIndex(int index) {
  if (index == m_menuIndex) return;
  m_menuIndex = index;
  emit menuIndexChanged();
}

void ChatRoomComposer::toggleMenu(int index) {
  if (index < 0 || index > 2) return;
  setMenuIndex(index == m_menuIndex ? 0 : index);
}

void ChatRoomComposer::announceTransfer() {
  chat::toast(mrv::tr(QStringLiteral("transferComingSoon")));
}

// ---- sharing an activity ----

void ChatRoomComposer::openInvitationSheet() {
  closePanels();
  if (me().isEmpty()) return;
  m_invitationRows.clear();
  m_invitationsStatus = QStringLiteral("loading");
  emit invitationsChanged();
  const QStringList participants = logic().room().participants;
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
                QVariantList rows;
                for (const DocumentSnapshot& d : found.docs()) {
                  models::Activity a;
                  try {
                    a = models::fromFirestore<models::Activity>(d);
                  } catch (const std::exception& e) {
                    qWarning() << "chat room: unreadable activity" << d.id() << e.what();
                    continue;
                  }
                  const QString most =
                      a.maxParticipants ? QString::number(*a.maxParticipants) : QStringLiteral("—");
                  const QString state = !a.hasOpenJoinSlots() ? QStringLiteral("full")
                                        : a.participants.contains(peer) && !peer.isEmpty()
                                            ? QStringLiteral("joined")
                                            : QStringLiteral("invite");
                  rows.append(
                      QVariantMap{{QStringLiteral("id"), d.id()},
                                  {QStringLiteral("title"), QStringLiteral("%1(%2/%3)")
                                                                .arg(a.name)
                                                                .arg(a.participants.size())
                                                                .arg(most)},
                                  {QStringLiteral("icon"),
                                   a.icons.isEmpty() ? QStringLiteral("Outdoor") : a.icons.first()},
                                  {QStringLiteral("state"), state}});
                }
                m_invitationRows = rows;
                m_invitationsStatus = QStringLiteral("ready");
                emit invitationsChanged();
              },
              [this](const Error& e) {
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
    if (me().isEmpty())
      throw Error(errc::kUnauthenticated, QStringLiteral("no member is signed in"));
    if (activityId.trimmed().isEmpty())
      throw Error(errc::kInvalidArgument, QStringLiteral("no activity to share"));
    Message message{.roomId = room,
                    .senderId = me(),
                    .type = MessageType::activity,
                    .content = activityId.trimmed(),
                    .createdAt = DateTime::now(true),
                    .status = MessageStatus::sending,
                    .hideLinkPreview = false,
                    .mentionUids = QStringList(),
                    .mentionAll = false};
    auto adding = store()
                      .collection(QStringLiteral("rooms/%1/messages").arg(room))
                      .add(models::toFirestore(message));
    const DocumentReference added = co_await std::move(adding);
    auto pointing = store()
                        .doc(QStringLiteral("rooms/") + room)
                        .update({{QStringLiteral("last_message_id"), added.id()},
                                 {QStringLiteral("updated_at"), FieldValue::serverTimestamp()}});
    co_await std::move(pointing);
  } catch (...) {
    const QString why = describeException(std::current_exception());
    recordNonFatalError(QStringLiteral("chat share activity: ") + why, QString());
    chat::toast(why);
  }
}

void ChatRoomComposer::quote(const Message& message) {
  m_quoting = message;
  emit quoteChanged();
}

void ChatRoomComposer::cancelQuote() {
  if (!m_quoting) return;
  m_quoting.reset();
  emit quoteChanged();
}

QString ChatRoomComposer::quoteSenderName() const {
  return m_quoting && m_quoting->senderId ? logic().timeline().nameOf(*m_quoting->senderId)
                                          : QString();
}

QString ChatRoomComposer::quotePreview() const {
  return m_quoting ? MessageListModel::quotingContent(*m_quoting) : QString();
}

QString ChatRoomComposer::quoteThumbnail() const {
  return m_quoting ? MessageListModel::quoteThumbnail(*m_quoting) : QString();
}

}  // namespace mrv
