/*
 * Brings a chat room to the top of the page stack for a call from outside it, and drops calls that
 * repeat or overlap. One process-wide record holds the room being opened now and the last finished
 * opening. A call is first compared with that record, then with the top page, and only then is the
 * stack changed and the room pushed. A repeat, or a room already on top, only moves the open
 * timeline to the message.
 */
#include "app/pages/chat_room/notification_chat_navigator.h"

#include <QDebug>

#include "app/models/room.h"
#include "app/navigation/navigator.h"
#include "app/navigation/routes.h"
#include "app/pages/chat_room/chat_room_logic.h"
#include "app/pages/chat_room/chat_room_timeline.h"
#include "engine/clock.h"

namespace mrv {
namespace {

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

bool isRoomOnTop(const Navigator& router, const QString& roomId) {
  if (router.depth() == 0) return false;
  const PageRoute& top = router.routeAt(router.depth() - 1);
  const auto* args = top.argsAs<ChatRoomRouteArgs>();
  return top.name() == QLatin1String(ChatRoomRoute::kName) && args && args->room.id == roomId;
}

// The open room brings the message to view and marks it; nothing when the room is not open or
// there is no message to show.
void focusOpenRoom(const QString& roomId, const std::optional<QString>& target) {
  if (!target) return;
  try {
    if (ChatRoomLogic* logic = ChatRoomLogic::forRoom(roomId))
      logic->timeline().jumpToMessage(*target, /*flash=*/true, /*rememberOrigin=*/false);
  } catch (const std::exception& e) {
    qDebug().noquote() << QStringLiteral("NotificationChatNavigator.focus %1: %2")
                              .arg(roomId, QString::fromUtf8(e.what()));
  }
}

}  // namespace

void NotificationChatNavigator::reset() {
  last() = {};
}

QCoro::Task<> NotificationChatNavigator::open(Navigator& router, models::Room room,
                                              std::optional<QString> targetMessageId) {
  const QString roomId = room.id.value_or(QString()).trimmed();
  if (roomId.isEmpty()) co_return;
  LastOpening& state = last();
  // Set only while the stack is being changed, so a call for the same room made from inside that
  // change ends here.
  if (state.opening == roomId) co_return;
  std::optional<QString> target;
  if (targetMessageId && !targetMessageId->trimmed().isEmpty()) target = targetMessageId->trimmed();
  const qint64 now = clock().nowMillis();
  // A repeat does not extend the window: after an opening at 10 000 ms, the same call at 12 999
  // only focuses, and one at 13 000 goes on.
  if (state.any && state.roomId == roomId && state.messageId == target &&
      now - state.atMs < kRepeatWindowMs) {
    focusOpenRoom(roomId, target);
    co_return;
  }
  const auto record = [&] { state = {std::nullopt, roomId, target, clock().nowMillis(), true}; };
  if (isRoomOnTop(router, roomId)) {
    record();
    focusOpenRoom(roomId, target);
    co_return;
  }
  state.opening = roomId;
  try {
    // With a chat room in the stack, pages are popped down to the root; with the root but no chat
    // room, the pages above the root stay and the room goes on top of them.
    const QStringList names = router.stackNames();
    if (!names.contains(QLatin1String(RootRoute::kName))) {
      router.replaceAll({RootRoute()});
    } else if (names.contains(QLatin1String(ChatRoomRoute::kName))) {
      while (router.topRouteName() != QLatin1String(RootRoute::kName) && router.pop()) {
      }
    }
    router.push(ChatRoomRoute(std::move(room), target));
    record();
  } catch (const std::exception& e) {
    qDebug().noquote() << QStringLiteral("NotificationChatNavigator.open %1: %2")
                              .arg(roomId, QString::fromUtf8(e.what()));
    // The last finished opening is kept as it was, so the failed one can be tried again at once.
    state.opening.reset();
  }
  co_return;
}

QCoro::Task<> openChatRoomFromOutside(models::Room room, std::optional<QString> messageId) {
  Navigator* navigator = registeredNavigator();
  if (!navigator) co_return;
  auto opening = NotificationChatNavigator::open(*navigator, std::move(room), std::move(messageId));
  co_await std::move(opening);
}

}  // namespace mrv
