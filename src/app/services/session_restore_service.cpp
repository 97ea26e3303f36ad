#include "app/services/session_restore_service.h"

#include <QDebug>

#include "app/models/room.h"
#include "app/navigation/routes.h"
#include "engine/async.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "platform/auth/auth.h"
#include "platform/prefs/preferences.h"

namespace mrv {
namespace {

using platform::Preferences;

struct ProcessState {
  bool externalLaunchIntent = false;
  std::optional<int> pendingRestoreTab;
  SessionRestoreService::LaunchedByNotification launchedByNotification;
};

ProcessState& state() {
  static ProcessState s;
  return s;
}

QString key(const char* name) {
  return QString::fromLatin1(name);
}

// Looked up at every use, never kept: the store may be unregistered while a read is outstanding.
Preferences* prefs() {
  return ServiceRegistry::instance().tryFind<Preferences>();
}

std::optional<QString> authUid() {
  const auto auth = PluginRegistry::instance().tryGet<platform::auth::Auth>();
  if (!auth || !auth->currentUser()) return std::nullopt;
  const auto& user = auth->currentUser();
  return user->uid;
}

void touch(Preferences& store, const QString& uid) {
  store.setString(key(SessionRestoreService::kUidKey), uid);
  store.setInt(key(SessionRestoreService::kAtKey), clock().nowMillis());
}

// Negative when the device clock went back; there is no maximum age.
std::optional<Millis> sinceLastSeen(const Preferences& store) {
  const std::optional<QString> uid = authUid();
  if (!uid) return std::nullopt;
  if (store.getString(key(SessionRestoreService::kUidKey)) != uid) return std::nullopt;
  const std::optional<qint64> at = store.getInt(key(SessionRestoreService::kAtKey));
  if (!at) return std::nullopt;
  return Millis(clock().nowMillis() - *at);
}

QCoro::Task<bool> hasExternalLaunchIntent(const Preferences& store) {
  if (state().externalLaunchIntent) co_return true;
  if (store.containsKey(key(SessionRestoreService::kPendingNotificationRoomIdKey)) ||
      store.containsKey(key(SessionRestoreService::kPendingNotificationIdKey))) {
    co_return true;
  }
  const SessionRestoreService::LaunchedByNotification query = state().launchedByNotification;
  if (!query) co_return false;
  try {
    auto ask = withTimeout(query(), SessionRestoreService::kLaunchDetailsLimit);
    co_return co_await std::move(ask);
  } catch (...) {
    co_return false;
  }
}

// Read directly rather than through the typed query so that one unreadable field gives a clean
// "no room" instead of failing the launch.
QCoro::Task<std::optional<models::Room>> fetchRoomIfMember(QString roomId) {
  const std::optional<QString> uid = authUid();
  if (!uid) co_return std::nullopt;
  try {
    const platform::store::DocumentReference document = models::roomsRef().doc(roomId).reference();
    auto read = withTimeout(document.get(), SessionRestoreService::kRoomReadLimit);
    const platform::store::DocumentSnapshot snapshot = co_await std::move(read);
    if (!snapshot.exists() || snapshot.data().isEmpty()) co_return std::nullopt;
    models::Room room = models::fromFirestore<models::Room>(snapshot);
    if (room.participants.contains(*uid) || room.ownerId == *uid)
      co_return std::optional<models::Room>(room);
    co_return std::nullopt;
  } catch (...) {
    qDebug().noquote() << "SessionRestore: room " + roomId +
                              " unavailable: " + describeException(std::current_exception());
    co_return std::nullopt;
  }
}

}  // namespace

void SessionRestoreService::markBackgrounded() {
  Preferences* store = prefs();
  const std::optional<QString> uid = authUid();
  if (!store || !uid) return;
  touch(*store, *uid);
}

void SessionRestoreService::recordTab(int index) {
  Preferences* store = prefs();
  const std::optional<QString> uid = authUid();
  if (!store || !uid) return;
  touch(*store, *uid);
  store->setInt(key(kTabKey), index);
}

void SessionRestoreService::recordRoomOpened(const QString& roomId) {
  Preferences* store = prefs();
  const std::optional<QString> uid = authUid();
  if (!store || !uid || roomId.isEmpty()) return;
  touch(*store, *uid);
  store->setString(key(kRoomIdKey), roomId);
}

void SessionRestoreService::recordRoomClosed(const std::optional<QString>& roomId) {
  Preferences* store = prefs();
  if (!store || !roomId) return;
  // Closing an older room after a newer one opened must not forget the newer one.
  if (store->getString(key(kRoomIdKey)) == roomId) store->remove(key(kRoomIdKey));
}

QCoro::Task<> SessionRestoreService::clear() {
  if (Preferences* store = prefs()) {
    for (const char* name : {kUidKey, kTabKey, kRoomIdKey, kAtKey}) store->remove(key(name));
  }
  co_return;
}

QCoro::Task<> SessionRestoreService::prepareForLaunch(QString buildNumber) {
  Preferences* store = prefs();
  if (!store) co_return;
  const std::optional<platform::PrefValue> stored = store->value(key(kBuildKey));
  if (stored && *stored != platform::PrefValue(buildNumber)) co_await clear();
  if (Preferences* after = prefs()) after->setString(key(kBuildKey), buildNumber);
}

bool SessionRestoreService::canSkipSplash() {
  const Preferences* store = prefs();
  return store && sinceLastSeen(*store).has_value();
}

QCoro::Task<QList<PageRoute>> SessionRestoreService::buildColdStartStack() {
  const QList<PageRoute> rootOnly{RootRoute()};
  const Preferences* store = prefs();
  if (!store || !sinceLastSeen(*store)) co_return rootOnly;

  const std::optional<qint64> tab = store->getInt(key(kTabKey));
  state().pendingRestoreTab = tab ? std::optional<int>(static_cast<int>(*tab)) : std::nullopt;

  const std::optional<QString> roomId = store->getString(key(kRoomIdKey));
  if (!roomId || roomId->isEmpty()) co_return rootOnly;
  // The room stays recorded: the launch target wins this time only.
  if (co_await hasExternalLaunchIntent(*store)) co_return rootOnly;

  const std::optional<models::Room> room = co_await fetchRoomIfMember(*roomId);
  if (!room) {
    // Only the room that failed is forgotten, not one recorded while it was being read.
    Preferences* after = prefs();
    if (after && after->getString(key(kRoomIdKey)) == roomId) after->remove(key(kRoomIdKey));
    co_return rootOnly;
  }
  // A link or notification may have arrived while the room was read.
  if (state().externalLaunchIntent) co_return rootOnly;
  co_return QList<PageRoute>{RootRoute(), ChatRoomRoute(*room)};
}

bool SessionRestoreService::externalLaunchIntent() {
  return state().externalLaunchIntent;
}

void SessionRestoreService::setExternalLaunchIntent() {
  state().externalLaunchIntent = true;
}

std::optional<int> SessionRestoreService::pendingRestoreTab() {
  return state().pendingRestoreTab;
}

std::optional<int> SessionRestoreService::takePendingRestoreTab() {
  return std::exchange(state().pendingRestoreTab, std::nullopt);
}

void SessionRestoreService::setLaunchedByNotification(LaunchedByNotification query) {
  state().launchedByNotification = std::move(query);
}

void SessionRestoreService::resetProcessState() {
  state() = ProcessState{};
}

}  // namespace mrv
