/*
 * Opens the route only for a signed-in user whose loaded member record has a staff role.
 */
#include "app/pages/guards/staff_guard.h"

#include "app/navigation/guard_session.h"

namespace mrv {

// Works by exclusion, so a role added to the enum counts as staff.
bool StaffGuard::isStaff(models::InternalRole role) {
  return role != models::InternalRole::user && role != models::InternalRole::investor;
}

void StaffGuard::onNavigation(NavigationResolver& resolver) const {
  const std::optional<models::Person> member = m_session->currentMember();
  if (m_session->authUser() && member && isStaff(member->internalRole)) resolver.next();
}

}  // namespace mrv
