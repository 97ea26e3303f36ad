#pragma once

#include "app/navigation/guard_session.h"

namespace mrv {

class ServiceRegistry;

// What the route guards read of the signed-in member, answered by the member session and the
// launch hints of a service registry. The router is made before the member session, so the
// services are looked up at each question, not kept.
class UserGuardSession final : public GuardSession {
 public:
  explicit UserGuardSession(ServiceRegistry& registry);

  std::optional<SignedInUser> authUser() const override;
  std::optional<models::Person> currentMember() const override;
  bool profileReadyHint() const override;
  QCoro::Task<> ensureSignedOutIfZombie() override;

 private:
  ServiceRegistry& m_registry;
};

}  // namespace mrv
