#pragma once

#include <QString>
#include <exception>
#include <optional>

namespace mrv {

// A caught failure as the error card and its report see it: absent, a cloud error (an mrv::Error,
// with its plug-in name, code and message) or any other error, known by its type name and text.
struct CaughtError {
  // The plug-in name that the system's own service errors carry in reports.
  static constexpr auto kCloudPlugin = "marovine";

  bool present = false;
  bool cloud = false;
  QString plugin;
  QString code;
  std::optional<QString> message;
  QString typeName = QStringLiteral("Null");
  // The error's text form: "[plugin/code] message" for a cloud error, "null" when absent.
  QString text = QStringLiteral("null");

  static CaughtError absent() { return {}; }
  static CaughtError cloudError(QString plugin, QString code, std::optional<QString> message);
  static CaughtError other(QString typeName, QString text);
  // mrv::Error (and its subclasses) is a cloud error; any other exception is known by its dynamic
  // type and what(); a null pointer is an absent error.
  static CaughtError fromException(const std::exception_ptr& error);
};

// The translation key of the error's category: firebaseErrorPermission, firebaseErrorNetwork,
// firebaseErrorAuth or firebaseErrorGeneric.
QString userFacingMessageKey(const CaughtError& error);
// The category's text in the app's current language. Never fails.
QString userFacingMessage(const CaughtError& error);
QString userFacingMessage(const std::exception_ptr& error);

bool errorLooksLikePermissionDenied(const CaughtError& error);
// A cloud error whose code says the caller's sign-in is missing or no longer valid.
bool errorNeedsSignIn(const CaughtError& error);
bool errorLooksLikePermissionDenied(const std::exception_ptr& error);

}  // namespace mrv
