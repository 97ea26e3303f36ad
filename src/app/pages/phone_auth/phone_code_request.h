#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

namespace mrv {

class Error;

// The texts of a refused phone verification, by the service's error code.
QString phoneVerificationFailureText(const Error& error);
// The text for a request that could not be started at all.
QString phoneRequestFailureText(const QString& errorText);

// Asks the account service for an SMS code to `e164` (with the resend token of an earlier code,
// or none), as the phone page and the code page both do. The loading overlay `loading` is
// dismissed by whichever outcome ends the wait; a refusal or a request that could not start is
// shown as an error notice. `codeSent` receives the new verification id and resend token. A
// platform that confirms the number by itself signs the member in and goes to the root route.
QCoro::Task<> requestPhoneCode(QString e164, QString resendToken, int loading,
                               std::function<void(const QString&, const QString&)> codeSent);

}  // namespace mrv
