#include "app/pages/guards/guest_guard.h"

#include "app/navigation/guard_session.h"
#include "app/navigation/routes.h"
#include "engine/async.h"

namespace mrv {

void GuestGuard::onNavigation(NavigationResolver& resolver) const {
  if (!m_session->authUser()) {
    resolver.next();
    return;
  }
  if (m_session->currentMember() || m_session->profileReadyHint()) {
    resolver.redirect(RootRoute(), RedirectMode::Replace);
    return;
  }
  // An authentication user whose member record never came: a leftover of an interrupted sign-up
  // or a deleted account. The sign-in page opens while it is signed out.
  spawn(m_session->ensureSignedOutIfZombie(), QStringLiteral("ensureSignedOutIfZombie"));
  resolver.next();
}

}  // namespace mrv
