/*
 * Runs the password and e-mail change sheets. In both, the button handler checks the fields,
 * publishes the field errors and only then spawns a coroutine, which proves the current password
 * before it asks the authentication service for the change. Refusals become toasts and leave the
 * sheet open for another try. The password sheet ends with finished(), while the e-mail sheet
 * moves on to its second step.
 */
#include "app/pages/account_security/credential_forms.h"

#include <optional>

#include "app/i18n/translator.h"
#include "app/pages/account_security/account_form_support.h"
#include "app/pages/email_auth/account_step.h"
#include "app/pages/email_auth/email_address_rules.h"
#include "app/services/overlay/overlay_service.h"
#include "app/utils/auth_error_text.h"
#include "engine/async.h"
#include "engine/error.h"
#include "platform/auth/auth.h"

namespace mrv {

// ---- Password ----

PasswordResetFormLogic::PasswordResetFormLogic(QObject* parent) : AccountFormLogic(parent) {}

void PasswordResetFormLogic::setOldPassword(const QString& text) {
  if (text == m_old) return;
  m_old = text;
  emit inputChanged();
}

void PasswordResetFormLogic::setNewPassword(const QString& text) {
  if (text == m_new) return;
  m_new = text;
  emit inputChanged();
}

void PasswordResetFormLogic::setConfirmation(const QString& text) {
  if (text == m_confirmation) return;
  m_confirmation = text;
  emit inputChanged();
}

QString PasswordResetFormLogic::newPasswordFieldError(const QString& value) {
  // The length is counted without the spaces at the ends: "  abcd  " has eight characters but
  // counts as four and is rejected, while "  abcdef" counts as six and passes.
  return value.trimmed().size() < account_forms::kMinPasswordLength
             ? mrv::tr(QStringLiteral("passwordValidateRule"))
             : QString();
}

QString PasswordResetFormLogic::confirmationFieldError(const QString& confirmation,
                                                       const QString& newPassword) {
  // Compared exactly, without trimming, so a trailing space in only one of the fields is a
  // mismatch.
  return confirmation == newPassword ? QString() : mrv::tr(QStringLiteral("passwordNotMatch"));
}

QString PasswordResetFormLogic::errorText(const Error& error) {
  // The same wrong-password code gets its own wording here, because this sheet has an old and a
  // new password.
  return authErrorText(error, {{errc::kWrongPassword, "wrongOldPassword"}}, "unknownError",
                       AuthErrorFallback::FallbackText);
}

void PasswordResetFormLogic::toggleVisibility(int field) {
  // 0 is the old password, 1 the new one, and any other number the confirmation. The reference
  // makes the flip below act on the member itself.
  bool& flag = field == 0 ? m_oldVisible : field == 1 ? m_newVisible : m_confirmationVisible;
  flag = !flag;
  emit visibilityChanged();
}

void PasswordResetFormLogic::openResetPassword() {
  account_forms::openResetPassword();
}

bool PasswordResetFormLogic::confirmPressed() {
  // Both checks run before the signal, so both fields can show an error at once and errors from an
  // earlier press are cleared.
  m_newError = newPasswordFieldError(m_new);
  m_confirmationError = confirmationFieldError(m_confirmation, m_new);
  emit fieldErrorsChanged();
  if (!m_newError.isEmpty() || !m_confirmationError.isEmpty()) return false;
  spawn(resetPassword(), QStringLiteral("PasswordResetForm.resetPassword"));
  // True means that the change was started, not that it succeeded; the outcome comes later as a
  // toast and, on success, finished().
  return true;
}

QCoro::Task<> PasswordResetFormLogic::resetPassword() {
  // Taken before the first suspension: the sheet can be closed and this controller destroyed while
  // the requests run.
  const auto alive = m_alive.guard();
  // The new password is set as typed: spaces at its ends are part of it.
  const QString oldPassword = m_old;
  const QString newPassword = m_new;
  LoadingScope loading;
  // The order matters: a wrong old password throws in the first step, so updatePassword() is never
  // reached.
  const auto change = [&]() -> QCoro::Task<> {
    auto proving = account_forms::reauthenticate(oldPassword);
    co_await std::move(proving);
    const auto client = account_forms::auth();
    auto setting = client->updatePassword(newPassword);
    co_await std::move(setting);
    auto reloading = client->reload();
    co_await std::move(reloading);
  };
  auto attempt = refusalOf(change);
  const std::optional<Error> refused = co_await std::move(attempt);
  OverlayService& overlay = OverlayService::instance();
  if (refused) {
    overlay.showToast(errorText(*refused));
    co_return;
  }
  // Only the signal needs the controller. The toast belongs to the overlay service, so the member
  // hears of the new password even if the sheet is gone.
  if (alive) emit finished();
  overlay.showToast(mrv::tr(QStringLiteral("passwordUpdated")));
}

// ---- E-mail ----

EmailResetFormLogic::EmailResetFormLogic(QObject* parent) : PasswordFormLogic(parent) {}

void EmailResetFormLogic::setNewEmail(const QString& text) {
  if (text == m_newEmail) return;
  m_newEmail = text;
  emit inputChanged();
}

QString EmailResetFormLogic::errorText(const Error& error) {
  // A taken address is told in the member's language rather than in the service's words.
  return authErrorText(error, {{errc::kWrongPassword, "wrongPassword"},
                               {errc::kEmailAlreadyInUse, "emailAlreadyInUse"}});
}

bool EmailResetFormLogic::nextPressed() {
  // A valid address sets an empty text, which also clears the error of an earlier press.
  m_newEmailError =
      isFullEmailAddress(m_newEmail) ? QString() : mrv::tr(QStringLiteral("invalidEmail"));
  emit fieldErrorsChanged();
  if (!m_newEmailError.isEmpty()) return false;
  spawn(resetEmail(), QStringLiteral("EmailResetForm.resetEmail"));
  return true;
}

QCoro::Task<> EmailResetFormLogic::resetEmail() {
  const auto alive = m_alive.guard();
  const QString password = this->password();
  // The address is copied like the password, so the request uses what was checked at the press
  // even if the field is edited meanwhile.
  const QString newEmail = m_newEmail;
  LoadingScope loading;
  const auto send = [&]() -> QCoro::Task<> {
    auto proving = account_forms::reauthenticate(password);
    co_await std::move(proving);
    auto sending = account_forms::auth()->verifyBeforeUpdateEmail(newEmail);
    co_await std::move(sending);
  };
  auto attempt = refusalOf(send);
  const std::optional<Error> refused = co_await std::move(attempt);
  if (refused) {
    OverlayService::instance().showToast(errorText(*refused));
    co_return;
  }
  // The step is a member, so it may be changed only while the controller still exists. finished()
  // is not emitted here: the sheet stays open to show step 2.
  if (!alive) co_return;
  m_step = 2;
  emit stepChanged();
}

}  // namespace mrv
