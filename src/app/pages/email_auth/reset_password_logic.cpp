/*
 * Takes an address, has the account service send a reset link to it and then moves the dialog to
 * its second step. onInit() fills in the address of a signed-in user; nextPressed() validates and
 * starts submit(), which does the sending.
 */
#include "app/pages/email_auth/reset_password_logic.h"

#include <optional>

#include "app/i18n/translator.h"
#include "app/pages/email_auth/account_step.h"
#include "app/pages/email_auth/email_address_rules.h"
#include "app/services/overlay/overlay_service.h"
#include "app/utils/auth_error_text.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"

namespace mrv {

ResetPasswordLogic::ResetPasswordLogic(QObject* parent) : QObject(parent) {}
ResetPasswordLogic::~ResetPasswordLogic() = default;

void ResetPasswordLogic::onInit() {
  const auto& user = PluginRegistry::instance().get<platform::auth::Auth>()->currentUser();
  if (!user) return;
  // emailReadOnly is a CONSTANT property without a change signal, so this must be set before QML
  // reads it.
  m_readOnly = true;
  setEmail(user->email);
}

void ResetPasswordLogic::setEmail(const QString& email) {
  if (m_email == email) return;
  m_email = email;
  emit emailChanged();
}

bool ResetPasswordLogic::nextPressed() {
  m_emailError = isFullEmailAddress(m_email) ? QString() : mrv::tr(QStringLiteral("invalidEmail"));
  emit emailErrorChanged();
  if (!m_emailError.isEmpty()) return false;
  spawn(submit(), QStringLiteral("ResetPasswordLogic.submit"));
  return true;
}

QCoro::Task<> ResetPasswordLogic::submit() {
  OverlayService& overlay = OverlayService::instance();
  const QString email = m_email.trimmed();
  if (email.isEmpty()) {
    overlay.showToast(mrv::tr(QStringLiteral("invalidEmail")));
    co_return;
  }
  LoadingScope loading;
  // The lambda holds email by reference; it stays valid because submit() waits for the attempt
  // before its frame ends.
  const auto send = [&]() -> QCoro::Task<> {
    auto request =
        PluginRegistry::instance().get<platform::auth::Auth>()->sendPasswordResetEmail(email);
    co_await std::move(request);
  };
  auto attempt = refusalOf(send);
  const std::optional<Error> refused = co_await std::move(attempt);
  loading.dismiss();
  if (refused) {
    // Both spellings of each code lead to the same text, and the dialog stays on step one.
    overlay.showToast(authErrorText(*refused, {{errc::kInvalidEmail, "invalidEmail"},
                                               {"auth/invalid-email", "invalidEmail"},
                                               {errc::kUserNotFound, "userNotExists"},
                                               {"auth/user-not-found", "userNotExists"}}));
    co_return;
  }
  // Reached only when the request was accepted.
  m_step = 2;
  emit stepChanged();
  overlay.showToast(mrv::tr(QStringLiteral("weHaveSentAResetLinkToYou")));
}

}  // namespace mrv
