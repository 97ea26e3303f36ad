#pragma once

#include <memory>

#include "app/pages/router/route_guard.h"

namespace mrv {

class GuardSession;

// Keeps visitors without an authentication user out of member pages.
class LoggedInGuard : public RouteGuard {
 public:
  explicit LoggedInGuard(std::shared_ptr<GuardSession> session) : m_session(std::move(session)) {}
  QString name() const override { return QStringLiteral("LoggedInGuard"); }
  void onNavigation(NavigationResolver& resolver) const override;

 private:
  std::shared_ptr<GuardSession> m_session;
};

}  // namespace mrv
