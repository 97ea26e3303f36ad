#pragma once

#include <QString>
#include <optional>

#include "app/navigation/guard_session.h"

namespace mrv {

// Where a member's onboarding stands before the root screen may open.
enum class ProfileGate {
  Landing,
  Register,
  EmailVerification,
  AllowWhileLoading,
  BasicInformation,
  UploadPhoto,
  Ready
};

// "ProfileGate.landing", "ProfileGate.register", ...
QString toString(ProfileGate gate);

// The first step that is missing, judged on the current values only.
ProfileGate resolveProfileGate(const std::optional<SignedInUser>& authUser,
                               const std::optional<models::Person>& member, bool profileReadyHint);

}  // namespace mrv
