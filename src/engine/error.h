#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace mrv {

// The one error type of the system: a short machine code that callers classify by
// ("not-found", "permission-denied", "unimplemented", ...) and a message for people and logs.
class Error : public std::exception {
 public:
  Error(QString code, QString message);

  const QString& code() const { return m_code; }
  const QString& message() const { return m_message; }
  const char* what() const noexcept override { return m_what.constData(); }

 private:
  QString m_code;
  QString m_message;
  QByteArray m_what;
};

// The one vocabulary of error codes. They are the codes the hosted services answer with, which
// callers classify failures by, so each code text is written here once and every layer throws
// and compares these names; a new code is added here, in the group of the service that answers
// with it.
namespace errc {
// Shared by the document store, the callable functions, the file storage and the engine.
inline constexpr auto kUnimplemented = "unimplemented";
inline constexpr auto kDeadlineExceeded = "deadline-exceeded";
inline constexpr auto kNotFound = "not-found";
inline constexpr auto kAlreadyExists = "already-exists";
inline constexpr auto kPermissionDenied = "permission-denied";
inline constexpr auto kInvalidArgument = "invalid-argument";
inline constexpr auto kFailedPrecondition = "failed-precondition";
inline constexpr auto kAborted = "aborted";
inline constexpr auto kUnavailable = "unavailable";
inline constexpr auto kUnauthenticated = "unauthenticated";
inline constexpr auto kInternal = "internal";
inline constexpr auto kUnknown = "unknown";
inline constexpr auto kCancelled = "cancelled";
inline constexpr auto kResourceExhausted = "resource-exhausted";
inline constexpr auto kOutOfRange = "out-of-range";
inline constexpr auto kDataLoss = "data-loss";

// File storage.
inline constexpr auto kObjectNotFound = "object-not-found";
inline constexpr auto kUnauthorized = "unauthorized";
inline constexpr auto kRetryLimitExceeded = "retry-limit-exceeded";
inline constexpr auto kInvalidUrl = "invalid-url";

// The account service.
inline constexpr auto kInvalidEmail = "invalid-email";
inline constexpr auto kWeakPassword = "weak-password";
inline constexpr auto kEmailAlreadyInUse = "email-already-in-use";
inline constexpr auto kUserNotFound = "user-not-found";
inline constexpr auto kUserDisabled = "user-disabled";
inline constexpr auto kWrongPassword = "wrong-password";
inline constexpr auto kInvalidCredential = "invalid-credential";
inline constexpr auto kUserMismatch = "user-mismatch";
inline constexpr auto kRequiresRecentLogin = "requires-recent-login";
inline constexpr auto kNoCurrentUser = "no-current-user";
inline constexpr auto kInvalidPhoneNumber = "invalid-phone-number";
inline constexpr auto kInvalidVerificationCode = "invalid-verification-code";
inline constexpr auto kInvalidVerificationId = "invalid-verification-id";
inline constexpr auto kSessionExpired = "session-expired";
inline constexpr auto kTooManyRequests = "too-many-requests";
inline constexpr auto kCredentialAlreadyInUse = "credential-already-in-use";
inline constexpr auto kPhoneNumberAlreadyExists = "phone-number-already-exists";
inline constexpr auto kProviderAlreadyLinked = "provider-already-linked";
inline constexpr auto kNoSuchProvider = "no-such-provider";
inline constexpr auto kAccountExistsWithDifferentCredential =
    "account-exists-with-different-credential";
inline constexpr auto kOperationNotAllowed = "operation-not-allowed";
inline constexpr auto kMissingOrInvalidNonce = "missing-or-invalid-nonce";
inline constexpr auto kInvalidActionCode = "invalid-action-code";
inline constexpr auto kExpiredActionCode = "expired-action-code";
inline constexpr auto kUserTokenExpired = "user-token-expired";
inline constexpr auto kInvalidUserToken = "invalid-user-token";
// An outside service (an identity provider, its keys) could not be reached.
inline constexpr auto kNetworkRequestFailed = "network-request-failed";

// Reading a stored document as a record: a required key absent or null or a value of the wrong
// type, a name that is not one of an enumeration's values, a date text that does not parse.
inline constexpr auto kTypeError = "type-error";
inline constexpr auto kArgumentError = "argument-error";
inline constexpr auto kFormatError = "format-error";
}  // namespace errc

// Thrown by a lookup of a platform interface that no plug-in provides.
Error notImplemented();

// Thrown by withTimeout when the limit passes before the work finishes.
class TimeoutError : public Error {
 public:
  TimeoutError();
};

// The text of any caught exception, for logs and error reports. An exception without a text of
// its own reads as its type name followed by " (empty toString)".
QString describeException(const std::exception_ptr& error);

// A C++ type's name as written in the source ("mrv::UserService"), from its mangled name.
QString readableTypeName(const char* mangled);

}  // namespace mrv
