/*
 * Shows notifications over D-Bus and turns the server's signals back into answers for the app.
 * show() sends Notify and records the server's id, payload and reply action under the app's id;
 * the signal slots search that record by server id, and respond() calls the listeners. Method
 * calls are awaited through answerOf(), so the object may be destroyed while one is pending.
 * Coroutines that touch members after a wait therefore check m_alive first.
 */
#include "platform/notifications/dbus_notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QUuid>
#include <QVariantMap>

#include "engine/completer.h"
#include "engine/error.h"

namespace mrv::platform::notifications {
namespace {

constexpr auto kInterface = "org.freedesktop.Notifications";
// The notification service's urgency hint: 1 normal, 2 critical.
constexpr uchar kNormalUrgency = 1;
constexpr uchar kCriticalUrgency = 2;

QDBusMessage methodCall(const char* method) {
  return QDBusMessage::createMethodCall(QString::fromLatin1(DBusNotifications::kService),
                                        QString::fromLatin1(DBusNotifications::kPath),
                                        QString::fromLatin1(kInterface),
                                        QString::fromLatin1(method));
}

// Waits for a call's answer without blocking the event loop (the server may live on it).
QCoro::Task<QDBusMessage> answerOf(QDBusConnection bus, QDBusMessage call) {
  // The bus and the call are parameters by value, so they live in the coroutine frame across the
  // wait. The watcher has no parent and deletes itself after passing on the reply.
  Completer<QDBusMessage> done;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [done](QDBusPendingCallWatcher* self) mutable {
                     done.complete(self->reply());
                     self->deleteLater();
                   });
  const QDBusMessage reply = co_await done.task();
  if (reply.type() == QDBusMessage::ErrorMessage)
    throw Error(errc::kUnavailable, QStringLiteral("notification service: %1: %2")
                                        .arg(reply.errorName(), reply.errorMessage()));
  co_return reply;
}

}  // namespace

static QDBusConnection busAt(const QString& address) {
  if (address.isEmpty()) return QDBusConnection::sessionBus();
  // Qt keeps connections by name, so a fresh name gives each instance its own and closing one
  // leaves the others open.
  return QDBusConnection::connectToBus(
      address, QStringLiteral("marovine-notifications-") + QUuid::createUuid().toString());
}

DBusNotifications::DBusNotifications(const QString& busAddress, QString appName)
    : m_bus(std::make_unique<QDBusConnection>(busAt(busAddress))), m_appName(std::move(appName)) {
  const QString service = QString::fromLatin1(kService);
  const QString path = QString::fromLatin1(kPath);
  const QString interface = QString::fromLatin1(kInterface);
  // Qt matches these slots by their text and argument types, so a changed slot signature must be
  // changed here too, or the signal no longer arrives.
  m_bus->connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                 SLOT(onActionInvoked(uint, QString)));
  m_bus->connect(service, path, interface, QStringLiteral("NotificationReplied"), this,
                 SLOT(onReplied(uint, QString)));
  m_bus->connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                 SLOT(onClosed(uint, uint)));
}

DBusNotifications::~DBusNotifications() {
  *m_alive = false;
  // The name is read while the connection object still exists and is needed to close it
  // afterwards. The session bus connection is shared by the whole process and stays open.
  const QString name = m_bus->name();
  m_bus.reset();
  if (name != QDBusConnection::sessionBus().name()) QDBusConnection::disconnectFromBus(name);
}

QCoro::Task<bool> DBusNotifications::supportsInlineReply() {
  if (m_inlineReply) co_return *m_inlineReply;
  const std::weak_ptr<bool> alive = m_alive;
  bool supported = false;
  try {
    auto asking = answerOf(*m_bus, methodCall("GetCapabilities"));
    const QDBusMessage reply = co_await std::move(asking);
    supported = !reply.arguments().isEmpty() &&
                reply.arguments().front().toStringList().contains(QLatin1String(kReplyAction));
  } catch (const Error&) {
    co_return false;  // asked again next time: the server may only be starting
  }
  // The answer is kept only when the server gave one and this object still exists; the local value
  // can be returned either way.
  if (alive.lock()) m_inlineReply = supported;
  co_return supported;
}

