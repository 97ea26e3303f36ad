#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace mrv {

class Navigator;
namespace models {
struct Room;
}

// Opens a chat room in answer to something outside it (a notification, a launch), at most once
// for the same room and message within kRepeatWindowMs: the same answer often arrives twice
// (as an opened push and as a clicked notification). The stack becomes the root screen with the
// room on top; a room already on top stays as it is and brings the notified message to view.
class NotificationChatNavigator {
 public:
  static constexpr qint64 kRepeatWindowMs = 3000;

  static QCoro::Task<> open(Navigator& router, models::Room room,
                            std::optional<QString> targetMessageId);
  // Forgets the last opening (tests).
  static void reset();
};

// NotificationChatNavigator::open on the registered router (nothing without one).
QCoro::Task<> openChatRoomFromOutside(models::Room room, std::optional<QString> targetMessageId);

}  // namespace mrv
