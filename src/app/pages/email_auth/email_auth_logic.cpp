/*
 * Runs the e-mail sign-in form from typed text to a finished sign-in. The setters recompute
 * whether the form looks ready, while continuePressed() applies the field validators and starts
 * submit() only when both pass. submit() settles the question of a guest's existing account,
 * creates the account or signs in to it, and then hands over to completeSignIn(). Refusals of the
 * account service end as a notice; other failures leave submit() as exceptions.
 */
#include "app/pages/email_auth/email_auth_logic.h"

#include <QDebug>
#include <optional>

#include "app/components/guest/guest_quick_bind.h"
#include "app/i18n/translator.h"
#include "app/navigation/routes.h"
#include "app/pages/email_auth/account_step.h"
#include "app/pages/email_auth/email_address_rules.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/overlay/overlay_service.h"
#include "app/utils/auth_error_text.h"
#include "app/utils/module_url.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"

namespace mrv {
namespace {

constexpr int kMinPasswordLength = 6;

std::shared_ptr<platform::auth::Auth> authClient() {
  return PluginRegistry::instance().get<platform::auth::Auth>();
}

}  // namespace

// The sign-in page's table: what each refusal of the account service shows.
QString EmailAuthLogic::errorText(const Error& error) {
  if (error.code() == QLatin1String(errc::kWeakPassword)) {
    return authErrorText(error, {}, "passwordValidateRule");
  }
  // A wrong password and an invalid credential share one text.
  return authErrorText(error, {{errc::kInvalidEmail, "invalidEmail"},
                               {errc::kUserDisabled, "accountDisabled"},
                               {errc::kUserNotFound, "userNotExists"},
                               {errc::kWrongPassword, "wrongPassword"},
                               {errc::kInvalidCredential, "wrongPassword"}});
}

EmailAuthLogic::EmailAuthLogic(QObject* parent) : QObject(parent) {}
EmailAuthLogic::~EmailAuthLogic() = default;

void EmailAuthLogic::setEmail(const QString& email) {
  if (m_email == email) return;
  m_email = email;
  emit inputChanged();
  updateReady();
}

void EmailAuthLogic::setPassword(const QString& password) {
  if (m_password == password) return;
  m_password = password;
  emit inputChanged();
  updateReady();
}

void EmailAuthLogic::updateReady() {
  // Length counts the text as typed, but spaces alone do not pass: six spaces fail, while four
  // letters with a space at each end make six and pass.
  const bool passwordReady =
      !m_password.trimmed().isEmpty() && m_password.size() >= kMinPasswordLength;
  const bool ready = looksLikeReadyEmail(m_email) && passwordReady;
  if (ready == m_formReady) return;
  m_formReady = ready;
  emit formReadyChanged();
}

QString EmailAuthLogic::emailFieldError(const QString& value) {
  return isFullEmailAddress(value) ? QString() : mrv::tr(QStringLiteral("emailIsInvalid"));
}

// Only the length is judged here, so six spaces pass; submit() turns them away.
QString EmailAuthLogic::passwordFieldError(const QString& value) {
  return value.size() >= kMinPasswordLength ? QString()
                                            : mrv::tr(QStringLiteral("passwordValidateRule"));
}

void EmailAuthLogic::togglePasswordVisibility() {
  m_passwordVisible = !m_passwordVisible;
  emit passwordVisibleChanged();
}

bool EmailAuthLogic::continuePressed() {
  // Both errors are worked out before the return, so the form can mark both fields at once.
  m_emailError = emailFieldError(m_email);
  m_passwordError = passwordFieldError(m_password);
  emit fieldErrorsChanged();
  if (!m_emailError.isEmpty() || !m_passwordError.isEmpty()) return false;
  spawn(submit(), QStringLiteral("EmailAuthLogic.submit"));
  return true;
}

void EmailAuthLogic::openResetPassword() {
  spawn(OverlayService::instance().showSheet(
            {.source = appModuleUrl(QStringLiteral("pages/email_auth/ResetPasswordDialog.qml")),
             .maxHeightRatio = 1.0}),
        QStringLiteral("EmailAuthLogic.openResetPassword"));
}

void EmailAuthLogic::switchToPhone() {
  ServiceRegistry::instance().find<MarovineRouter>().replace(PhoneAuthRoute());
}

QCoro::Task<> EmailAuthLogic::submit() {
  // A password is sent as typed: spaces at its ends are part of it. One of spaces only counts as
  // none.
  const QString email = m_email.trimmed();
  const QString password = m_password;
  OverlayService& overlay = OverlayService::instance();
  if (email.isEmpty() || password.trimmed().isEmpty()) {
    overlay.showToast(mrv::tr(QStringLiteral("invalidEmail")), OverlayService::ToastKind::Error);
    co_return;
  }
  // Held in an optional so the callback below can end the loading overlay early; it is started
  // again if the sign-in goes on.
  std::optional<LoadingScope> loading(std::in_place);
  // A guest signing up with an address that already has an account is asked first; one who does
  // not go on stays signed out.
  auto asking = askAboutGuestExistingAccount(email, {}, "guestSignupExistingAccountBodyEmail", {},
                                             [&] { loading.reset(); });
  const GuestExistingAccount existing = co_await std::move(asking);
  if (existing == GuestExistingAccount::Stop) co_return;
  if (!loading) loading.emplace();
  const auto auth = authClient();
  bool isNewUser = false;
  // A new address gets its account and is done. A taken one fails with kEmailAlreadyInUse, which
  // is swallowed here so that the sign-in below runs with the same password. When the guest check
  // answers anything but None, creation is skipped.
  const auto signIn = [&]() -> QCoro::Task<> {
    try {
      if (existing == GuestExistingAccount::None) {
        auto create = auth->createUserWithEmailAndPassword(email, password);
        isNewUser = (co_await std::move(create)).isNewUser;
      }
    } catch (const Error& error) {
      if (error.code() != QLatin1String(errc::kEmailAlreadyInUse)) throw;
      isNewUser = false;
    }
    // The sign-in stands after the handler because C++ allows no co_await inside a catch block.
    if (!isNewUser) {
      auto signingIn = auth->signInWithEmailAndPassword(email, password);
      co_await std::move(signingIn);
    }
  };
  auto attempt = refusalOf(signIn);
  if (const std::optional<Error> refused = co_await std::move(attempt)) {
    loading.reset();
    overlay.showToast(errorText(*refused), OverlayService::ToastKind::Error);
    co_return;
  }
  // This runs outside refusalOf(), so its failures go to the caller, and the loading scope lasts
  // until it ends.
  auto complete = completeSignIn(isNewUser);
  co_await std::move(complete);
}

}  // namespace mrv
