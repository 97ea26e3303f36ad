/*
 * Wraps the registered authentication service for the account forms: proving the signed-in member
 * again and opening the reset-password sheet.
 */
#include "app/pages/account_security/account_form_support.h"

#include "app/services/overlay/overlay_service.h"
#include "app/utils/module_url.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"

namespace mrv::account_forms {

std::shared_ptr<platform::auth::Auth> auth() {
  return PluginRegistry::instance().get<platform::auth::Auth>();
}

QCoro::Task<> reauthenticate(QString password) {
  // Held as a shared pointer in the coroutine frame, so the client outlives the request awaited
  // below.
  const auto client = auth();
  const auto& user = client->currentUser();
  // Nobody signed in is reported as an Error with its own code, before any request is made.
  if (!user) {
    throw Error(QString::fromLatin1(errc::kNoCurrentUser), QStringLiteral("nobody is signed in"));
  }
  auto proving = client->reauthenticateWithCredential(
      platform::auth::AuthCredential::emailPassword(user->email, password));
  co_await std::move(proving);
}

void openResetPassword() {
  spawn(OverlayService::instance().showSheet(
            {.source = appModuleUrl(QStringLiteral("pages/email_auth/ResetPasswordDialog.qml")),
             .maxHeightRatio = 1.0}),
        QStringLiteral("account form: reset password"));
}

}  // namespace mrv::account_forms
