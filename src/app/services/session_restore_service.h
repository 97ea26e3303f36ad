#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "app/navigation/page_route.h"
#include "engine/clock.h"

namespace mrv {

// Lets a signed-in member who comes back land where the last use ended. The record of that use
// lives in the preferences store registered in the service registry and belongs to one auth uid;
// without a store (or, where one is needed, a signed-in member) every operation does nothing and
// gives its neutral value. Static only: the values that are not stored live for the process.
class SessionRestoreService {
 public:
  static constexpr auto kUidKey = "session_restore_uid";
  static constexpr auto kAtKey = "session_restore_at";
  static constexpr auto kTabKey = "session_restore_tab";
  static constexpr auto kRoomIdKey = "session_restore_room_id";
  static constexpr auto kBuildKey = "session_restore_build";
  // Written by the messaging service for a notification to open after start.
  static constexpr auto kPendingNotificationRoomIdKey = "pending_notification_roomId";
  static constexpr auto kPendingNotificationIdKey = "pending_notification_id";

  static constexpr Millis kRoomReadLimit{3000};
  static constexpr Millis kLaunchDetailsLimit{1000};

  // Whether a tapped local notification launched this run. The local-notification service
  // answers it; until one is installed, nothing did.
  using LaunchedByNotification = std::function<QCoro::Task<bool>()>;

  SessionRestoreService() = delete;

  // Record operations. Their writes are neither awaited nor reported: a lost record only costs
  // the splash once.
  static void markBackgrounded();
  static void recordTab(int index);
  static void recordRoomOpened(const QString& roomId);
  static void recordRoomClosed(const std::optional<QString>& roomId);
  // Forgets the record; the build number stays, so that the build check still works.
  static QCoro::Task<> clear();
  // Called once at start-up: a different build than the one that wrote the record clears it.
  static QCoro::Task<> prepareForLaunch(QString buildNumber);

  // A record of the signed-in member exists, of any age.
  static bool canSkipSplash();
  // The stack that replaces the splash: [RootRoute] or [RootRoute, ChatRoomRoute]. Never fails.
  static QCoro::Task<QList<PageRoute>> buildColdStartStack();

  // Set when a link or notification asked for a particular screen in this run; never cleared.
  static bool externalLaunchIntent();
  static void setExternalLaunchIntent();
  // The saved tab for the root screen, which applies it once.
  static std::optional<int> pendingRestoreTab();
  static std::optional<int> takePendingRestoreTab();

  static void setLaunchedByNotification(LaunchedByNotification query);
  // Back to the values a new process starts with (tests share one process).
  static void resetProcessState();
};

}  // namespace mrv
