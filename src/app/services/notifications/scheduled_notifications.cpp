/*
 * Holds notifications until their moment comes, with a stored copy that survives a restart.
 * schedule puts an entry in m_pending, saves the list and arms a timer; when the timer fires, due
 * removes the entry, saves again and shows it. On start, load refills the map and each entry is
 * armed anew. m_pending is the authority: arm and due do nothing for an id that is no longer in
 * it, and each change to it after loading is followed by save.
 */
#include "app/services/notifications/scheduled_notifications.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "engine/async.h"
#include "engine/plugin_registry.h"
#include "platform/prefs/preferences.h"

namespace mrv {

using platform::notifications::LocalNotification;
using platform::store::DateTime;

// Either plugin may be absent. Without preferences nothing is kept across restarts, and without
// notifications a due entry is removed but not shown.
ScheduledNotificationsDependencies ScheduledNotificationsDependencies::fromApp() {
  auto& plugins = PluginRegistry::instance();
  return {.notifications = plugins.tryGet<platform::notifications::LocalNotifications>(),
          .preferences = plugins.tryGet<platform::Preferences>()};
}

ScheduledNotifications::ScheduledNotifications(ScheduledNotificationsDependencies dependencies)
    : m_deps(std::move(dependencies)) {}

ScheduledNotifications::~ScheduledNotifications() {
  *m_alive = false;
}

void ScheduledNotifications::onInit() {
  load();
  // Works on a copy of the keys because arm can call due at once for a past moment, which erases
  // from m_pending.
  const QList<int> ids = m_pending.keys();
  for (const int id : ids) arm(id);
}

void ScheduledNotifications::onClose() {
  // Only the timers go; the stored entries remain for the next start.
  m_timers.clear();
}

QList<ScheduledNotifications::Pending> ScheduledNotifications::pending() const {
  QList<Pending> out = m_pending.values();
  std::sort(out.begin(), out.end(), [](const Pending& a, const Pending& b) {
    // Equal moments are ordered by id, since QHash gives its values in no dependable order.
    return a.at.microsSinceEpoch() < b.at.microsSinceEpoch() ||
           (a.at.microsSinceEpoch() == b.at.microsSinceEpoch() &&
            a.notification.id < b.notification.id);
  });
  return out;
}

QCoro::Task<> ScheduledNotifications::schedule(LocalNotification notification, DateTime at) {
  const int id = notification.id;
  m_pending.insert(id, Pending{std::move(notification), at.toUtc()});
  save();
  // Must follow the insert, as arm reads the moment from m_pending. It also replaces the timer of
  // an earlier entry with this id.
  arm(id);
  co_return;
}

QCoro::Task<> ScheduledNotifications::cancelAll() {
  m_timers.clear();
  m_pending.clear();
  save();
  if (!m_deps.notifications) co_return;
  auto cancelling = m_deps.notifications->cancelAll();
  co_await std::move(cancelling);
}

void ScheduledNotifications::arm(int id) {
  const auto found = m_pending.constFind(id);
  if (found == m_pending.cend()) return;
  const qint64 wait = found->at.microsSinceEpoch() - clock().nowMicros();
  if (wait <= 0) {
    m_timers.erase(id);
    due(id);
    return;
  }
  const bool longWait = wait > kLongestWaitMicros;
  // Rounds up to whole milliseconds so the timer isn't set short: 1,500 microseconds become 2 ms,
  // not 1. The longest wait is 86,400,000 ms, one day, which fits an int. An entry 60 hours ahead
  // thus waits 24, 24 and then 12 hours.
  const Millis delay{(longWait ? kLongestWaitMicros : wait + 999) / 1000};
  const std::weak_ptr<bool> alive = m_alive;
  m_timers.insert_or_assign(id, clock().singleShot(delay, [this, id, longWait, alive] {
    if (!longWait) {
      due(id);
      return;
    }
    // Set again once this timer's call is over: a timer is not replaced from its own call.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, id, alive] {
          // The service may be destroyed before this queued call runs; the weak pointer expires
          // with it and keeps this from being used.
          if (!alive.expired()) arm(id);
        },
        Qt::QueuedConnection);
  }));
}

// Its time has come (or went by while the app was not running).
void ScheduledNotifications::due(int id) {
  const auto found = m_pending.constFind(id);
  if (found == m_pending.cend()) return;
  const Pending pending = *found;
  // Removed and saved before showing, so a restart does not show it a second time. The copy above
  // is needed because erasing invalidates found.
  m_pending.erase(found);
  save();
  // The limit is one hour, and an entry exactly that late is still shown.
  if (clock().nowMicros() - pending.at.microsSinceEpoch() > kLateLimitMicros) return;
  if (m_deps.notifications)
    spawn(m_deps.notifications->show(pending.notification),
          QStringLiteral("a scheduled notification"));
}

void ScheduledNotifications::load() {
  m_pending.clear();
  if (!m_deps.preferences) return;
  const QString stored =
      m_deps.preferences->getString(QString::fromLatin1(kKey)).value_or(QString());
  // Missing or malformed text parses to an empty array, so the service then starts with nothing
  // pending.
  const QJsonArray items = QJsonDocument::fromJson(stored.toUtf8()).array();
  for (const QJsonValue& item : items) {
    const QJsonObject o = item.toObject();
    if (!o.value(QLatin1String("id")).isDouble() || !o.value(QLatin1String("at")).isString())
      continue;
    LocalNotification n;
    n.id = o.value(QLatin1String("id")).toInt();
    n.title = o.value(QLatin1String("title")).toString();
    n.body = o.value(QLatin1String("body")).toString();
    n.payload = o.value(QLatin1String("payload")).toString();
    // Text that is not a number gives 0, a moment in 1970, which arm finds past and due drops as
    // too late.
    const qint64 at = o.value(QLatin1String("at")).toString().toLongLong();
    m_pending.insert(n.id, Pending{n, DateTime::fromMicros(at, true)});
  }
}

void ScheduledNotifications::save() const {
  if (!m_deps.preferences) return;
  const QString key = QString::fromLatin1(kKey);
  if (m_pending.isEmpty()) {
    // An empty list removes the key instead of storing an empty array.
    m_deps.preferences->remove(key);
    return;
  }
  QJsonArray items;
  for (const Pending& p : pending()) {
    items.append(QJsonObject{{QStringLiteral("id"), p.notification.id},
                             {QStringLiteral("title"), p.notification.title},
                             {QStringLiteral("body"), p.notification.body},
                             {QStringLiteral("payload"), p.notification.payload},
                             {QStringLiteral("at"), QString::number(p.at.microsSinceEpoch())}});
  }
  if (!m_deps.preferences->setString(
          key, QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Compact))))
    qDebug().noquote() << "scheduled notifications could not be kept";
}

}  // namespace mrv
