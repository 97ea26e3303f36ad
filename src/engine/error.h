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

namespace errc {
inline constexpr auto kUnimplemented = "unimplemented";
inline constexpr auto kTimeout = "deadline-exceeded";
inline constexpr auto kNotFound = "not-found";
inline constexpr auto kAlreadyExists = "already-exists";
inline constexpr auto kPermissionDenied = "permission-denied";
inline constexpr auto kInvalidArgument = "invalid-argument";
inline constexpr auto kFailedPrecondition = "failed-precondition";
inline constexpr auto kAborted = "aborted";
inline constexpr auto kUnavailable = "unavailable";
inline constexpr auto kDataLoss = "data-loss";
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
