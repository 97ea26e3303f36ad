/*
 * Keeps a trail of the signed-in member in the preferences and turns it into the first page stack
 * at the next launch. The recording methods stamp the uid and time, and the trail counts only
 * while the same uid is signed in. prepareForLaunch drops the trail of another build, so it has to
 * finish before canSkipSplash or buildColdStartStack reads it. The stack falls back to the root
 * page whenever a check on the room fails.
 */
#include "app/services/session_restore_service.h"

#include <QDebug>

#include "app/models/room.h"
#include "app/navigation/routes.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "platform/auth/auth.h"
#include "platform/prefs/preferences.h"
#include "platform/store/query_shape.h"

namespace mrv {
namespace {

using platform::Preferences;

QString prefKey(const char* name) {
  return QString::fromLatin1(name);
}

// Uid and time are written together, because sinceLastSeen accepts the time only for the uid
// stored beside it.
void touch(Preferences& store, const QString& uid) {
  store.setString(prefKey(SessionRestoreService::kUidKey), uid);
  store.setInt(prefKey(SessionRestoreService::kAtKey), clock().nowMillis());
}

QCoro::Task<bool> launchedByNotificationOrPending(
    const Preferences& store, SessionRestoreService::LaunchedByNotification query) {
  // A stored pending notification settles the question without waiting for the launch query.
  if (store.containsKey(prefKey(SessionRestoreService::kPendingNotificationRoomIdKey)) ||
      store.containsKey(prefKey(SessionRestoreService::kPendingNotificationIdKey))) {
    co_return true;
  }
  if (!query) co_return false;
  try {
    auto ask = withTimeout(query(), SessionRestoreService::kLaunchDetailsLimit);
    // A failed or late answer counts as "no", so the restore goes on instead of holding up the
    // launch.
    co_return co_await std::move(ask);
  } catch (const Error&) {
    co_return false;
  }
}

// Read directly rather than through the typed query so that one unreadable field gives a clean
// "no room" instead of failing the launch.
QCoro::Task<std::optional<models::Room>> fetchRoomIfMember(QString roomId,
                                                           std::optional<QString> uid) {
  // The room id comes from the preferences file, which anything on the machine may have written.
  if (!uid || !platform::store::isValidDocumentId(roomId)) co_return std::nullopt;
  try {
    const platform::store::DocumentReference document = models::roomsRef().doc(roomId).reference();
    auto read = withTimeout(document.get(), SessionRestoreService::kRoomReadLimit);
    const platform::store::DocumentSnapshot snapshot = co_await std::move(read);
    if (!snapshot.exists() || snapshot.data().isEmpty()) co_return std::nullopt;
    // A field that cannot be read throws here, and the catch below turns that into "no room".
    models::Room room = models::fromFirestore<models::Room>(snapshot);
    // An owner who is missing from the participants still counts as a member.
    if (room.participants.contains(*uid) || room.ownerId == *uid)
      co_return std::optional<models::Room>(room);
    co_return std::nullopt;
  } catch (const Error&) {
    qDebug().noquote() << "SessionRestore: room " + roomId +
                              " unavailable: " + describeException(std::current_exception());
    co_return std::nullopt;
  }
}

}  // namespace

SessionRestoreService::SessionRestoreService(ServiceRegistry& registry,
                                             std::shared_ptr<platform::auth::Auth> auth)
    : m_registry(registry), m_auth(std::move(auth)) {}

SessionRestoreService::~SessionRestoreService() = default;

// Looked up at each call and may be null. Code that has waited asks again instead of keeping the
// old pointer.
Preferences* SessionRestoreService::prefs() const {
  return m_registry.tryFind<Preferences>();
}

// The client given to the constructor goes before the registered one. No client and no signed-in
// user both give none.
std::optional<QString> SessionRestoreService::authUid() const {
  const auto auth = m_auth ? m_auth : PluginRegistry::instance().tryGet<platform::auth::Auth>();
  if (!auth || !auth->currentUser()) return std::nullopt;
  return auth->currentUser()->uid;
}

// None means there is no usable trail: nobody signed in, another uid or no time. Otherwise the
// age, such as 12500 - 10000 = 2500 ms; the callers here test just whether there is a value, not
// how large it is.
std::optional<Millis> SessionRestoreService::sinceLastSeen(const Preferences& store) const {
  const std::optional<QString> uid = authUid();
  if (!uid) return std::nullopt;
  if (store.getString(prefKey(kUidKey)) != uid) return std::nullopt;
  const std::optional<qint64> at = store.getInt(prefKey(kAtKey));
  if (!at) return std::nullopt;
  return Millis(clock().nowMillis() - *at);
}

// Renews the stamp and leaves the recorded tab and room as they are.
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
  store->setInt(prefKey(kTabKey), index);
}

