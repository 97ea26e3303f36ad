/*
 * Opens a chat room page for a notification, making sure that repeated requests don't stack the
 * same page twice. One process-wide record holds the room being opened and the last completed
 * opening, and open checks it before touching the router. It then arranges the stack so that the
 * root page is present and no earlier chat room remains, and pushes the new page.
 */
#include "app/services/notifications/notification_chat_navigator.h"

#include <QDebug>

#include "app/models/room.h"
#include "app/navigation/routes.h"
#include "app/pages/router/marovine_router.h"
#include "engine/clock.h"

namespace mrv {
namespace {

// While opening is set, a push for that room is under way; the other fields describe the last
// completed opening and mean nothing until any is true.
struct LastOpening {
  std::optional<QString> opening;
  QString roomId;
  std::optional<QString> messageId;
  qint64 atMs = 0;
  bool any = false;
};

LastOpening& last() {
  static LastOpening state;
  return state;
}

// The depth check must come first, since an empty stack has no route at depth - 1.
bool isRoomOnTop(const MarovineRouter& router, const QString& roomId) {
  if (router.depth() == 0) return false;
  const PageRoute& top = router.routeAt(router.depth() - 1);
  const auto* args = top.argsAs<ChatRoomRouteArgs>();
  return top.name() == QLatin1String(ChatRoomRoute::kName) && args && args->room.id == roomId;
}

}  // namespace

void NotificationChatNavigator::reset() {
  last() = {};
}

QCoro::Task<> NotificationChatNavigator::open(MarovineRouter& router, models::Room room,
                                              std::optional<QString> targetMessageId) {
  const QString roomId = room.id.value_or(QString()).trimmed();
  if (roomId.isEmpty()) co_return;
  LastOpening& state = last();
  if (state.opening == roomId) co_return;
  std::optional<QString> target;
  // A blank message id counts as none, so it compares equal to a missing one in the repeat check
  // below.
  if (targetMessageId && !targetMessageId->trimmed().isEmpty()) target = targetMessageId->trimmed();
  const qint64 now = clock().nowMillis();
  // A repeat must match both room and target, so another message in the same room still opens.
  // Dropped repeats don't renew atMs.
  if (state.any && state.roomId == roomId && state.messageId == target &&
      now - state.atMs < kRepeatWindowMs)
    co_return;
  const auto record = [&] { state = {std::nullopt, roomId, target, clock().nowMillis(), true}; };
  if (isRoomOnTop(router, roomId)) {
    record();
    co_return;
  }
  state.opening = roomId;
  try {
    const QStringList names = router.stackNames();
    if (!names.contains(QLatin1String(RootRoute::kName))) {
      // Without a root page, going back from the chat would have nowhere to land.
      router.replaceAll({RootRoute()});
    } else if (names.contains(QLatin1String(ChatRoomRoute::kName))) {
      // Removes the old chat and whatever lies above the root: root, list, chat becomes root. A
      // refused pop ends the loop.
      while (router.topRouteName() != QLatin1String(RootRoute::kName) && router.pop()) {
      }
    }
    // The target is copied, not moved, because record still reads it afterwards.
    router.push(ChatRoomRoute(std::move(room), target));
    record();
  } catch (const std::exception& e) {
    qDebug().noquote() << QStringLiteral("NotificationChatNavigator.open %1: %2")
                              .arg(roomId, QString::fromUtf8(e.what()));
    // Lets the same room be tried again at once, as a failed opening is not recorded either.
    state.opening.reset();
  }
  co_return;
}

}  // namespace mrv
