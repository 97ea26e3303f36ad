#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>

namespace mrv::platform::auth {
class Auth;
}

namespace mrv {

// What the account-and-security forms share.
namespace account_forms {

inline constexpr int kMinPasswordLength = 6;

std::shared_ptr<platform::auth::Auth> auth();
// Proves the signed-in account again with its e-mail address and the password typed in the form
// (as typed). Fails with the account service's error ("wrong-password", ...).
QCoro::Task<> reauthenticate(QString password);
// Opens the reset-password sheet for the signed-in member's own address.
void openResetPassword();

}  // namespace account_forms
}  // namespace mrv
