#pragma once

#include "engine/clock.h"
#include "engine/service_registry.h"

namespace mrv {

class UserService;

// The presence heartbeat: from registration on, every 30 seconds, stamps `onlined_at` on the
// signed-in member's document (signed out, a beat does nothing).
class PresenceService : public Service {
 public:
  static constexpr Millis kHeartbeatInterval{30000};

  explicit PresenceService(UserService& session);

 protected:
  void onInit() override;
  void onClose() override;

 private:
  UserService& m_session;
  Timer m_heartbeat;
};

}  // namespace mrv
