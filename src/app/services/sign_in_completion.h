#pragma once

#include <QCoro/QCoroTask>

namespace mrv {

// Sends the verification e-mail when the signed-in account has an address that is not verified
// yet; a failure is only logged.
QCoro::Task<> sendEmailVerificationIfPending();

// What every sign-in (a sign-in page, the guest's quick sign-up) does once the account is signed
// in: the verification e-mail for an unverified address, the member loaded or created with this
// device's one-device token, and the whole stack replaced by the root route (whose guards lead on
// through onboarding).
QCoro::Task<> completeSignIn(bool isNewUser);

}  // namespace mrv
