#pragma once

#include <QCoro/QCoroTask>
#include <memory>

#include "engine/clock.h"

namespace mrv::platform::auth {
class Auth;
}

namespace mrv {

inline constexpr Millis kSignOutLimit{8000};
inline constexpr Millis kAuthSignOutLimit{3000};

// Signs the account service out, trying up to three times (each within kAuthSignOutLimit) while
// a user is still signed in. Failures of a try are logged; it fails only when `auth` does.
QCoro::Task<> signOutWithRetries(std::shared_ptr<platform::auth::Auth> auth);
// The sign-out of a logout: the retries within kSignOutLimit; when they do not end in time the
// rest goes on in the background. Fails as the retries do.
QCoro::Task<> signOutBounded(std::shared_ptr<platform::auth::Auth> auth);
// The sign-out of a forced or failed logout: the retries within kSignOutLimit when asked, and
// when they do not end in time (or are not asked for) one plain sign-out within
// kAuthSignOutLimit. Never fails.
QCoro::Task<> signOutAbsorbingFailures(std::shared_ptr<platform::auth::Auth> auth,
                                       bool retriesFirst);

}  // namespace mrv
