/*
 * Mirrors the member's own settings document of the room and writes changes back to it. Apart from
 * the snapshot listener nothing assigns m_setting: each setter only writes to the store, and the
 * new value comes back through the listener, which then emits settingChanged. The writes all
 * merge, so one setting can change without the others being lost. Blocking and reporting the room
 * start here too.
 */
#include "chat_room_settings.h"

#include <QPointer>
#include <QtDebug>

#include "app/i18n/translator.h"
#include "app/navigation/routes.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/overlay/overlay_service.h"
#include "chat_room_logic.h"
#include "chat_room_title.h"
#include "engine/error.h"
#include "engine/service_registry.h"
#include "platform/store/document_store.h"

namespace mrv {

using platform::store::DateTime;
using platform::store::DocumentSnapshot;
using platform::store::FieldValue;
using platform::store::MapValue;
using platform::store::SetOptions;

ChatRoomSettings::ChatRoomSettings(ChatRoomLogic& logic) : ChatRoomPart(logic) {}

// Without a signed-in member there is no document path to listen to, so m_live stays as it was.
void ChatRoomSettings::start() {
  if (me().isEmpty()) return;
  m_live = store()
               .doc(QStringLiteral("rooms/%1/settings/%2").arg(roomId(), me()))
               .snapshots(
                   [this](const DocumentSnapshot& s) {
                     try {
                       // A missing document means default settings. If reading throws, the
                       // assignment never happens and the last readable settings stay in place.
                       m_setting = s.exists() ? models::fromFirestore<models::ChatSetting>(s)
                                              : models::ChatSetting{};
                     } catch (const std::exception& e) {
                       qWarning() << "chat room: unreadable settings:" << e.what();
                     }
                     emit settingChanged();
                   },
                   [](const Error& e) { qWarning() << "chat room: settings:" << e.what(); });
}

// Merging limits the write to the given fields and creates the document if there is none yet.
void ChatRoomSettings::writeSetting(const MapValue& fields) {
  if (me().isEmpty()) return;
  track(store()
            .doc(QStringLiteral("rooms/%1/settings/%2").arg(roomId(), me()))
            .set(fields, SetOptions{.merge = true}),
        QStringLiteral("settings"));
}

QString ChatRoomSettings::muteMenuText() const {
  const auto until = m_setting.formattedMuted();
  return until ? mrv::tr(QStringLiteral("muteTemplate"), {*until})
               : mrv::tr(QStringLiteral("mute"));
}

// The candidate is an index into allChatMuteCandidates(), the list openMuteSheet builds its
// choices from, so the sheet must answer with a position in that same order.
void ChatRoomSettings::muteFor(int candidate) {
  const auto& all = models::allChatMuteCandidates();
  if (candidate < 0 || candidate >= all.size()) return;
  // Going through the model's toJson() stores the time in the model's own format. Only "muted" is
  // then picked out, so that no other field of this otherwise default object is written.
  const MapValue json =
      models::ChatSetting{.muted = models::toDateTime(all.at(candidate))}.toJson();
  writeSetting({{QStringLiteral("muted"), json.value(QStringLiteral("muted"))}});
}

// Stores only a time in this member's settings; no message is deleted here, and the other members'
// settings are untouched.
void ChatRoomSettings::clearChatHistory() {
  const MapValue json = models::ChatSetting{.clearedAt = DateTime::now(true)}.toJson();
  writeSetting({{QStringLiteral("cleared_at"), json.value(QStringLiteral("cleared_at"))}});
}

// Removes the field instead of writing a value; the merge leaves the document's other settings
// alone.
void ChatRoomSettings::unmute() {
  if (me().isEmpty()) return;
  track(store()
            .doc(QStringLiteral("rooms/%1/settings/%2").arg(roomId(), me()))
            .set({{QStringLiteral("muted"), FieldValue::deleteField()}}, SetOptions{.merge = true}),
        QStringLiteral("unmute"));
}

void ChatRoomSettings::setMentionPushEnabled(bool enabled) {
  writeSetting({{QStringLiteral("mention_push_enabled"), enabled}});
}

void ChatRoomSettings::setReplyPushEnabled(bool enabled) {
  writeSetting({{QStringLiteral("reply_push_enabled"), enabled}});
}

void ChatRoomSettings::setBroadcastPushEnabled(bool enabled) {
  writeSetting({{QStringLiteral("broadcast_push_enabled"), enabled}});
}

void ChatRoomSettings::openMuteSheet() {
  QStringList choices;
  for (const auto candidate : models::allChatMuteCandidates())
    choices.append(models::toString(candidate));
  track(logic().showSheet(QStringLiteral("MuteSheet.qml"),
                          {{QStringLiteral("settings"), QVariant::fromValue(this)},
                           {QStringLiteral("choices"), choices}},
                          [this](const QVariant& chosen) { muteFor(chosen.toInt()); }),
        QStringLiteral("mute sheet"));
}

void ChatRoomSettings::blockRoom() {
  track(block(), QStringLiteral("block"));
}

void ChatRoomSettings::report() {
  // Without a registered router there is nowhere to go, and the report is dropped silently.
  auto* router = ServiceRegistry::instance().tryFind<MarovineRouter>();
  if (!router) return;
  // Only a chat that is neither a presence nor an activity chat has one peer to report. Otherwise,
  // or when the peer is unknown, the route gets an empty uid beside the room's id.
  const bool direct = !logic().room().isPresenceChat() && !logic().room().isActivityChat();
  const auto peer = direct ? logic().titleBar().peerUid() : std::nullopt;
  router->push(FlagRoute(peer.value_or(QString()), roomId()));
}

// The room is shared: blocking it keeps a record in the member's own settings of the room, which
// hides it from this member's chat list (also after new messages), and never deletes it for the
// others.
QCoro::Task<> ChatRoomSettings::block() {
  QPointer<ChatRoomSettings> self(this);
  auto asking = OverlayService::instance().confirm(
      mrv::tr(QStringLiteral("blockFriendAlertHeading")),
      mrv::tr(QStringLiteral("blockFriendAlertBody")), mrv::tr(QStringLiteral("cancel")),
      mrv::tr(QStringLiteral("confirm")));
  const bool yes = co_await std::move(asking);
  // The dialog may stay open for long, so the part and the member are checked again after the
  // answer.
  if (!self || !yes || me().isEmpty()) co_return;
  // One reading of the clock serves both fields, so the block and the hiding carry the same time.
  const DateTime now = DateTime::now(true);
  const MapValue json = models::ChatSetting{.hiddenAt = now, .blockedAt = now}.toJson();
  const MapValue blocked{{QStringLiteral("blocked_at"), json.value(QStringLiteral("blocked_at"))},
                         {QStringLiteral("hidden_at"), json.value(QStringLiteral("hidden_at"))}};
  auto writing = store()
                     .doc(QStringLiteral("rooms/%1/settings/%2").arg(roomId(), me()))
                     .set(blocked, SetOptions{.merge = true});
  // Awaited so that success is told only after the write: if it throws, the coroutine ends here,
  // with no toast and the room still open.
  co_await std::move(writing);
  // If the room was closed during the write, the block stands and there is nothing left to close.
  if (!self || !isOpen()) co_return;
  chat::toast(mrv::tr(QStringLiteral("blockSuccess")));
  emit logic().closeRequested();
}

}  // namespace mrv
