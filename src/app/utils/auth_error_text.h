#pragma once

#include <QString>
#include <initializer_list>

namespace mrv {

class Error;

// A hosted account service can disable an account; the embedded one never does.
inline constexpr auto kUserDisabled = "user-disabled";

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

// The text a page shows for an authentication error: the translation of the row whose code
// matches; otherwise as `fallback` says, with the translation of `fallbackKey`.
QString authErrorText(const Error& error, std::initializer_list<AuthErrorText> table,
                      const char* fallbackKey = "unknownError",
                      AuthErrorFallback fallback = AuthErrorFallback::OwnMessage);

}  // namespace mrv
