/*
 * Lets a navigation go on while the session has an authentication user, and otherwise pushes the
 * landing page.
 */
#include "app/pages/guards/logged_in_guard.h"

#include "app/navigation/guard_session.h"
#include "app/navigation/routes.h"

namespace mrv {

void LoggedInGuard::onNavigation(NavigationResolver& resolver) const {
  if (!m_session->authUser()) {
    resolver.redirect(LandingRoute(), RedirectMode::Push);
    return;
  }
  resolver.next();
}

}  // namespace mrv
