/*
 * Turns an engine error into the text a page shows by matching its code against tables.
 * authErrorText asks its sources in a fixed order: the lost connection, the page's own rows, then
 * the error's message or the fallback translation. isAuthError stands apart from that path and
 * only tests the code against the list of account codes.
 */
#include "app/utils/auth_error_text.h"

#include <QLatin1StringView>
#include <algorithm>
#include <iterator>

#include "app/i18n/translator.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/backend_link.h"

namespace mrv {
namespace {

// The codes the account service answers with (engine/error.h, its group).
constexpr const char* kAuthCodes[] = {
    errc::kInvalidEmail,
    errc::kWeakPassword,
    errc::kEmailAlreadyInUse,
    errc::kUserNotFound,
    errc::kUserDisabled,
    errc::kWrongPassword,
    errc::kInvalidCredential,
    errc::kUserMismatch,
    errc::kRequiresRecentLogin,
    errc::kNoCurrentUser,
    errc::kInvalidPhoneNumber,
    errc::kInvalidVerificationCode,
    errc::kInvalidVerificationId,
    errc::kSessionExpired,
    errc::kTooManyRequests,
    errc::kCredentialAlreadyInUse,
    errc::kPhoneNumberAlreadyExists,
    errc::kProviderAlreadyLinked,
    errc::kNoSuchProvider,
    errc::kAccountExistsWithDifferentCredential,
    errc::kOperationNotAllowed,
    errc::kMissingOrInvalidNonce,
    errc::kInvalidActionCode,
    errc::kExpiredActionCode,
    errc::kUserTokenExpired,
    errc::kInvalidUserToken,
    errc::kNetworkRequestFailed,
};

}  // namespace

// A code missing from the list above counts as a failure of another kind, so a new account code
// has to be added there too.
bool isAuthError(const Error& error) {
  return std::any_of(std::begin(kAuthCodes), std::end(kAuthCodes),
                     [&](const char* code) { return error.code() == QLatin1StringView(code); });
}

std::optional<QString> unreachableServerText(const Error& error) {
  if (error.code() != QLatin1StringView(errc::kUnavailable)) return std::nullopt;
  const auto link = PluginRegistry::instance().tryGet<platform::BackendLink>();
  // The code alone does not prove a lost connection: without a link plug-in, or with the link
  // online, the caller goes on to its own texts.
  if (!link || link->linkState() == platform::BackendLink::State::Online) return std::nullopt;
  return mrv::tr(QStringLiteral("firebaseErrorNetwork"));
}

std::optional<QString> listedAuthErrorText(const Error& error,
                                           std::initializer_list<AuthErrorText> table) {
  // The first matching row wins, so a second row with the same code has no effect.
  for (const AuthErrorText& row : table) {
    if (error.code() == QLatin1StringView(row.code)) return mrv::tr(QString::fromLatin1(row.key));
  }
  return std::nullopt;
}

QString authErrorText(const Error& error, std::initializer_list<AuthErrorText> table,
                      const char* fallbackKey, AuthErrorFallback fallback) {
  // This comes before the table, so a page's own row for kUnavailable is reached only when there
  // is no link or the link is online.
  if (std::optional<QString> offline = unreachableServerText(error)) return *offline;
  if (std::optional<QString> listed = listedAuthErrorText(error, table)) return *listed;
  // An empty message would leave the page with a blank text, so it takes the fallback translation
  // as well.
  if (fallback == AuthErrorFallback::OwnMessage && !error.message().isEmpty()) {
    return error.message();
  }
  return mrv::tr(QString::fromLatin1(fallbackKey));
}

}  // namespace mrv
