/*
 * Builds the controller of one open room, wires the timeline's signals to the parts that react to
 * them, and supplies the member, the store, server calls and sheets. Injected dependencies win
 * over the registered services. onInit records the room and starts its live queries; onClose sets
 * the closed flag first, then stops what was started. Snapshots of the room document pass through
 * onRoom, which may turn the room read-only before the pins see them.
 */
#include "chat_room_logic.h"

#include <QJSEngine>
#include <QPointer>
#include <QtDebug>

#include "app/i18n/translator.h"
#include "app/models/activity.h"
#include "app/models/record/global_references.h"
#include "app/services/last_online_visibility.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/session_restore_service.h"
#include "app/services/user_service.h"
#include "app/utils/module_url.h"
#include "chat_room_actions.h"
#include "chat_room_composer.h"
#include "chat_room_images.h"
#include "chat_room_mentions.h"
#include "chat_room_pins.h"
#include "chat_room_search.h"
#include "chat_room_settings.h"
#include "chat_room_timeline.h"
#include "chat_room_title.h"
#include "chat_room_translation.h"
#include "chat_room_voice.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "message_list_model.h"
#include "platform/functions/callable_functions.h"
#include "platform/store/document_store.h"

namespace mrv {

using platform::store::DateTime;
using platform::store::DocumentSnapshot;
using platform::store::QuerySnapshot;
using platform::store::Value;

ChatRoomLogic::ChatRoomLogic(models::Room room, std::optional<QString> targetMessageId,
                             Dependencies dependencies, QObject* parent)
    : QObject(parent), m_room(std::move(room)), m_dependencies(std::move(dependencies)) {
  bool enterSends = false;
  // Read once: the id then stays fixed for the controller's life. With nobody signed in it stays
  // empty and Enter does not send.
  if (const auto me = member()) {
    m_me = me->uid;
    enterSends = me->settings.pressEnterToSendMessage;
  }
  // The parts receive a controller still under construction. The room, the dependencies and the
  // member's id are set, but a part's constructor must not reach for a part made further down,
  // whose pointer is still null.
  m_timeline = std::make_unique<ChatRoomTimeline>(*this, std::move(targetMessageId));
  m_composer = std::make_unique<ChatRoomComposer>(*this, enterSends);
  m_images = std::make_unique<ChatRoomImages>(*this);
  m_actions = std::make_unique<ChatRoomActions>(*this);
  m_pins = std::make_unique<ChatRoomPins>(*this);
  m_settings = std::make_unique<ChatRoomSettings>(*this);
  m_titleBar = std::make_unique<ChatRoomTitle>(*this);
  m_mentions = std::make_unique<ChatRoomMentions>(*this);
  m_search = std::make_unique<ChatRoomSearch>(*this);
  m_translation = std::make_unique<ChatRoomTranslation>(*this);
  m_voice = std::make_unique<ChatRoomVoice>(*this);
  // The unique_ptrs delete the parts, so the QML engine must never garbage-collect them.
  for (QObject* part : std::initializer_list<QObject*>{
           m_timeline.get(), m_composer.get(), m_images.get(), m_actions.get(), m_pins.get(),
           m_settings.get(), m_titleBar.get(), m_mentions.get(), m_search.get(),
           m_translation.get(), m_voice.get()})
    QJSEngine::setObjectOwnership(part, QJSEngine::CppOwnership);

  // A message that leaves the room leaves the selection; its reactions sheet follows it.
  connect(m_timeline.get(), &ChatRoomTimeline::messageLeft, m_actions.get(),
          [this](const QString& id) {
            if (m_actions->selectedMessageId() == id) m_actions->clearMessageSelection();
          });
  connect(m_timeline.get(), &ChatRoomTimeline::reactionsChanged, m_actions.get(),
          &ChatRoomActions::reactionsChanged);
  // The quote strip names the quoted member once the names are read.
  connect(m_timeline.get(), &ChatRoomTimeline::namesChanged, m_composer.get(),
          &ChatRoomComposer::quoteChanged);
  // The banner shows the pinned message's text, which may load after the pin.
  const auto rowsChanged = [this] {
    if (!m_pins->pins().isEmpty()) emit m_pins->pinsChanged();
  };
  QAbstractItemModel* model = m_timeline->messages();
  // The pins are the context of these connections, which end with them. The timeline is declared
  // before the pins and so destroyed after them; its model cannot call into pins that are gone.
  connect(model, &QAbstractItemModel::rowsInserted, m_pins.get(), rowsChanged);
  connect(model, &QAbstractItemModel::rowsRemoved, m_pins.get(), rowsChanged);
  connect(model, &QAbstractItemModel::dataChanged, m_pins.get(), rowsChanged);
  // The voice messages around the newest row are fetched ahead of a tap, after every snapshot:
  // one that only removed rows moves the newest row too.
  connect(m_timeline.get(), &ChatRoomTimeline::snapshotApplied, m_voice.get(), [this] {
    const MessageListModel& list = m_timeline->messageList();
    // An empty room has no row 0 to read.
    if (list.size() > 0) m_voice->scheduleVoicePrefetch(list.at(0).id());
  });
}

// Defined here because the header only forward-declares the parts, and a unique_ptr needs the
// complete type to delete one.
ChatRoomLogic::~ChatRoomLogic() = default;

ChatRoomLogic* ChatRoomLogic::forRoom(const QString& roomId) {
  return ServiceRegistry::instance().tryFind<ChatRoomLogic>(roomId);
}

int ChatRoomLogic::roomKind() const {
  // The order decides: a room that passes both tests counts as a venue room, and one that passes
  // neither as a direct room.
  if (m_room.isPresenceChat()) return VenueRoom;
  if (m_room.isActivityChat()) return ActivityRoom;
  return DirectRoom;
}

std::optional<models::Person> ChatRoomLogic::member() const {
  // An injected function has the last word: when it returns none, the member counts as signed out
  // and the user service is not asked.
  if (m_dependencies.member) return m_dependencies.member();
  if (auto* users = ServiceRegistry::instance().tryFind<UserService>()) return users->current();
  return std::nullopt;
}

QString ChatRoomLogic::memberName() const {
  const auto me = member();
  // Read anew on each call, so a changed name shows. "  Ana " gives "Ana"; a name of spaces gives
  // the translated "you".
  const QString name = me ? me->username.trimmed() : QString();
  return name.isEmpty() ? mrv::tr(QStringLiteral("you")) : name;
}

platform::store::DocumentStore& ChatRoomLogic::store() const {
  return m_dependencies.store ? *m_dependencies.store : *models::globalDocumentStore();
}

std::shared_ptr<platform::store::DocumentStore> ChatRoomLogic::sharedStore() const {
  return m_dependencies.store ? m_dependencies.store : models::globalDocumentStore();
}

QCoro::Task<QVariant> ChatRoomLogic::call(QString step, QVariantMap payload) const {
  if (m_dependencies.call) co_return co_await m_dependencies.call(step, payload);
  const auto functions = PluginRegistry::instance().get<platform::functions::CallableFunctions>();
  co_return co_await functions->call(step, payload);
}

void ChatRoomLogic::track(QCoro::Task<> task, const QString& what) {
  // The prefix tells the room's work apart: "mention picker" becomes "chat room: mention picker".
  m_background.track(std::move(task), QStringLiteral("chat room: ") + what);
}

QCoro::Task<> ChatRoomLogic::showSheet(QString file, QVariantMap properties,
                                       std::function<void(const QVariant&)> onChosen,
                                       double maxHeightRatio) {
  // The sheet can outlast the controller, so the wait holds a guarded pointer instead of relying
  // on this.
  QPointer<ChatRoomLogic> self(this);
  SheetRequest request;
  request.source = appModuleUrl(QStringLiteral("pages/chat_room/ui/") + file);
  request.properties = std::move(properties);
  request.maxHeightRatio = maxHeightRatio;
  const QVariant chosen = co_await OverlayService::instance().showSheet(std::move(request));
  // An invalid answer means nothing was chosen. The pointer is tested first, since isOpen() reads
  // the controller.
  if (self && isOpen() && chosen.isValid()) onChosen(chosen);
}

// ---- start and close ----

void ChatRoomLogic::onInit() {
  if (auto* restore = ServiceRegistry::instance().tryFind<SessionRestoreService>())
    restore->recordRoomOpened(roomId());
  // Without an id there is no document to follow, so nothing live starts; onClose still closes the
  // parts, which must accept that without a start.
  if (roomId().isEmpty()) return;
  m_timeline->start();
  // The callback captures this, so the subscription is kept in a member and cancelled in onClose.
  // A failed query is only logged.
  m_roomLive = store()
                   .doc(QStringLiteral("rooms/") + roomId())
                   .snapshots([this](const DocumentSnapshot& room) { onRoom(room); },
                              [](const Error& e) { qWarning() << "chat room: pins:" << e.what(); });
  m_settings->start();
  m_titleBar->start();
  m_timeline->readNames();
}

void ChatRoomLogic::onClose() {
  // Set before anything is stopped, so that a step resuming from here on finds isOpen() false.
  m_closed = true;
  m_voice->close();
  m_timeline->close();
  m_composer->close();
  m_roomLive.cancel();
  m_settings->close();
  m_titleBar->close();
  if (auto* restore = ServiceRegistry::instance().tryFind<SessionRestoreService>())
    restore->recordRoomClosed(roomId());
  // Runs with the timeline closed and isOpen() already false, so markRead must not depend on
  // either.
  m_timeline->markRead();
}

void ChatRoomLogic::onRoom(const DocumentSnapshot& room) {
  if (!isOpen()) return;
  // Cancelling an activity takes its room away; what was said stays on screen to read.
  if (!room.exists() && m_room.isActivityChat()) setCalledOff();
  // The pins also get the snapshot of a room that no longer exists, and must cope with it.
  m_pins->onRoom(room);
}

QString ChatRoomLogic::readOnlyText() const {
  return m_calledOff ? mrv::tr(QStringLiteral("activityCanceled")) : QString();
}

void ChatRoomLogic::setCalledOff() {
  // exchange returns the old value, so a repeated call emits nothing. The flag is not set back: a
  // called-off room stays read-only for this controller's life.
  if (std::exchange(m_calledOff, true)) return;
  emit readOnlyChanged();
}

}  // namespace mrv
