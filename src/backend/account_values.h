#pragma once

#include <QString>

#include "engine/error.h"

// What the account service's files share: the forms of the e-mail links, and the checks of the
// addresses, numbers and passwords a member gives.
namespace mrv::backend::account_values {

inline constexpr auto kModeVerifyEmail = "verifyEmail";
inline constexpr auto kModeChangeEmail = "verifyAndChangeEmail";
inline constexpr auto kModeResetPassword = "resetPassword";
inline constexpr qint64 kHourMillis = 60 * 60 * 1000;

Error fail(const char* errorCode, const QString& message);
qint64 millis(qint64 micros);
// Addresses compare without regard to case, as mail systems treat them.
QString normalEmail(const QString& email);
void checkEmail(const QString& email);
void checkNewPassword(const QString& password);
void checkPhone(const QString& phone);
// The link of an e-mail that carries an action code.
QString actionLink(const QString& mode, const QString& actionCode, const QString& language);

}  // namespace mrv::backend::account_values