void SessionRestoreService::recordRoomOpened(const QString& roomId) {
  Preferences* store = prefs();
  const std::optional<QString> uid = authUid();
  if (!store || !uid || roomId.isEmpty()) return;
  touch(*store, *uid);
  store->setString(prefKey(kRoomIdKey), roomId);
}

// Needs no signed-in member, so a room closed after sign-out is forgotten too.
void SessionRestoreService::recordRoomClosed(const std::optional<QString>& roomId) {
  Preferences* store = prefs();
  if (!store || !roomId) return;
  // Closing an older room after a newer one opened must not forget the newer one.
  if (store->getString(prefKey(kRoomIdKey)) == roomId) store->remove(prefKey(kRoomIdKey));
}

QCoro::Task<> SessionRestoreService::clear() {
  if (Preferences* store = prefs()) {
    // The build number is not part of the trail and stays, as do the pending notification keys.
    for (const char* name : {kUidKey, kTabKey, kRoomIdKey, kAtKey}) store->remove(prefKey(name));
  }
  co_return;
}

QCoro::Task<> SessionRestoreService::prepareForLaunch(QString buildNumber) {
  Preferences* store = prefs();
  if (!store) co_return;
  const std::optional<platform::PrefValue> stored = store->value(prefKey(kBuildKey));
  // Without a stored build the trail is kept and the number just written; going from "41" to "42"
  // clears it.
  if (stored && *stored != platform::PrefValue(buildNumber)) {
    auto forget = clear();
    co_await std::move(forget);
  }
  // Written after the clearing, so that a launch broken off in between finds the old number and
  // clears again.
  if (Preferences* after = prefs()) after->setString(prefKey(kBuildKey), buildNumber);
}

bool SessionRestoreService::canSkipSplash() const {
  const Preferences* store = prefs();
  return store && sinceLastSeen(*store).has_value();
}

QCoro::Task<QList<PageRoute>> SessionRestoreService::buildColdStartStack() {
  const QList<PageRoute> rootOnly{RootRoute()};
  const Preferences* store = prefs();
  if (!store || !sinceLastSeen(*store)) co_return rootOnly;

  const std::optional<qint64> tab = store->getInt(prefKey(kTabKey));
  // Set before the room is looked at, so the tab is handed over even when the stack holds just the
  // root page. Without a recorded tab an older pending one is dropped.
  m_pendingRestoreTab = tab ? std::optional<int>(static_cast<int>(*tab)) : std::nullopt;

  const std::optional<QString> roomId = store->getString(prefKey(kRoomIdKey));
  if (!roomId || roomId->isEmpty()) co_return rootOnly;
  // The room stays recorded: the launch target wins this time only.
  if (m_externalLaunchIntent) co_return rootOnly;
  // Asked before the room is fetched, so a notification launch does not wait for a read it would
  // not use.
  auto ask = launchedByNotificationOrPending(*store, m_launchedByNotification);
  if (co_await std::move(ask)) co_return rootOnly;

  auto fetch = fetchRoomIfMember(*roomId, authUid());
  const std::optional<models::Room> room = co_await std::move(fetch);
  if (!room) {
    // Only the room that failed is forgotten, not one recorded while it was being read.
    Preferences* after = prefs();
    if (after && after->getString(prefKey(kRoomIdKey)) == roomId)
      after->remove(prefKey(kRoomIdKey));
    co_return rootOnly;
  }
  // A link or notification may have arrived while the room was read.
  if (m_externalLaunchIntent) co_return rootOnly;
  // The root page comes first and lies beneath the chat room.
  co_return QList<PageRoute>{RootRoute(), ChatRoomRoute(*room)};
}

void SessionRestoreService::setExternalLaunchIntent() {
  // No method here resets this, so later calls of buildColdStartStack also give just the root
  // page.
  m_externalLaunchIntent = true;
}

std::optional<int> SessionRestoreService::takePendingRestoreTab() {
  // Hands the tab out once; a second call gets none until a new stack is built.
  return std::exchange(m_pendingRestoreTab, std::nullopt);
}

void SessionRestoreService::setLaunchedByNotification(LaunchedByNotification query) {
  // Has to be set before buildColdStartStack to count; an empty function is taken as "not launched
  // by a notification".
  m_launchedByNotification = std::move(query);
}

}  // namespace mrv
