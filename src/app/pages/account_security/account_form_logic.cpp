/*
 * Holds the password field shared by the sheets that need the member's password, and proves that
 * password through account_forms on their behalf.
 */
#include "app/pages/account_security/account_form_logic.h"

#include "app/pages/account_security/account_form_support.h"
#include "app/pages/email_auth/account_step.h"
#include "app/utils/auth_error_text.h"

namespace mrv {

void PasswordFormLogic::setPassword(const QString& text) {
  if (text == m_password) return;
  m_password = text;
  emit inputChanged();
}

void PasswordFormLogic::togglePasswordVisibility() {
  m_passwordVisible = !m_passwordVisible;
  emit passwordVisibleChanged();
}

void PasswordFormLogic::openResetPassword() {
  account_forms::openResetPassword();
}

QCoro::Task<std::optional<Error>> PasswordFormLogic::provePassword() const {
  // Copied before the first suspension, so typing while the request runs does not change what is
  // proved. The lambda's reference to it stays valid because this coroutine awaits the attempt to
  // its end.
  const QString password = m_password;
  auto attempt = refusalOf([&]() -> QCoro::Task<> {
    auto proving = account_forms::reauthenticate(password);
    co_await std::move(proving);
  });
  co_return co_await std::move(attempt);
}

QString PasswordFormLogic::passwordRefusalText(const Error& error) {
  return authErrorText(error, {{errc::kWrongPassword, "wrongPassword"}}, "unknownError",
                       AuthErrorFallback::FallbackText);
}

}  // namespace mrv
