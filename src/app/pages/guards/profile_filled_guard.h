#pragma once

#include <memory>

#include "app/pages/router/route_guard.h"

namespace mrv {

class GuardSession;

// Walks a member through registration and onboarding before the page opens.
class ProfileFilledGuard : public RouteGuard {
 public:
  explicit ProfileFilledGuard(std::shared_ptr<GuardSession> session)
      : m_session(std::move(session)) {}
  QString name() const override { return QStringLiteral("ProfileFilledGuard"); }
  void onNavigation(NavigationResolver& resolver) const override;

 private:
  std::shared_ptr<GuardSession> m_session;
};

}  // namespace mrv
