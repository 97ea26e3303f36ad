#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include <memory>

#include "app/navigation/page_route.h"
#include "engine/clock.h"

namespace mrv::platform {
class Preferences;
namespace auth {
class Auth;
}
}  // namespace mrv::platform

namespace mrv {

class ServiceRegistry;

// Lets a signed-in member who comes back land where the last use ended. The record of that use
// lives in the preferences store registered in the service registry and belongs to one auth uid;
// without a store (or, where one is needed, a signed-in member) every operation does nothing and
// gives its neutral value. One instance for the run, registered as soon as the preferences are;
// the values that are not stored live as long as it.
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

  // The preferences store is looked up in `registry` at each use, never kept: it may be
  // unregistered while a read is outstanding. Without `auth`, the host's account service.
  explicit SessionRestoreService(ServiceRegistry& registry,
                                 std::shared_ptr<platform::auth::Auth> auth = {});
  ~SessionRestoreService();

  // Record operations. Their writes are neither awaited nor reported: a lost record only costs
  // the splash once.
  void markBackgrounded();
  void recordTab(int index);
  void recordRoomOpened(const QString& roomId);
  void recordRoomClosed(const std::optional<QString>& roomId);
  // Forgets the record; the build number stays, so that the build check still works.
  QCoro::Task<> clear();
  // Called once at start-up: a different build than the one that wrote the record clears it.
  QCoro::Task<> prepareForLaunch(QString buildNumber);

  // A record of the signed-in member exists, of any age.
  bool canSkipSplash() const;
  // The stack that replaces the splash: [RootRoute] or [RootRoute, ChatRoomRoute]. Never fails.
  QCoro::Task<QList<PageRoute>> buildColdStartStack();

  // Set when a link or notification asked for a particular screen in this run; never cleared.
  bool externalLaunchIntent() const { return m_externalLaunchIntent; }
  void setExternalLaunchIntent();
  // The saved tab for the root screen, which applies it once.
  std::optional<int> pendingRestoreTab() const { return m_pendingRestoreTab; }
  std::optional<int> takePendingRestoreTab();

  void setLaunchedByNotification(LaunchedByNotification query);

 private:
  platform::Preferences* prefs() const;
  std::optional<QString> authUid() const;
  // Negative when the device clock went back; there is no maximum age.
  std::optional<Millis> sinceLastSeen(const platform::Preferences& store) const;

  ServiceRegistry& m_registry;
  std::shared_ptr<platform::auth::Auth> m_auth;
  bool m_externalLaunchIntent = false;
  std::optional<int> m_pendingRestoreTab;
  LaunchedByNotification m_launchedByNotification;
};

}  // namespace mrv