QCoro::Task<> DBusNotifications::show(LocalNotification notification) {
  const std::weak_ptr<bool> alive = m_alive;
  auto asking = supportsInlineReply();
  const bool inlineReply = co_await std::move(asking);
  if (!alive.lock()) co_return;

  // The list is flat, a key followed by its label. A reply labelled "Reply" and a button "mute"
  // labelled "Mute" give: default, empty, inline-reply, Reply, mute, Mute.
  QStringList actions{QString::fromLatin1(kClickAction), QString()};
  QVariantMap hints;
  QString replyAction;
  for (const NotificationAction& action : notification.actions) {
    if (action.textInput) {
      if (!inlineReply) continue;
      // The server knows the reply only by its fixed key, so the app's own id is remembered for
      // onReplied().
      replyAction = action.id;
      actions << QString::fromLatin1(kReplyAction) << action.label;
      if (!action.inputHint.isEmpty())
        hints.insert(QStringLiteral("x-kde-reply-placeholder-text"), action.inputHint);
      continue;
    }
    actions << action.id << action.label;
  }
  // The urgency hint must go out as a D-Bus byte; a plain int would be sent as a 32-bit integer.
  hints.insert(QStringLiteral("urgency"),
               QVariant::fromValue<uchar>(notification.urgent ? kCriticalUrgency : kNormalUrgency));
  if (notification.resident) hints.insert(QStringLiteral("resident"), true);
  if (!notification.iconPath.isEmpty())
    hints.insert(QStringLiteral("image-path"), notification.iconPath);
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("marovine"));

  // An unknown id gives a default entry with server id 0, which asks for a new notification. If
  // app id 7 was shown as server id 41, showing 7 again sends 41 and replaces it.
  const uint replaces = m_shown.value(notification.id).serverId;
  QDBusMessage call = methodCall("Notify");
  call << m_appName << replaces << notification.iconPath << notification.title << notification.body
       << actions << hints << qint32(-1);
  auto sending = answerOf(*m_bus, call);
  const QDBusMessage reply = co_await std::move(sending);
  if (!alive.lock()) co_return;
  const uint serverId = reply.arguments().value(0).toUInt();
  m_shown.insert(notification.id, {serverId, notification.payload, replyAction});
}

QCoro::Task<> DBusNotifications::cancel(int id) {
  const auto shown = m_shown.constFind(id);
  if (shown == m_shown.cend()) co_return;
  QDBusMessage call = methodCall("CloseNotification");
  // The server id is copied into the call before remove() ends the iterator's validity. The entry
  // goes before the wait, so a second cancel or the closing signal finds nothing left to do.
  call << shown->serverId;
  m_shown.remove(id);
  auto closing = answerOf(*m_bus, call);
  co_await std::move(closing);
}

QCoro::Task<> DBusNotifications::cancelAll() {
  // The ids are copied first because cancel() removes entries from m_shown during the loop.
  const QList<int> ids = m_shown.keys();
  for (const int id : ids) {
    auto closing = cancel(id);
    co_await std::move(closing);
  }
}

Subscription DBusNotifications::onResponse(
    std::function<void(const NotificationResponse&)> listener) {
  const int key = m_nextListener++;
  m_listeners.insert(key, std::move(listener));
  return Subscription([this, key, alive = std::weak_ptr<bool>(m_alive)] {
    if (alive.lock()) m_listeners.remove(key);
  });
}

int DBusNotifications::appIdOf(uint serverId) const {
  // Callers take a negative result as unknown, so an app id must be 0 or more for its answers to
  // get through.
  for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it) {
    if (it->serverId == serverId) return it.key();
  }
  return -1;
}

void DBusNotifications::respond(uint serverId, const QString& actionId, const QString& input) {
  const int id = appIdOf(serverId);
  if (id < 0) return;  // another application's, or one this run did not show
  const NotificationResponse response{id, actionId, input, m_shown.value(id).payload};
  // A listener may add or remove listeners while it runs, so the loop goes over a copy.
  const auto listeners = m_listeners;
  for (const auto& listener : listeners) listener(response);
}

void DBusNotifications::onActionInvoked(uint serverId, const QString& actionKey) {
  if (actionKey == QLatin1String(kReplyAction)) return;  // the reply text follows on its own
  respond(serverId, actionKey == QLatin1String(kClickAction) ? QString() : actionKey, QString());
}

void DBusNotifications::onReplied(uint serverId, const QString& text) {
  const int id = appIdOf(serverId);
  if (id < 0) return;
  respond(serverId, m_shown.value(id).replyAction, text);
}

void DBusNotifications::onClosed(uint serverId, uint) {
  // Once the entry is gone, showing the same app id again starts a new notification.
  const int id = appIdOf(serverId);
  if (id >= 0) m_shown.remove(id);
}

}  // namespace mrv::platform::notifications
