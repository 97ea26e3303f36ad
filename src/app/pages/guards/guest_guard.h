#pragma once

#include <memory>

#include "app/pages/router/route_guard.h"

namespace mrv {

class GuardSession;

// Keeps signed-in members out of the sign-in pages.
class GuestGuard : public RouteGuard {
 public:
  explicit GuestGuard(std::shared_ptr<GuardSession> session) : m_session(std::move(session)) {}
  QString name() const override { return QStringLiteral("GuestGuard"); }
  void onNavigation(NavigationResolver& resolver) const override;

 private:
  std::shared_ptr<GuardSession> m_session;
};

}  // namespace mrv
