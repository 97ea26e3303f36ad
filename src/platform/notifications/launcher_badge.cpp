/*
 * Announces the app's launcher count as a broadcast signal on the session bus, without waiting for
 * any answer.
 */
#include "platform/notifications/launcher_badge.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace mrv::platform::notifications {

LauncherBadge::LauncherBadge(QString desktopEntry)
    : m_appUri(QStringLiteral("application://") + desktopEntry) {}

void LauncherBadge::setCount(int count) {
  QDBusMessage update = QDBusMessage::createSignal(
      QString::fromLatin1(kPath), QString::fromLatin1(kInterface), QStringLiteral("Update"));
  // The count goes out as a 64-bit integer, the type the launcher API uses. A count of 3 is shown;
  // 0 or less is sent as not visible.
  const QVariantMap properties{{QStringLiteral("count"), qint64(count)},
                               {QStringLiteral("count-visible"), count > 0}};
  update << m_appUri << properties;
  QDBusConnection::sessionBus().send(update);
}

}  // namespace mrv::platform::notifications
