#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>

#include "app/services/background_tasks.h"
#include "engine/alive.h"
#include "engine/service_registry.h"
#include "engine/subscription.h"

namespace mrv::platform {
class PushClient;
}
namespace mrv::platform::notifications {
class LocalNotifications;
}

namespace mrv {

class UserService;
struct MemberSignedIn;
struct MemberSigningOut;

// Binds this device to the signed-in member for pushes: at sign-in it stores the device's push
// token in the member's secrets (and again at each renewal) and listens to the topic of every chat
// room the member is in, following the room list; a sign-out stops that, and the member's own
// logout first drops the device's bindings, while it may still do so, and clears the notifications
// it shows. Without a push client (a host without push messaging) there is nothing to bind.
class PushBindingService : public Service {
 public:
  PushBindingService(
      UserService& session, std::shared_ptr<platform::PushClient> push,
      std::shared_ptr<platform::notifications::LocalNotifications> notifications = {});
  ~PushBindingService() override;

  // Tasks started and not awaited (token renewals, topic changes, clean-up); tests wait on them.
  QCoro::Task<> settled() { return m_background.settled(); }

 protected:
  void onClose() override;

 private:
  QCoro::Task<> bind(const MemberSignedIn& event);
  QCoro::Task<> unbind(const MemberSigningOut& event);
  QCoro::Task<> syncPushToken();
  QCoro::Task<> savePushToken(QString token);
  void bindRoomTopics(const QString& uid);
  QCoro::Task<> remoteLogoutCleanup(QString uid);

  UserService& m_session;
  std::shared_ptr<platform::PushClient> m_push;
  std::shared_ptr<platform::notifications::LocalNotifications> m_notifications;
  Subscription m_tokenRefreshSubscription;
  Subscription m_roomsSubscription;
  Subscription m_signedInStep;
  Subscription m_signingOutStep;
  BackgroundTasks m_background;
  AliveFlag m_alive;
};

}  // namespace mrv
