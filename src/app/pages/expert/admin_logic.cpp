/*
 * Loads an administrator's activities, friends and friends' activities within a time window, along
 * with a member count and a list of members. The main data comes from a chain of coroutines, from
 * getMe() through getAdminList(), getAdminActivities() and getAdminFriends() to
 * getAdminFriendsActivities(), where each awaits the next. Choosing a date restarts the chain at
 * the admin list, and choosing an admin restarts it at the activities. m_chain numbers these runs:
 * one whose number is out of date stops after its current read, so its late answer is dropped. The
 * member count and member list are read outside this chain.
 */
#include "app/pages/expert/admin_logic.h"

#include <QDebug>
#include <QPointer>
#include <algorithm>

#include "app/navigation/navigator.h"
#include "app/navigation/routes.h"
#include "app/services/overlay/overlay_service.h"
#include "app/utils/module_url.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"
#include "platform/store/document_store.h"

namespace mrv {

using platform::store::DocumentSnapshot;
using platform::store::FieldPath;
using platform::store::MapValue;
using platform::store::QuerySnapshot;
using platform::store::Value;

namespace {

constexpr int kWindowDays = 30;

QDateTime now() {
  return QDateTime::fromMSecsSinceEpoch(clock().nowMicros() / 1000);
}

// A stored time as a local date-time; invalid when the value is none.
QDateTime timeOf(const Value* value) {
  if (!value || !value->isTimestamp()) return {};
  return QDateTime::fromMSecsSinceEpoch(value->toTimestamp().toMicros() / 1000);
}

// Turns a record that cannot be read into nullopt, so each caller chooses between skipping it and
// giving up.
std::optional<models::Person> personOf(const MapValue& data) {
  try {
    return models::Person::fromJson(data);
  } catch (const Error&) {
    return std::nullopt;
  }
}

std::optional<models::Activity> activityOf(const MapValue& data) {
  try {
    return models::Activity::fromJson(data);
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace

AdminLogic::Dependencies AdminLogic::Dependencies::fromApp() {
  auto& plugins = PluginRegistry::instance();
  auto auth = plugins.tryGet<platform::auth::Auth>();
  return {.store = plugins.tryGet<platform::store::DocumentStore>(),
          .authUid = [auth]() -> std::optional<QString> {
            // Asked at the time of the call, not when the dependencies are built.
            if (auth && auth->currentUser()) return auth->currentUser()->uid;
            return std::nullopt;
          }};
}

AdminLogic::AdminLogic(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)) {
  m_adminUid = m_deps.authUid ? m_deps.authUid().value_or(QString()) : QString();
  // Holds only the uid until getMe() reads the full record.
  m_me = models::Person{.uid = m_adminUid};
  m_endTime = now();
  m_startTime = m_endTime.addDays(-kWindowDays);
}

AdminLogic::~AdminLogic() = default;

void AdminLogic::onInit() {
  const QDate today = now().date();
  m_startTime = windowBound(m_startTime, today);
  m_endTime = windowBound(m_endTime, today);
  spawnStep(load(), "AdminLogic.load");
}

// A read the backend refuses (or that fails) ends its step quietly: the lists read so far stay.
void AdminLogic::spawnStep(QCoro::Task<> step, const char* name) {
  // The lambda captures nothing and takes the task as a parameter, which lives in the coroutine
  // frame; a capture would be gone once this statement ends, while the step may still be waiting.
  spawn(
      [](QCoro::Task<> work, QString what) -> QCoro::Task<> {
        try {
          co_await std::move(work);
        } catch (const Error& error) {
          qDebug().noquote() << what + QStringLiteral(": ") + error.code();
        }
      }(std::move(step), QLatin1String(name)),
      QLatin1String(name));
}

// Turns a time into the start of its local day, or of the next day when its day of the month
// equals today's. On 15 June an end of today becomes 16 June 00:00, so that all of today is
// inside, and a start of 16 May becomes 16 May 00:00.
QDateTime AdminLogic::windowBound(const QDateTime& at, const QDate& today) {
  const QDateTime local = at.toLocalTime();
  const QDate day = local.date().day() == today.day() ? local.date().addDays(1) : local.date();
  return day.startOfDay();
}

bool AdminLogic::inWindow(const QDateTime& at) const {
  return at.isValid() && at > m_startTime && at < m_endTime;
}

QCoro::Task<> AdminLogic::load() {
  // Started as separate steps, so neither waits for the other and a failed read in one leaves the
  // other running.
  spawnStep(getMe(), "AdminLogic.getMe");
  spawnStep(getAllUsers(), "AdminLogic.getAllUsers");
  co_return;
}

QCoro::Task<> AdminLogic::getMe() {
  const auto store = m_deps.store;
  if (!store || m_adminUid.isEmpty()) co_return;
  // The logic can be destroyed during a wait; the pointer then turns null, and members must not be
  // touched before it is checked.
  QPointer<AdminLogic> alive(this);
  const DocumentSnapshot mine = co_await store->doc(QStringLiteral("users/") + m_adminUid).get();
  if (!alive || !mine.exists()) co_return;
  const auto me = personOf(mine.data());
  if (!me) co_return;
  m_me = me;
  m_isAdmin = me->isAdmin;
  co_await getAdminList();
}

QCoro::Task<> AdminLogic::getAllUsers() {
  const auto store = m_deps.store;
  if (!store) co_return;
  QPointer<AdminLogic> alive(this);
  const QuerySnapshot everyone = co_await store->collection(QStringLiteral("users")).get();
  if (!alive) co_return;
  m_memberCount = static_cast<int>(everyone.size());
  emit changed();
}

QCoro::Task<> AdminLogic::getAdminList() {
  const auto store = m_deps.store;
  if (!store) co_return;
  // Makes earlier runs stale: if run 3 is waiting when a date is picked, m_chain becomes 4 and run
  // 3 stops when its answer arrives.
  const int chain = ++m_chain;
  QPointer<AdminLogic> alive(this);
  // An admin sees only their own record and needs no query; anyone else gets the list of admins
  // with the first one selected.
  if (m_isAdmin) {
    m_admins = {*m_me};
    m_adminUid = m_me->uid;
  } else {
    m_admins.clear();
    const QuerySnapshot found = co_await store->collection(QStringLiteral("users"))
                                    .whereEqualTo(FieldPath(QStringLiteral("is_admin")), true)
                                    .get();
    if (!alive || chain != m_chain) co_return;
    for (const DocumentSnapshot& doc : found.docs()) {
      if (auto admin = personOf(doc.data())) m_admins.append(*admin);
    }
    if (!m_admins.isEmpty()) m_adminUid = m_admins.first().uid;
  }
  emit changed();
  if (!m_admins.isEmpty()) co_await getAdminActivities(chain);
}

QCoro::Task<> AdminLogic::getAdminActivities(int chain) {
  const auto store = m_deps.store;
  QPointer<AdminLogic> alive(this);
  m_activities.clear();
  const QuerySnapshot found = co_await store->collection(QStringLiteral("activities"))
                                  .whereEqualTo(FieldPath(QStringLiteral("uid")), m_adminUid)
                                  .get();
  if (!alive || chain != m_chain) co_return;
  for (const DocumentSnapshot& doc : found.docs()) {
    const auto activity = activityOf(doc.data());
    if (activity && inWindow(activity->createdAt.toQDateTime())) m_activities.append(*activity);
  }
  emit changed();
  co_await getAdminFriends(chain);
}

QCoro::Task<> AdminLogic::getAdminFriends(int chain) {
  const auto store = m_deps.store;
  QPointer<AdminLogic> alive(this);
  // A copy, because selectAdmin() can change m_adminUid during the wait.
  const QString admin = m_adminUid;
  const QuerySnapshot edges = co_await store->collection(QStringLiteral("friends"))
                                  .whereArrayContains(FieldPath(QStringLiteral("users")), admin)
                                  .get();
  if (!alive || chain != m_chain) co_return;
  QStringList others;
  for (const DocumentSnapshot& edge : edges.docs()) {
    // An edge without a readable creation time gives an invalid time and is left out.
    if (!inWindow(timeOf(edge.get(FieldPath(QStringLiteral("created_at")))))) continue;
    // A follow edge's id holds no "-" and names no member, so only friendships give a friend.
    const QStringList parts = edge.id().split(QLatin1Char('-'));
    // Takes the first part that is not the admin: with admin a1, the id a1-b2 gives b2. An id
    // without a dash gives itself and drops out below, where no member document is found for it.
    const auto other = std::find_if(parts.begin(), parts.end(),
                                    [&admin](const QString& part) { return part != admin; });
    if (other != parts.end()) others.append(*other);
  }
  QList<models::Person> friends;
  for (const QString& uid : others) {
    DocumentSnapshot member;
    // Caught for each member, so one failed read does not end the whole list.
    try {
      member = co_await store->doc(QStringLiteral("users/") + uid).get();
    } catch (const Error&) {
      continue;  // an id that names no member document
    }
    if (!alive || chain != m_chain) co_return;
    if (!member.exists()) continue;
    const auto person = personOf(member.data());
    if (person && person->isVerified) friends.append(*person);
  }
  m_friends = friends;
  emit changed();
  if (!m_friends.isEmpty()) co_await getAdminFriendsActivities(chain);
}

QCoro::Task<> AdminLogic::getAdminFriendsActivities(int chain) {
  const auto store = m_deps.store;
  QPointer<AdminLogic> alive(this);
  QList<models::Activity> gathered;
  // The loop holds iterators into m_friends across its waits. A newer run can replace that list,
  // so the check must come before the loop moves on.
  for (const models::Person& member : m_friends) {
    const QuerySnapshot found = co_await store->collection(QStringLiteral("activities"))
                                    .whereEqualTo(FieldPath(QStringLiteral("uid")), member.uid)
                                    .get();
    if (!alive || chain != m_chain) co_return;
    QList<models::Activity> theirs;
    // One unreadable activity drops all of that member's activities: of three with the second
    // unreadable, none is added, while other members' stay. getAdminActivities() skips only the
    // unreadable one.
    bool readable = true;
    for (const DocumentSnapshot& doc : found.docs()) {
      const auto activity = activityOf(doc.data());
      if (!activity) {
        readable = false;
        break;
      }
      theirs.append(*activity);
    }
    if (readable) gathered += theirs;
  }
  m_friendsActivities.clear();
  for (const models::Activity& activity : gathered) {
    if (inWindow(activity.createdAt.toQDateTime())) m_friendsActivities.append(activity);
  }
  emit changed();
}

QCoro::Task<> AdminLogic::loadAllUsers() {
  const auto store = m_deps.store;
  if (!store) co_return;
  QPointer<AdminLogic> alive(this);
  const QuerySnapshot everyone = co_await store->collection(QStringLiteral("users")).get();
  if (!alive) co_return;
  QList<models::Person> members;
  for (const DocumentSnapshot& doc : everyone.docs()) {
    const auto person = personOf(doc.data());
    if (!person) co_return;  // one unreadable member leaves the list empty
    // allUserEntries() takes the first photo of each member, so members without photos must stay
    // out.
    if (!person->photos.isEmpty()) members.append(*person);
  }
  // The most recently online first; members never seen online last.
  std::stable_sort(members.begin(), members.end(),
                   [](const models::Person& a, const models::Person& b) {
                     // A missing time counts as 0, which sorts last in descending order; equal
                     // times keep the order of the query.
                     const qint64 left = a.onlinedAt ? a.onlinedAt->microsSinceEpoch() : 0;
                     const qint64 right = b.onlinedAt ? b.onlinedAt->microsSinceEpoch() : 0;
                     return left > right;
                   });
  m_allUsers = members;
  emit allUsersChanged();
}

QVariantList AdminLogic::adminEntries() const {
  QVariantList entries;
  for (const models::Person& admin : m_admins) {
    entries.append(QVariantMap{{QStringLiteral("uid"), admin.uid},
                               {QStringLiteral("username"), admin.username},
                               {QStringLiteral("photoUrl"), admin.photoUrl()}});
  }
  return entries;
}

QStringList AdminLogic::activityNames() const {
  QStringList names;
  for (const models::Activity& activity : m_activities) names.append(activity.name);
  return names;
}

QStringList AdminLogic::friendNames() const {
  QStringList names;
  for (const models::Person& member : m_friends) names.append(member.username);
  return names;
}

QStringList AdminLogic::friendsActivityNames() const {
  QStringList names;
  for (const models::Activity& activity : m_friendsActivities) names.append(activity.name);
  return names;
}

QVariantList AdminLogic::allUserEntries() const {
  QVariantList entries;
  for (const models::Person& member : m_allUsers) {
    entries.append(QVariantMap{{QStringLiteral("uid"), member.uid},
                               {QStringLiteral("username"), member.username},
                               {QStringLiteral("photo"), member.photos.first()}});
  }
  return entries;
}

void AdminLogic::selectAdmin(const QString& uid) {
  if (uid == m_adminUid) return;
  m_adminUid = uid;
  emit changed();
  // The new number is taken here because this run starts past getAdminList(), which takes one for
  // the other runs; the admin list stays as it is.
  spawnStep(getAdminActivities(++m_chain), "AdminLogic.getAdminActivities");
}

void AdminLogic::pickStart(const QDate& date) {
  if (!date.isValid()) return;
  m_startTime = date.startOfDay();
  // The lists hold only what passed the old window, so a new bound needs a fresh read rather than
  // a new filter.
  spawnStep(getAdminList(), "AdminLogic.getAdminList");
}

void AdminLogic::pickEnd(const QDate& date) {
  if (!date.isValid()) return;
  // With the exclusive comparison, the window ends as the picked day begins: for 10 March, 9 March
  // 23:59 is in and 10 March is out.
  m_endTime = date.startOfDay();
  spawnStep(getAdminList(), "AdminLogic.getAdminList");
}

void AdminLogic::openPicker(bool start) {
  const QDate first(2024, 1, 1);
  const QDate last(2025, 1, 1);
  const auto dateMap = [](const QDate& date) {
    return QVariantMap{{QStringLiteral("year"), date.year()},
                       {QStringLiteral("month"), date.month()},
                       {QStringLiteral("day"), date.day()}};
  };
  // Clamped below to the picker's range: a bound of 3 March 2025 opens the picker at 1 January
  // 2025.
  const QDate bound = (start ? m_startTime : m_endTime).date();
  // The sheet can stay open longer than this object lives, so the coroutine holds a QPointer and
  // takes its arguments by value.
  spawn(
      [](QPointer<AdminLogic> logic, bool start, SheetRequest request)
          -> QCoro::Task<> {
        const QVariant picked = co_await OverlayService::instance().showSheet(std::move(request));
        if (!logic || !picked.isValid()) co_return;
        const QVariantMap date = picked.toMap();
        // A missing part reads as 0, which makes the date invalid; pickStart() and pickEnd()
        // ignore such a date.
        const QDate day(date.value(QStringLiteral("year")).toInt(),
                        date.value(QStringLiteral("month")).toInt(),
                        date.value(QStringLiteral("day")).toInt());
        if (start) {
          logic->pickStart(day);
        } else {
          logic->pickEnd(day);
        }
      }(this, start,
          {.source = appModuleUrl(QStringLiteral("components/DatePickerSheet.qml")),
           .properties = {{QStringLiteral("firstDate"), dateMap(first)},
                          {QStringLiteral("lastDate"), dateMap(last)},
                          {QStringLiteral("initialDate"), dateMap(std::clamp(bound, first, last))}},
           .maxHeightRatio = 0.8}),
      QStringLiteral("AdminLogic.openPicker"));
}

void AdminLogic::openAllUsers() {
  spawnStep(loadAllUsers(), "AdminLogic.loadAllUsers");
}

void AdminLogic::openMember(const QString& uid) {
  Navigator* navigator = registeredNavigator();
  if (!navigator || uid.isEmpty()) return;
  navigator->push(UserInfoRoute(uid, QStringLiteral("none"), true, false));
}

}  // namespace mrv
