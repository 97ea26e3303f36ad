/*
 * Finds the onboarding step a member still lacks and names the gates as text. The checks run in a
 * fixed order, account before profile, and the first one that fails decides.
 */
#include "app/pages/guards/profile_gate.h"

namespace mrv {

QString toString(ProfileGate gate) {
  switch (gate) {
    case ProfileGate::Landing:
      return QStringLiteral("ProfileGate.landing");
    case ProfileGate::Register:
      return QStringLiteral("ProfileGate.register");
    case ProfileGate::EmailVerification:
      return QStringLiteral("ProfileGate.emailVerification");
    case ProfileGate::AllowWhileLoading:
      return QStringLiteral("ProfileGate.allowWhileLoading");
    case ProfileGate::BasicInformation:
      return QStringLiteral("ProfileGate.basicInformation");
    case ProfileGate::UploadPhoto:
      return QStringLiteral("ProfileGate.uploadPhoto");
    case ProfileGate::Ready:
      return QStringLiteral("ProfileGate.ready");
  }
  // The switch has no default, so a compiler can warn about a gate without a name; only a value
  // outside the enum gets here.
  return {};
}

ProfileGate resolveProfileGate(const std::optional<SignedInUser>& authUser,
                               const std::optional<models::Person>& member, bool profileReadyHint) {
  if (!authUser) return ProfileGate::Landing;
  // Without an address there is nothing to verify, so this comes before the emailVerified test.
  if (!authUser->email || authUser->email->isEmpty()) return ProfileGate::Register;
  if (!authUser->emailVerified) return ProfileGate::EmailVerification;
  // A record still on its way: the hint from the last run vouches for the profile meanwhile.
  if (!member) return profileReadyHint ? ProfileGate::AllowWhileLoading : ProfileGate::Landing;
  // A username of blanks alone trims to empty and counts as missing.
  if (member->username.trimmed().isEmpty()) return ProfileGate::BasicInformation;
  return member->hasCompletedPhotoOnboarding() ? ProfileGate::Ready : ProfileGate::UploadPhoto;
}

}  // namespace mrv
