/*
 * Signs a member in with login data from the messenger by letting the backend verify it and then
 * using the temporary credentials it returns. loginWithTelegram checks the answer field by field
 * before it touches the current session, then compares the account that was signed in with the one
 * the backend named. Failures come back as a result with an error text.
 */
#include "app/services/telegram_auth_service.h"

#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"
#include "platform/functions/callable_functions.h"

namespace mrv {

namespace {

TelegramLoginResult failure(const QString& error) {
  return {.error = error};
}

}  // namespace

TelegramAuthService::TelegramAuthService(
    std::shared_ptr<platform::functions::CallableFunctions> functions,
    std::shared_ptr<platform::auth::Auth> auth)
    : m_functions(std::move(functions)), m_auth(std::move(auth)) {}

TelegramAuthService& TelegramAuthService::to() {
  return ServiceRegistry::instance().find<TelegramAuthService>();
}

std::shared_ptr<TelegramAuthService> TelegramAuthService::fromPlugins() {
  // Either plug-in may be absent here; loginWithTelegram tests both pointers, so construction
  // succeeds and the login reports the failure.
  auto& plugins = PluginRegistry::instance();
  return std::make_shared<TelegramAuthService>(
      plugins.tryGet<platform::functions::CallableFunctions>(),
      plugins.tryGet<platform::auth::Auth>());
}

QCoro::Task<TelegramLoginResult> TelegramAuthService::loginWithTelegram(QVariantMap authData) {
  // The coroutine frame keeps its own shared pointers, so both plug-ins outlive the awaits even if
  // the service is destroyed meanwhile.
  const auto functions = m_functions;
  const auto auth = m_auth;
  try {
    if (!functions || !auth) throw notImplemented();
    QVariant reply;
    // The inner try gives backend errors a text with code and message; exceptions from the steps
    // below go to the outer handler.
    try {
      auto calling = functions->call(QStringLiteral("verifyTelegramLogin"), authData);
      reply = co_await std::move(calling);
    } catch (const Error& error) {
      co_return failure(
          QStringLiteral("Cloud Function error: %1 - %2").arg(error.code(), error.message()));
    }
    if (reply.typeId() != QMetaType::QVariantMap) {
      co_return failure(QStringLiteral("Unexpected answer of the sign-in check"));
    }
    const QVariantMap answer = reply.toMap();
    if (answer.value(QStringLiteral("success")).toBool() != true) {
      const QString error = answer.value(QStringLiteral("error")).toString();
      co_return failure(error.isEmpty() ? QStringLiteral("Verification failed") : error);
    }
    const QString userId = answer.value(QStringLiteral("userId")).toString();
    if (userId.isEmpty()) co_return failure(QStringLiteral("No user ID received"));
    if (!answer.contains(QStringLiteral("tempEmail")) ||
        !answer.contains(QStringLiteral("tempPassword"))) {
      co_return failure(QStringLiteral("Login credentials missing"));
    }
    // Only a different account is signed out first. If the same uid is already signed in, the
    // sign-in simply runs again.
    if (auth->currentUser() && auth->currentUser()->uid != userId) {
      auto leaving = auth->signOut();
      co_await std::move(leaving);
    }
    auto signing =
        auth->signInWithEmailAndPassword(answer.value(QStringLiteral("tempEmail")).toString(),
                                         answer.value(QStringLiteral("tempPassword")).toString());
    const platform::auth::SignInResult signedIn = co_await std::move(signing);
    // The session must belong to the account the backend verified; on a mismatch it is ended at
    // once, so the member is not left in another account.
    if (signedIn.user.uid != userId) {
      auto leaving = auth->signOut();
      co_await std::move(leaving);
      co_return failure(QStringLiteral("Account mismatch"));
    }
    co_return TelegramLoginResult{
        .success = true,
        .isNewUser = answer.value(QStringLiteral("isNewUser")).toBool(),
        .needsProfile = answer.value(QStringLiteral("needsProfile")).toBool()};
  } catch (const std::exception&) {
    co_return failure(describeException(std::current_exception()));
  }
}

}  // namespace mrv
