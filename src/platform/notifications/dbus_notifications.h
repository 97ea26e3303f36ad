#pragma once

#include <QHash>
#include <QObject>
#include <memory>

#include "platform/notifications/local_notifications.h"

class QDBusConnection;

namespace mrv::platform::notifications {

// Notifications through the freedesktop notification service (org.freedesktop.Notifications) on
// the session bus, or the bus at `busAddress` when one is given. The app's ids map to the server's
// ids of this run, so a notification with a known id replaces the one shown before. A text-input
// action is offered as the server's inline reply ("inline-reply", answered by NotificationReplied)
// when the server lists "inline-reply" among its capabilities, and is left out otherwise.
class DBusNotifications final : public QObject, public LocalNotifications {
  Q_OBJECT
 public:
  static constexpr auto kService = "org.freedesktop.Notifications";
  static constexpr auto kPath = "/org/freedesktop/Notifications";
  static constexpr auto kReplyAction = "inline-reply";
  static constexpr auto kClickAction = "default";

  explicit DBusNotifications(const QString& busAddress = {},
                             QString appName = QStringLiteral("Marovine"));
  ~DBusNotifications() override;

  QCoro::Task<> show(LocalNotification notification) override;
  QCoro::Task<> cancel(int id) override;
  QCoro::Task<> cancelAll() override;
  Subscription onResponse(std::function<void(const NotificationResponse&)> listener) override;

 private slots:
  void onActionInvoked(uint serverId, const QString& actionKey);
  void onReplied(uint serverId, const QString& text);
  void onClosed(uint serverId, uint reason);

 private:
  struct Shown {
    uint serverId = 0;
    QString payload;
    QString replyAction;
  };
  QCoro::Task<bool> supportsInlineReply();
  void respond(uint serverId, const QString& actionId, const QString& input);
  int appIdOf(uint serverId) const;

  std::unique_ptr<QDBusConnection> m_bus;
  QString m_appName;
  std::optional<bool> m_inlineReply;
  QHash<int, Shown> m_shown;
  QHash<int, std::function<void(const NotificationResponse&)>> m_listeners;
  int m_nextListener = 0;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv::platform::notifications
