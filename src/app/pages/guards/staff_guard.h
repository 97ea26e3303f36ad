#pragma once

#include <memory>

#include "app/models/person.h"
#include "app/pages/router/route_guard.h"

namespace mrv {

class GuardSession;

// Lets only staff into the staff dashboard: members whose role is neither `user` nor `investor`.
// The drawer shows the entry by the same test, but hiding it is not what keeps others out.
class StaffGuard : public RouteGuard {
 public:
  explicit StaffGuard(std::shared_ptr<GuardSession> session) : m_session(std::move(session)) {}
  static bool isStaff(models::InternalRole role);
  QString name() const override { return QStringLiteral("StaffGuard"); }
  // A member who is not staff stays where they are: the navigation is held, nothing opens.
  void onNavigation(NavigationResolver& resolver) const override;

 private:
  std::shared_ptr<GuardSession> m_session;
};

}  // namespace mrv
