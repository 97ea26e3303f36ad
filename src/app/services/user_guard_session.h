#pragma once

#include <functional>

#include "app/pages/guards/guard_session.h"

namespace mrv {

class UserService;

// What the route guards read of the signed-in member, answered by the member service. The router
// is made before the member service, so the service is looked up at each question, not kept.
class UserGuardSession final : public GuardSession {
 public:
  using Locator = std::function<UserService*()>;

  // By default the member service registered in the service registry.
  explicit UserGuardSession(Locator locate = {});

  std::optional<SignedInUser> authUser() const override;
  std::optional<models::Person> currentMember() const override;
  bool profileReadyHint() const override;
  QCoro::Task<> ensureSignedOutIfZombie() override;

 private:
  Locator m_locate;
};

}  // namespace mrv
