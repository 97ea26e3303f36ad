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
#include "chat_room_pins.h"
#include "chat_room_settings.h"
#include "chat_room_timeline.h"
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

namespace {
// The room's sheets take the height they need, up to most of the screen.
constexpr double kSheetMaxHeightRatio = 0.85;
}  // namespace

ChatRoomLogic::ChatRoomLogic(models::Room room, std::optional<QString> targetMessageId,
                             Dependencies dependencies, QObject* parent)
    : QObject(parent), m_room(std::move(room)), m_dependencies(std::move(dependencies)) {
  bool enterSends = false;
  if (const auto me = member()) {
    m_me = me->uid;
    enterSends = me->settings.pressEnterToSendMessage;
  }
  m_timeline = std::make_unique<ChatRoomTimeline>(*this, std::move(targetMessageId));
  m_composer = std::make_unique<ChatRoomComposer>(*this, enterSends);
  m_images = std::make_unique<ChatRoomImages>(*this);
  m_actions = std::make_unique<ChatRoomActions>(*this);
  m_pins = std::make_unique<ChatRoomPins>(*this);
  m_settings = std::make_unique<ChatRoomSettings>(*this);
  for (QObject* part :
       std::initializer_list<QObject*>{m_timeline.get(), m_composer.get(), m_images.get(),
                                       m_actions.get(), m_pins.get(), m_settings.get()})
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
  connect(model, &QAbstractItemModel::rowsInserted, m_pins.get(), rowsChanged);
  connect(model, &QAbstractItemModel::rowsRemoved, m_pins.get(), rowsChanged);
  connect(model, &QAbstractItemModel::dataChanged, m_pins.get(), rowsChanged);
}

ChatRoomLogic::~ChatRoomLogic() = default;

ChatRoomLogic* ChatRoomLogic::forRoom(const QString& roomId) {
  return ServiceRegistry::instance().tryFind<ChatRoomLogic>(roomId);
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

std::shared_ptr<platform::store::DocumentStore> ChatRoomLogic::sharedStore() const {
  return m_dependencies.store ? m_dependencies.store : models::globalDocumentStore();
}

QCoro::Task<QVariant> ChatRoomLogic::call(QString step, QVariantMap payload) const {
  if (m_dependencies.call) co_return co_await m_dependencies.call(step, payload);
  const auto functions = PluginRegistry::instance().get<platform::functions::CallableFunctions>();
  co_return co_await functions->call(step, payload);
}

void ChatRoomLogic::track(QCoro::Task<> task, const QString& what) {
  m_background.track(std::move(task), QStringLiteral("chat room: ") + what);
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

// ---- start and close ----

void ChatRoomLogic::onInit() {
  if (auto* restore = ServiceRegistry::instance().tryFind<SessionRestoreService>())
    restore->recordRoomOpened(roomId());
  if (roomId().isEmpty()) return;
  m_timeline->start();
  m_roomLive = store()
                   .doc(QStringLiteral("rooms/") + roomId())
                   .snapshots([this](const DocumentSnapshot& room) { onRoom(room); },
                              [](const Error& e) { qWarning() << "chat room: pins:" << e.what(); });
  m_settings->start();
  listenToTitle();
  m_timeline->readNames();
}

void ChatRoomLogic::onClose() {
  m_closed = true;
  m_timeline->close();
  m_roomLive.cancel();
  m_settings->close();
  m_titleLive.cancel();
  if (auto* restore = ServiceRegistry::instance().tryFind<SessionRestoreService>())
    restore->recordRoomClosed(roomId());
  m_timeline->markRead();
}

void ChatRoomLogic::onRoom(const DocumentSnapshot& room) {
  if (!isOpen()) return;
  // Cancelling an activity takes its room away; what was said stays on screen to read.
  if (!room.exists() && m_room.isActivityChat()) setCalledOff();
  m_pins->onRoom(room);
}

QString ChatRoomLogic::readOnlyText() const {
  return m_calledOff ? mrv::tr(QStringLiteral("activityCanceled")) : QString();
}

void ChatRoomLogic::setCalledOff() {
  if (std::exchange(m_calledOff, true)) return;
  emit readOnlyChanged();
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
  try {
    auto reading = latestHideOnlineEnd(store(), peer);
    const std::optional<DateTime> latest = co_await std::move(reading);
    show = !latest || latest->microsSinceEpoch() <= DateTime::now(true).microsSinceEpoch();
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

}  // namespace mrv
