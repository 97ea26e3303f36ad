#pragma once

#include <QString>
#include <initializer_list>
#include <optional>

namespace mrv {

class Error;

// One row of a page's table of authentication errors: the code and the translation key shown.
struct AuthErrorText {
  const char* code;
  const char* key;
};

// What an error without a row shows.
enum class AuthErrorFallback {
  OwnMessage,  // the error's own message, or the fallback text when it has none
  FallbackText
};

// Whether the account service refused: its codes, as against a failure of the store, of a
// server-side step or of the app itself, which the account pages do not translate but pass on.
bool isAuthError(const Error& error);

// The one text every sign-in form shows for a failure that came of the network server being out of
// reach (the app joins one, and its link is down): the app's own words for a lost connection, not
// the form's failure text, which would blame what the member typed. None for any other failure,
// and always on the embedded backend.
std::optional<QString> unreachableServerText(const Error& error);

// The translation of the row whose code matches the error; none when no row does.
std::optional<QString> listedAuthErrorText(const Error& error,
                                           std::initializer_list<AuthErrorText> table);

// The text a page shows for an authentication error: the translation of the row whose code
// matches; otherwise as `fallback` says, with the translation of `fallbackKey`.
QString authErrorText(const Error& error, std::initializer_list<AuthErrorText> table,
                      const char* fallbackKey = "unknownError",
                      AuthErrorFallback fallback = AuthErrorFallback::OwnMessage);

}  // namespace mrv
