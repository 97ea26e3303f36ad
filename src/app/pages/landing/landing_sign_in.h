#pragma once

#include <QString>

namespace mrv {

class Error;

// The outside providers of the landing page's buttons.
enum class LandingProvider { Google, Apple, Facebook, Telegram };

// What a failed sign-in toasts. `fromAuth` tells an answer of the account service (its codes) from
// any other failure on the way (the browser trip, the provider's endpoints).
QString landingFailureText(LandingProvider provider, const Error& error, bool fromAuth);
// The toast of a provider that this installation does not offer (no settings).
QString landingNotEnabledText(LandingProvider provider);

}  // namespace mrv
