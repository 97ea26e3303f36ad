/*
 * Gathers the people a message can mention and keeps the member's picks. Opening the picker reads
 * the participants' user documents in turn, works out whether everyone may be mentioned, and then
 * shows a sheet that works directly on this object. A pick goes into the list of ids and also puts
 * "@name " into the composer; the two are separate, so dropping a pick leaves the text alone.
 * Views are rebuilt from the shared state on mentionsChanged, which therefore has to follow a
 * change to it.
 */
#include "chat_room_mentions.h"

#include <QPointer>
#include <QVariantMap>
#include <QtDebug>

#include "app/i18n/translator.h"
#include "app/utils/crash_reports.h"
#include "chat_room_composer.h"
#include "chat_room_logic.h"
#include "engine/error.h"
#include "platform/room_rights.h"
#include "platform/store/document_store.h"
#include "platform/store/query_shape.h"

namespace mrv {

using platform::store::DocumentSnapshot;
using platform::store::MapValue;
using platform::store::Value;

namespace {

QString trimmedText(const MapValue& data, const char* key) {
  const Value value = data.value(QString::fromLatin1(key));
  // A value of another type, such as a number, counts as empty.
  return value.isString() ? value.toString().trimmed() : QString();
}

MentionCandidate candidateOf(const QString& uid, const MapValue& data) {
  MentionCandidate c{.uid = uid, .username = trimmedText(data, "username")};
  c.publicId = trimmedText(data, "public_id");
  // The name is never blank while there is an id: with username "  " and public_id "k7" it is
  // "k7", and with neither it is the uid.
  if (c.username.isEmpty()) c.username = c.publicId.isEmpty() ? uid : c.publicId;
  const Value photos = data.value(QStringLiteral("photos"));
  const auto list = photos.isArray() ? photos.toArray() : platform::store::ArrayValue();
  QString photo;
  if (!list.isEmpty()) {
    // A non-empty list decides alone, even if its first item is no string or is empty: photos [""]
    // gives no photo, whatever photo_url holds.
    photo = list.front().isString() ? list.front().toString() : QString();
  } else {
    const Value url = data.value(QStringLiteral("photo_url"));
    photo = url.isString() ? url.toString() : QString();
  }
  if (!photo.isEmpty()) c.photoUrl = photo;
  return c;
}

}  // namespace

ChatRoomMentions::ChatRoomMentions(ChatRoomLogic& logic) : ChatRoomPart(logic) {}

QVariantList ChatRoomMentions::mentionCandidates() const {
  QVariantList out;
  for (const MentionCandidate& c : m_candidates) {
    out.append(QVariantMap{{QStringLiteral("uid"), c.uid},
                           {QStringLiteral("username"), c.username},
                           {QStringLiteral("photoUrl"), c.photoUrl.value_or(QString())},
                           {QStringLiteral("publicId"), c.publicId},
                           {QStringLiteral("picked"), m_uids.contains(c.uid)}});
  }
  return out;
}

QVariantList ChatRoomMentions::chips() const {
  QVariantList out;
  if (m_mentionAll) {
    // The empty uid marks the chip for everyone; loaded candidates cannot have one, as empty ids
    // are skipped.
    out.append(QVariantMap{{QStringLiteral("uid"), QString()},
                           {QStringLiteral("label"), mrv::tr(QStringLiteral("chatMentionAll"))}});
  }
  for (const QString& uid : m_uids) {
    const auto known = m_mentionCandidatesByUid.constFind(uid);
    // A pick missing from the map, as while a reload has cleared it, is shown by its id: "@u7"
    // instead of "@Ana".
    const QString name = known != m_mentionCandidatesByUid.cend() ? known->username : uid;
    out.append(QVariantMap{{QStringLiteral("uid"), uid},
                           {QStringLiteral("label"), QStringLiteral("@") + name}});
  }
  return out;
}

QCoro::Task<> ChatRoomMentions::loadMentionCandidates() {
  const QString myUid = me();
  if (myUid.isEmpty()) co_return;
  QPointer<ChatRoomMentions> self(this);
  m_loading = true;
  m_mentionCandidatesByUid.clear();
  emit mentionsChanged();
  try {
    QList<MentionCandidate> found;
    // Copied, because the loop is suspended at each read and must not depend on the room's own
    // list meanwhile.
    const QStringList participants = logic().room().participants;
    for (const QString& uid : participants) {
      // The member is not offered to itself, and an id that cannot name a document is dropped
      // before it becomes part of a path.
      if (uid.isEmpty() || uid == myUid || !platform::store::isValidDocumentId(uid)) continue;
      // The inner try keeps one failed read from ending the load: that person is left out and the
      // loop goes on.
      try {
        auto reading = store().doc(QStringLiteral("users/") + uid).get();
        const DocumentSnapshot member = co_await std::move(reading);
        if (!self || !isOpen()) co_return;
        if (!member.exists()) continue;
        const MentionCandidate c = candidateOf(uid, member.data());
        found.append(c);
        m_mentionCandidatesByUid.insert(uid, c);
      } catch (const std::exception& e) {
        if (!self) co_return;
        qDebug() << "chat room: a participant was not offered for mentions:" << e.what();
      }
    }
    // Replaced in one go after the last read, so until then the picker's list is the one from the
    // previous load.
    m_candidates = found;
    auto deciding = canMentionAll(myUid);
    const bool all = co_await std::move(deciding);
    if (!self) co_return;
    m_canMentionAll = all;
  } catch (const std::exception& e) {
    recordNonFatalError(QStringLiteral("chat mention candidates: ") + QString::fromUtf8(e.what()),
                        QString());
  }
  if (!self) co_return;
  m_loading = false;
  emit mentionsChanged();
}

QCoro::Task<bool> ChatRoomMentions::canMentionAll(QString uid) {
  const models::Room& room = logic().room();
  // With role and creator blank, this can rest only on the owner's id, which spares an owner both
  // reads below.
  if (platform::runsRoom(uid, room.ownerId, QString(), QString())) co_return true;
  QString role;
  if (!roomId().isEmpty()) {
    try {
      auto reading = store().doc(platform::roomRolePath(roomId(), uid)).get();
      const DocumentSnapshot snapshot = co_await std::move(reading);
      role = trimmedText(snapshot.data(), "role");
    } catch (const std::exception&) {
      // An unreadable role is no role.
    }
  }
  QString venueCreator;
  const QString venue = room.resolvedPresenceId().value_or(QString());
  if (!venue.isEmpty() && platform::store::isValidDocumentId(venue)) {
    try {
      auto reading = store().doc(platform::venuePath(venue)).get();
      const DocumentSnapshot presence = co_await std::move(reading);
      venueCreator = trimmedText(presence.data(), platform::kVenueCreatorField);
    } catch (const std::exception&) {
      // An unreadable venue names no creator.
    }
  }
  // Whatever could not be read is still empty here, so a failed read can withhold the right but
  // not grant it.
  co_return platform::runsRoom(uid, room.ownerId, role, venueCreator);
}

void ChatRoomMentions::openMentionPicker() {
  // The pointer is a parameter and not a capture: parameters live in the coroutine's frame, while
  // captures would die with the temporary lambda at the first suspension.
  track(
      [](QPointer<ChatRoomMentions> self) -> QCoro::Task<> {
        auto loading = self->loadMentionCandidates();
        co_await std::move(loading);
        // The reads may take a while; a room closed meanwhile must not open a sheet.
        if (!self || !self->isOpen()) co_return;
        // Dragging the sheet away keeps the picks, as its done button does.
        auto showing = self->logic().showSheet(
            QStringLiteral("MentionPickerSheet.qml"),
            {{QStringLiteral("mentions"), QVariant::fromValue<QObject*>(self.get())},
             {QStringLiteral("heightRatio"), kPickerHeightRatio}},
            [](const QVariant&) {}, kPickerHeightRatio);
        co_await std::move(showing);
      }(this),
      QStringLiteral("mention picker"));
}

void ChatRoomMentions::toggleMentionPerson(const QString& uid) {
  if (m_uids.removeOne(uid)) {
    // The inserted name stays in the text: the member may have written around it.
    emit mentionsChanged();
    return;
  }
  const auto known = std::find_if(m_candidates.cbegin(), m_candidates.cend(),
                                  [&uid](const MentionCandidate& c) { return c.uid == uid; });
  // Only a loaded candidate can be picked; an unknown id changes nothing.
  if (known == m_candidates.cend()) return;
  m_uids.append(uid);
  // A reload may have emptied the map while the old list is still shown; putting the entry back
  // lets the chip find the name.
  m_mentionCandidatesByUid.insert(uid, *known);
  insertMentionText(known->username);
  emit mentionsChanged();
}

void ChatRoomMentions::toggleMentionAll() {
  m_mentionAll = !m_mentionAll;
  // Switching on inserts the fixed name, while the chip shows a translated label. Switching off
  // leaves the text as it is.
  if (m_mentionAll) insertMentionText(QString::fromUtf8(kEveryoneName));
  emit mentionsChanged();
}

void ChatRoomMentions::insertMentionText(const QString& name) {
  ChatRoomComposer& composer = logic().composer();
  // "Ana" becomes "@Ana ", the space keeping the next word apart from the name.
  composer.insertAtCursor(QStringLiteral("@") + name + QLatin1Char(' '));
  // The member goes on typing after the name.
  composer.armComposerKeyboard();
}

void ChatRoomMentions::removeMentionUid(const QString& uid) {
  if (m_uids.removeOne(uid)) emit mentionsChanged();
}

void ChatRoomMentions::clearMentions() {
  // The candidates stay loaded; only the picks go.
  m_uids.clear();
  m_mentionAll = false;
  emit mentionsChanged();
}

}  // namespace mrv
