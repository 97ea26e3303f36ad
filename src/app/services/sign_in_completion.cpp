/*
 * Finishes a sign-in: it runs the pending verification e-mail and the member login side by side,
 * then applies the guest prefill and replaces the navigation stack with the root route. The
 * prefill and the route are reached only after a successful login.
 */
#include "app/services/sign_in_completion.h"

#include <QDebug>
#include <exception>

#include "app/navigation/navigator.h"
#include "app/navigation/routes.h"
#include "app/services/guest_signup_prefill_service.h"
#include "app/services/user_service.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "platform/auth/auth.h"

namespace mrv {

QCoro::Task<> sendEmailVerificationIfPending() {
  const auto auth = PluginRegistry::instance().get<platform::auth::Auth>();
  const auto& user = auth->currentUser();
  // No mail goes out without a user, for a verified address or for an account without an e-mail.
  if (!user || user->emailVerified || user->email.isEmpty()) co_return;
  try {
    co_await auth->sendEmailVerification();
  } catch (const std::exception& error) {
    qWarning().noquote() << QStringLiteral("sendEmailVerificationIfPending: %1\n")
                                .arg(QString::fromUtf8(error.what()));
  }
}

QCoro::Task<> completeSignIn(bool isNewUser) {
  // The verification e-mail does not wait for the member to load, nor the load for the e-mail
  // (whose failure is only logged); the root route waits for both.
  auto mail = sendEmailVerificationIfPending();
  auto login = ServiceRegistry::instance().find<UserService>().login({.issueSessionToken = true});
  // The login failure is held back so that the mail task is still awaited to its end before the
  // caller sees the error.
  std::exception_ptr loginFailure;
  try {
    co_await std::move(login);
  } catch (...) {
    loginFailure = std::current_exception();
  }
  co_await std::move(mail);
  if (loginFailure) std::rethrow_exception(loginFailure);
  auto carryOver = GuestSignupPrefillService::applyAfterLogin(isNewUser);
  co_await std::move(carryOver);
  Navigator* navigator = registeredNavigator();
  // Thrown after login and prefill are done, so the member is already signed in when the caller
  // gets this error.
  if (!navigator) throw Error(errc::kNotFound, QStringLiteral("no router"));
  navigator->replaceAll({RootRoute()});
}

}  // namespace mrv
