#include "app/pages/register/register_logic.h"

#include <optional>

#include "app/i18n/translator.h"
#include "app/navigation/routes.h"
#include "app/pages/email_auth/account_step.h"
#include "app/pages/email_auth/email_address_rules.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/user_service.h"
#include "app/utils/auth_error_text.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"

namespace mrv {
namespace {

using platform::auth::AuthCredential;

constexpr int kMinPasswordLength = 6;

// Links the address and password to the signed-in account. An account signs in with one
// password at a time, so an existing one must be unlinked before a new one is linked. The new
// one is offered first: the backend judges the address and password before it answers that a
// password is already linked, so a taken or refused address is refused while the old address
// and its password still sign in. Only then is the old one unlinked and the new one linked.
QCoro::Task<> linkPassword(platform::auth::Auth& auth, QString email, QString password) {
  const QString provider = QString::fromLatin1(platform::auth::kPasswordProvider);
  const auto credential = AuthCredential::emailPassword(email, password);
  const auto& user = auth.currentUser();
  if (user && user->hasProvider(provider)) {
    try {
      auto offer = auth.linkWithCredential(credential);
      co_await std::move(offer);
      co_return;
    } catch (const Error& refused) {
      if (refused.code() != QLatin1String(errc::kProviderAlreadyLinked)) throw;
    }
    auto unlink = auth.unlink(provider);
    co_await std::move(unlink);
  }
  auto link = auth.linkWithCredential(credential);
  co_await std::move(link);
}

}  // namespace

RegisterLogic::RegisterLogic(QObject* parent) : QObject(parent) {}
RegisterLogic::~RegisterLogic() = default;

QString RegisterLogic::emailFieldError(const QString& value) {
  return isFullEmailAddress(value) ? QString() : mrv::tr(QStringLiteral("emailIsInvalid"));
}

QString RegisterLogic::passwordFieldError(const QString& value) {
  return value.trimmed().size() >= kMinPasswordLength
             ? QString()
             : mrv::tr(QStringLiteral("passwordValidateRule"));
}

QString RegisterLogic::errorText(const Error& error) {
  return authErrorText(error, {{errc::kProviderAlreadyLinked, "emailAlreadyLinked"},
                               {errc::kEmailAlreadyInUse, "emailAlreadyInUse"}});
}

void RegisterLogic::togglePasswordVisibility() {
  m_passwordObscured = !m_passwordObscured;
  emit obscuredChanged();
}

bool RegisterLogic::continuePressed(const QString& email, const QString& password,
                                    const QString& confirmation) {
  m_state = {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
  m_emailError = emailFieldError(email);
  m_passwordError = passwordFieldError(password);
  m_confirmError =
      confirmation == password ? QString() : mrv::tr(QStringLiteral("passwordVerifyFailed"));
  emit fieldErrorsChanged();
  if (!m_emailError.isEmpty() || !m_passwordError.isEmpty() || !m_confirmError.isEmpty()) {
    return false;
  }
  spawn(submit(), QStringLiteral("RegisterLogic.submit"));
  return true;
}

QCoro::Task<> RegisterLogic::submit() {
  OverlayService& overlay = OverlayService::instance();
  LoadingScope loading;
  const auto auth = PluginRegistry::instance().get<platform::auth::Auth>();
  const auto linkAndSend = [&]() -> QCoro::Task<> {
    auto link = linkPassword(*auth, m_state.value(QStringLiteral("email")).toString(),
                             m_state.value(QStringLiteral("password")).toString());
    co_await std::move(link);
    auto send = auth->sendEmailVerification();
    co_await std::move(send);
  };
  auto attempt = refusalOf(linkAndSend);
  const std::optional<Error> refused = co_await std::move(attempt);
  loading.dismiss();
  if (refused) {
    overlay.showToast(errorText(*refused), OverlayService::ToastKind::Error);
    co_return;
  }
  ServiceRegistry::instance().find<MarovineRouter>().push(EmailVerificationRoute());
}

void RegisterLogic::logoutPressed() {
  spawn(logout(), QStringLiteral("RegisterLogic.logout"));
}

QCoro::Task<> RegisterLogic::logout() {
  OverlayService& overlay = OverlayService::instance();
  overlay.showLoading(QStringLiteral("Signing out..."));
  MarovineRouter& router = ServiceRegistry::instance().find<MarovineRouter>();
  try {
    co_await ServiceRegistry::instance().find<UserService>().logout();
    router.replaceAll({LandingRoute()});
    overlay.showToast(QStringLiteral("Signed out successfully"));
  } catch (const std::exception& error) {
    overlay.showToast(QStringLiteral("Sign out failed: ") + QString::fromUtf8(error.what()));
    try {
      router.replaceAll({LandingRoute()});
    } catch (...) {
      // The landing page could not open; the member is signed out all the same.
    }
  }
  overlay.dismissAllLoading();
}

}  // namespace mrv
