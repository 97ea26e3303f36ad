#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <map>
#include <memory>

#include "engine/clock.h"
#include "engine/service_registry.h"
#include "platform/notifications/local_notifications.h"
#include "platform/store/date_time.h"

namespace mrv::platform {
class Preferences;
}

namespace mrv {

struct ScheduledNotificationsDependencies {
  std::shared_ptr<platform::notifications::LocalNotifications> notifications;
  // Where the notifications still to come are kept, so they come after a restart too.
  std::shared_ptr<platform::Preferences> preferences;

  static ScheduledNotificationsDependencies fromApp();
};

// Notifications shown at a time to come. The desktop's notification service shows only what is
// due now, so the app keeps what is to come in its preferences and shows each when its time comes,
// in this run or, after a restart, in the next. One that the app was not running for is shown late
// as long as it is less than kLateLimit late, and dropped after that.
class ScheduledNotifications : public Service {
 public:
  static constexpr auto kKey = "scheduled_local_notifications";
  static constexpr qint64 kLateLimitMicros = 3'600'000'000;
  // A timer waits at most this long and is then set again (the clock's timers count in int ms).
  static constexpr qint64 kLongestWaitMicros = 86'400'000'000;

  struct Pending {
    platform::notifications::LocalNotification notification;
    platform::store::DateTime at;
  };

  explicit ScheduledNotifications(ScheduledNotificationsDependencies dependencies);
  ~ScheduledNotifications() override;

  // Shows `notification` at `at` (a moment, whatever the zone it is written in); one with the
  // same id replaces it.
  QCoro::Task<> schedule(platform::notifications::LocalNotification notification,
                         platform::store::DateTime at);
  // Every notification of the app goes: those to come and those shown.
  QCoro::Task<> cancelAll();
  QList<Pending> pending() const;

 protected:
  void onInit() override;
  void onClose() override;

 private:
  void load();
  void save() const;
  void arm(int id);
  void due(int id);

  ScheduledNotificationsDependencies m_deps;
  QHash<int, Pending> m_pending;
  std::map<int, Timer> m_timers;  // Timer moves only
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv
